"""Forward passes of the circuit layers: checks, rows, nodes and the fallback."""
import warnings

import numpy as np
import pytest

from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor


def two_outputs(input, param, qubits, cubits, machine):
    return [np.cos(param[0] + input[0]), np.sin(param[1]) * input[1]]


def two_outputs_v2(input, param):
    return two_outputs(input, param, None, None, None)


def with_program(input, param, qubits, cubits, machine):
    return two_outputs(input, param, qubits, cubits, machine), ("program", float(input[0]))


def _quiet_noise(machine, qubits):
    pass


def make(kind, func=None, para_num=2, **kwargs):
    if kind == "HybridLayer":
        return hl.HybridLayer(func or two_outputs, para_num, "cpu", 2, **kwargs)
    if kind == "HybridLayerWithQProg":
        return hl.HybridLayerWithQProg(func or with_program, para_num, "cpu", 2, **kwargs)
    if kind == "NoiseHybridLayer":
        return hl.NoiseHybridLayer(func or two_outputs, para_num, "noise", 2, noise_set_config=_quiet_noise,
                                   **kwargs)
    return hl.HybridLayerV2(func or two_outputs_v2, para_num, **kwargs)


KINDS = ["HybridLayer", "HybridLayerWithQProg", "NoiseHybridLayer", "HybridLayerV2"]
RANK_MESSAGE = {"HybridLayerWithQProg": " input for HybridLayerWithQProg should be 2 dim [batch , input]"}


def _expected(x, w):
    return np.stack([np.cos(w[0] + x[:, 0]), np.sin(w[1]) * x[:, 1]], axis=1)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("rows", [1, 3])
def test_rows_give_the_circuit_values_in_the_input_dtype(kind, rows):
    layer = make(kind)
    data = np.arange(rows * 2, dtype=np.float32).reshape(rows, 2) / 10
    y = layer(QTensor(data))
    w = layer.m_para.to_numpy()
    assert y.shape == [rows, 2] and y.dtype == layer.m_para.dtype
    np.testing.assert_allclose(y.to_numpy(), _expected(data, w), rtol=1e-6)
    assert isinstance(layer.history_expectation, np.ndarray) and layer.history_expectation.dtype == np.float32
    np.testing.assert_array_equal(layer.history_expectation, y.to_numpy())
    if kind != "NoiseHybridLayer":
        assert layer._attr["input_shape"] == [rows, 2] and layer._attr["output_shape"] == [rows, 2]
    if kind in ("HybridLayer", "HybridLayerWithQProg"):
        assert layer._normal_output_shape == 2


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("rows,result,shape", [(1, 0.5, [1, 1]), (3, 0.5, [3, 1]), (1, [1.0, 2.0, 3.0], [1, 3])])
def test_one_row_reaches_the_circuit_flat_and_results_become_columns(kind, rows, result, shape):
    seen = []

    def func(input, *rest):
        seen.append(np.array(input))
        return (result, "program") if kind == "HybridLayerWithQProg" else result
    layer = make(kind, func)
    layer(QTensor(np.ones((rows, 2), dtype=np.float32)))
    assert [s.shape for s in seen] == [(2,)] * rows
    assert list(layer.history_expectation.shape) == shape


@pytest.mark.parametrize("kind", KINDS)
def test_dtype_error_comes_before_the_rank_error(kind):
    layer = make(kind)
    x = QTensor(np.zeros((2, 2, 2)))
    with pytest.raises(ValueError) as err:
        layer(x)
    assert str(err.value) == ("input and HybridLayer's parameters should have same dtype,input is kfloat64, "
                              "parameter is kfloat32")


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("shape", [[3], [1, 1, 3]])
def test_rank_other_than_two_is_refused_after_the_reset(kind, shape):
    layer = make(kind)
    layer.history_expectation, layer._jacobian, layer._x_jacobian = [1], 1, 1
    with pytest.raises(ValueError) as err:
        layer(QTensor(np.zeros(shape, dtype=np.float32)))
    assert str(err.value) == RANK_MESSAGE.get(kind, " input for hybridlayer should be 2 dim [batch , input]")
    assert layer.history_expectation == [] and layer._jacobian is None and layer._x_jacobian is None


class _NoRows(QTensor):
    """A two-dimensional input without rows, which the engine's tensors cannot hold: a
    one-row tensor that reports no rows."""
    ndim, shape = 2, [0, 2]


@pytest.mark.parametrize("kind", KINDS)
def test_an_input_without_rows_is_refused(kind):
    layer = make(kind, lambda *a: pytest.fail("no circuit may run"))
    with pytest.raises(ValueError, match="^input for quantum circuits should have at least one row$"):
        layer.forward(_NoRows(np.zeros((1, 2), np.float32)))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("x_grad,w_grad,names,out_grad", [
    (True, True, ["input grad  of quantum", "w grad quantum"], True),
    (False, True, ["w grad quantum"], True),
    (True, False, ["input grad  of quantum"], True),
    (False, False, [], False),
])
def test_nodes_for_each_requires_grad_case(kind, x_grad, w_grad, names, out_grad):
    layer = make(kind)
    layer.m_para.requires_grad = w_grad
    x = QTensor(np.ones((2, 2), dtype=np.float32), requires_grad=x_grad)
    y = layer(x)
    assert [n.name for n in y.nodes] == names and y.requires_grad is out_grad
    tensors = {"input grad  of quantum": x, "w grad quantum": layer.m_para}
    assert all(n.tensor is tensors[n.name] for n in y.nodes)


