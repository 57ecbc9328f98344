"""RNN over padded batches: the pass against a NumPy recurrence, layouts, initial
states, gradients and the export switch."""
import numpy as np
import pytest

import rnn_reference
from zazezad.nn.rnn import RNN
from zazezad.tensor import QTensor

rng = np.random.default_rng(23)

CASES = [
    # nonlinearity, layers, bidirectional, use_bias, with initial states
    ("tanh", 1, False, True, False),
    ("relu", 1, False, True, True),
    ("tanh", 2, False, False, True),
    ("relu", 2, False, True, False),
    ("tanh", 1, True, True, True),
    ("tanh", 2, True, True, True),
    ("relu", 2, True, False, False),
]


@pytest.mark.parametrize("mode, layers, bidirectional, bias, with_h0", CASES)
def test_pass_equals_numpy_recurrence(default_float64, mode, layers, bidirectional, bias, with_h0):
    layer = RNN(4, 6, num_layers=layers, nonlinearity=mode, batch_first=False, use_bias=bias,
                bidirectional=bidirectional)
    directions = 2 if bidirectional else 1
    x = rng.normal(size=(5, 3, 4))
    h0 = rng.normal(size=(layers * directions, 3, 6)) if with_h0 else np.zeros((layers * directions, 3, 6))
    out, hn = layer(QTensor(x), QTensor(h0) if with_h0 else None)
    want_out, want_hn = rnn_reference.rnn(layer, x, h0)
    assert out.shape == [5, 3, 6 * directions] and hn.shape == [layers * directions, 3, 6]
    np.testing.assert_allclose(out.to_numpy(), want_out, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(hn.to_numpy(), want_hn, rtol=1e-12, atol=1e-12)


def test_last_layer_states_sit_in_the_output(default_float64):
    layer = RNN(4, 6, num_layers=2, bidirectional=True, batch_first=False)
    out, hn = layer(QTensor(rng.normal(size=(5, 3, 4))), QTensor(rng.normal(size=(4, 3, 6))))
    out, hn = out.to_numpy(), hn.to_numpy()
    np.testing.assert_array_equal(hn[2], out[-1, :, :6])
    np.testing.assert_array_equal(hn[3], out[0, :, 6:])


@pytest.mark.parametrize("bidirectional", [False, True])
def test_batch_first_equals_time_major(bidirectional):
    major = RNN(4, 6, num_layers=2, batch_first=False, bidirectional=bidirectional)
    first = RNN(4, 6, num_layers=2, batch_first=True, bidirectional=bidirectional)
    for a, b in zip(first._flat_weights, major._flat_weights):
        a._copy_c_data_from(b)
    x = rng.normal(size=(3, 5, 4)).astype(np.float32)
    out_first, hn_first = first(QTensor(x))
    out_major, hn_major = major(QTensor(x.transpose(1, 0, 2).copy()))
    assert out_first.shape == [3, 5, 6 * (2 if bidirectional else 1)]
    np.testing.assert_allclose(out_first.to_numpy(), out_major.to_numpy().transpose(1, 0, 2), rtol=1e-6)
    np.testing.assert_allclose(hn_first.to_numpy(), hn_major.to_numpy(), rtol=1e-6)


def test_default_initial_states_are_zeros():
    layer = RNN(4, 6, bidirectional=True)
    x = QTensor(rng.normal(size=(3, 5, 4)).astype(np.float32))
    out, hn = layer(x)
    h0 = out.oplinkinfo.op_input_id_lists[1]
    out_z, hn_z = layer(x, QTensor(np.zeros((2, 3, 6), np.float32)))
    np.testing.assert_array_equal(out.to_numpy(), out_z.to_numpy())
    np.testing.assert_array_equal(hn.to_numpy(), hn_z.to_numpy())
    assert out_z.oplinkinfo.op_input_shape_lists[1] == [2, 3, 6] and h0 != out_z.oplinkinfo.op_input_id_lists[1]


def test_one_step_halves_equal_the_final_states():
    layer = RNN(4, 6, bidirectional=True)
    out, hn = layer(QTensor(rng.normal(size=(2, 1, 4)).astype(np.float32)))
    out, hn = out.to_numpy(), hn.to_numpy()
    np.testing.assert_array_equal(out[:, 0, :6], hn[0])
    np.testing.assert_array_equal(out[:, 0, 6:], hn[1])


def test_gradients_match_finite_differences(default_float64):
    layer = RNN(3, 4, num_layers=2, bidirectional=True, nonlinearity="tanh")
    # Own generator: the shared one's state depends on which tests ran first on this worker.
    x0 = np.random.default_rng(29).normal(size=(2, 3, 3))
    weight = layer.weight_hh_l0_reverse

    def loss(x):
        out, hn = layer(QTensor(x))
        return float((out.to_numpy() ** 2).sum() + hn.to_numpy().sum())

    x = QTensor(x0, requires_grad=True)
    out, hn = layer(x)
    ((out * out).sum() + hn.sum()).backward()
    eps = 1e-6
    numeric = np.zeros_like(x0)
    for j in np.ndindex(x0.shape):
        up, down = x0.copy(), x0.copy()
        up[j] += eps
        down[j] -= eps
        numeric[j] = (loss(up) - loss(down)) / (2 * eps)
    np.testing.assert_allclose(x.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-7)
    w0 = weight.to_numpy()
    numeric = np.zeros_like(w0)
    for j in np.ndindex(w0.shape):
        for sign in (1, -1):
            shifted = w0.copy()
            shifted[j] += sign * eps
            weight._copy_c_data_from(QTensor(shifted))
            numeric[j] += sign * loss(x0) / (2 * eps)
    weight._copy_c_data_from(QTensor(w0))
    np.testing.assert_allclose(weight.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-7)


def test_initial_state_refusals():
    layer = RNN(4, 6, num_layers=2, bidirectional=True, batch_first=False)
    x = QTensor(np.ones((5, 3, 4), np.float32))
    with pytest.raises(AssertionError) as err:
        layer(x, QTensor(np.zeros((2, 3, 6), np.float32)))
    assert str(err.value) == ("RNN.forward: init_states should be [num_layers * num_directions, batch, "
                              "hidden_size] = [4, 3, 6], got [2, 3, 6]")
    with pytest.raises(ValueError, match="init_states not valid"):
        layer(x, np.zeros((4, 3, 6), np.float32))


@pytest.mark.parametrize("batch_first, x, kind, message", [
    (True, np.ones((3, 4), np.float32), ValueError,
     "RNN.forward: x should be [batch, seq_len, input_size] with input_size 4, got shape [3, 4]"),
    (False, np.ones((3, 4), np.float32), ValueError,
     "RNN.forward: x should be [seq_len, batch, input_size] with input_size 4, got shape [3, 4]"),
    (True, np.ones((1, 3, 5, 4), np.float32), ValueError,
     "RNN.forward: x should be [batch, seq_len, input_size] with input_size 4, got shape [1, 3, 5, 4]"),
    (True, np.ones((2, 3, 5), np.float32), ValueError,
     "RNN.forward: x should be [batch, seq_len, input_size] with input_size 4, got shape [2, 3, 5]"),
    (True, None, TypeError, "RNN.forward: x should be a QTensor, got ndarray"),
], ids=["2-D", "2-D time-major", "4-D", "feature count", "array"])
def test_an_input_the_layer_cannot_read_is_refused_by_name(batch_first, x, kind, message):
    x = np.ones((2, 3, 4), np.float32) if x is None else QTensor(x)
    with pytest.raises(kind) as err:
        RNN(4, 5, batch_first=batch_first)(x)
    assert str(err.value) == message


@pytest.mark.parametrize("bidirectional", [False, True])
def test_zero_layers_cannot_run(bidirectional):
    # The zero initial states [0, batch, hidden] are refused: tensors have no zero extents.
    with pytest.raises(RuntimeError, match="extent"):
        RNN(4, 6, num_layers=0, bidirectional=bidirectional)(QTensor(np.ones((2, 3, 4))))


@pytest.mark.parametrize("x", [np.ones((3, 4), np.float32), np.ones((1, 3, 5, 4), np.float32)])
def test_export_switch_is_on_after_a_failed_pass(opinfo_switch, x):
    opinfo_switch.set_global_onnx_convert_config_value("save_opinfo", False)
    with pytest.raises(ValueError):
        RNN(4, 6)(QTensor(x))
    assert opinfo_switch.global_dict["save_opinfo"] is True


def test_export_switch_is_off_during_the_pass_and_on_after_it(opinfo_switch, monkeypatch):
    layer = RNN(4, 6)
    seen = []
    step = RNN.step
    monkeypatch.setattr(RNN, "step", lambda self, *a: seen.append(opinfo_switch.global_dict["save_opinfo"])
                        or step(self, *a))
    opinfo_switch.set_global_onnx_convert_config_value("save_opinfo", False)
    out, hn = layer(QTensor(np.ones((2, 3, 4), np.float32)))
    assert seen == [False] * 3 and opinfo_switch.global_dict["save_opinfo"] is True
    assert out.oplinkinfo is hn.oplinkinfo and out.oplinkinfo.opname == "RNN"


def test_pass_on_a_gpu_equals_the_host(gpu):
    layer = RNN(4, 6, num_layers=2, bidirectional=True)
    x = rng.normal(size=(3, 5, 4)).astype(np.float32)
    out_cpu, hn_cpu = layer(QTensor(x))
    layer.toGPU(gpu)
    x_gpu = QTensor(x, device=gpu, requires_grad=True)
    out, hn = layer(x_gpu)
    assert out.device == hn.device == gpu
    np.testing.assert_allclose(out.to_numpy(), out_cpu.to_numpy(), rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(hn.to_numpy(), hn_cpu.to_numpy(), rtol=1e-5, atol=1e-6)
    out.sum().backward()
    assert x_gpu.grad.device == gpu and layer.weight_ih_l1.grad.device == gpu