@pytest.mark.parametrize("kind", ["HybridLayer", "HybridLayerV2"])
@pytest.mark.parametrize("x_grad", [True, False])
def test_a_circuit_without_parameters_takes_any_dtype_and_warns(kind, x_grad):
    layer = make(kind, lambda input, *rest: [float(input[0])], para_num=0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        y = layer(QTensor(np.ones((2, 3)), requires_grad=x_grad))
    assert [str(w.message) for w in caught] == ["Circuits without variational parameters can not autograd."]
    assert y.requires_grad is x_grad
    assert [n.name for n in y.nodes] == (["input grad  of quantum"] if x_grad else [])


def test_parameter_free_qprog_layer_still_checks_the_dtype():
    layer = make("HybridLayerWithQProg", para_num=0)
    with pytest.raises(ValueError, match="input is kfloat64, parameter is kfloat32$"):
        layer(QTensor(np.ones((1, 2))))


def _failing_on_row(bad_row, kind):
    def func(input, *rest):
        if float(input[0]) == bad_row:
            raise RuntimeError("circuit broke")
        values = [float(input[0]), 0.5, 0.25]
        return (values, "program") if kind == "HybridLayerWithQProg" else values
    return func


@pytest.mark.parametrize("kind", ["HybridLayer", "HybridLayerWithQProg"])
@pytest.mark.parametrize("rows,bad,message", [
    (3, 1.0, "Kelto catches Exception: circuit broke, will continue running without this iteration for "
             "sustainability."),
    (1, 0.0, "Kelto catches Exception circuit broke,and continues running without this iteration."),
])
def test_a_failing_row_replaces_the_batch_with_uniform_values(kind, rows, bad, message):
    layer = make(kind, _failing_on_row(bad_row=-1.0, kind=kind))
    layer(QTensor(np.ones((2, 2), dtype=np.float32)))          # learns the width, 3
    attr_before = dict(layer._attr)
    layer.m_prog_func = _failing_on_row(bad, kind)
    x = QTensor(np.arange(rows * 2, dtype=np.float32).reshape(rows, 2) // 2, requires_grad=True)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        y = layer(x)
    assert [str(w.message) for w in caught] == [message]
    values = y.to_numpy()
    assert y.shape == [rows, 3] and ((values >= 0) & (values < 1)).all()
    assert y.requires_grad and y.nodes == [] and y._if_normal_run_qvm is False
    assert y.dtype == x.dtype and y.device == x.device
    assert layer.history_expectation == ([[0.0, 0.5, 0.25]] if rows == 3 else [])
    if kind == "HybridLayer":
        assert layer._attr == attr_before


@pytest.mark.parametrize("kind", ["HybridLayer", "HybridLayerWithQProg"])
def test_a_failing_first_pass_raises_the_circuit_error(kind):
    layer = make(kind, _failing_on_row(1.0, kind))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeError, match="^circuit broke$"):
            layer(QTensor(np.array([[0.0, 0], [1, 1]], dtype=np.float32)))


@pytest.mark.parametrize("kind", ["NoiseHybridLayer", "HybridLayerV2"])
def test_unguarded_layers_let_a_circuit_error_through(kind):
    def func(input, *rest):
        if float(input[0]) == 2.0:
            raise KeyError("row two")
        return [float(input[0])]
    layer = make(kind, func)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(KeyError, match="row two"):
            layer(QTensor(np.arange(5, dtype=np.float32).reshape(5, 1)))
    assert layer.history_expectation == [[0.0], [1.0]]


def test_qprog_layer_keeps_the_last_rows_program():
    layer = make("HybridLayerWithQProg")
    layer(QTensor(np.array([[0.5, 0], [1.5, 0], [2.5, 0]], dtype=np.float32)))
    assert layer._attr["Qprog"] == ("program", 2.5)


def test_v2_refuses_an_input_on_another_device(gpu):
    layer = make("HybridLayerV2")
    with pytest.raises(RuntimeError, match=r"^HybridLayer and input should be in same device. Use toGPU\(\)$"):
        layer(QTensor(np.ones((1, 2), dtype=np.float32), device=gpu))


@pytest.mark.parametrize("kind", ["HybridLayer", "NoiseHybridLayer"])
def test_machine_layers_place_their_output(kind, gpu):
    layer = make(kind)
    y = layer(QTensor(np.ones((2, 2), dtype=np.float32), device=gpu))
    assert y.device == gpu


def test_v2_after_to_gpu_gives_gradients_on_the_gpu(gpu):
    layer = make("HybridLayerV2")
    layer.toGPU(gpu)
    x = QTensor(np.array([[0.3, 0.4], [0.1, 0.2]], dtype=np.float32), device=gpu, requires_grad=True)
    y = layer(x)
    assert y.device == gpu
    y.backward()
    assert layer.m_para.grad.device == gpu and x.grad.device == gpu
    w = layer.m_para.to_numpy()
    # Single-precision sums of terms up to 1: an absolute bound too, for start angles
    # that bring a gradient near 0.
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(),
                               [-np.sin(w[0] + 0.3) - np.sin(w[0] + 0.1), np.cos(w[1]) * 0.6], rtol=1e-5, atol=1e-5)
