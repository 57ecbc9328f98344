"""QFilter: construction and teardown, the patch convolution and its weight gradient, and training."""
import contextlib
import gc
import sys

import numpy as np
import pytest

import verazara as vz
from zazezad import _core
from zazezad.dtype import get_default_dtype
from zazezad.nn.loss import MeanSquaredError
from zazezad.qnn.qcnn import qfilter
from zazezad.qnn.qcnn.qfilter import QFilter
from zazezad.tensor import QTensor

REAL_CIRCUIT = qfilter.qcnn_circuit


@pytest.fixture
def circuit_log(monkeypatch):
    """Every call of the patch circuit, as (pixels, angles), while the real circuit runs."""
    log = []
    real = qfilter.qcnn_circuit

    def recording(pixels, params, machine, qlist):
        log.append((np.array(pixels), np.array(params)))
        return real(pixels, params, machine, qlist)

    monkeypatch.setattr(qfilter, "qcnn_circuit", recording)
    return log


@contextlib.contextmanager
def reported_as_ignored():
    """Exceptions the interpreter reports as ignored (for instance from ``__del__``) inside the block.

    Set in the test body: pytest installs its own hook around each test phase."""
    seen, previous = [], sys.unraisablehook
    sys.unraisablehook = lambda report: seen.append(report.exc_type)
    try:
        yield seen
    finally:
        sys.unraisablehook = previous


def weights_of(layer, values):
    layer.weights._copy_c_data_from(QTensor(np.asarray(values, dtype=layer.weights.to_numpy().dtype)))


# ---- construction and teardown

def test_defaults():
    layer = QFilter(3, 2, 4)
    assert layer.weights.shape == [2, 3, 4, 1] and layer.weights.dtype == get_default_dtype()
    assert layer.weights.device == 0 and np.std(layer.weights.to_numpy()) > 0
    assert type(layer.machine) is vz.CPUQVM and len(layer.qlist) == 4
    assert (layer.stride, layer._padding, layer.backend, layer.name) == ((1, 1), (0, 0), 0, "")
    assert not hasattr(layer, "padding")


def test_arguments_are_stored_unchanged():
    layer = QFilter(1, 1, 9, stride=[2, 1], padding=1, dtype=7, name="conv")
    assert (layer.stride, layer._padding, layer.name) == ([2, 1], 1, "conv")
    assert layer.weights.shape == [1, 1, 9, 1] and layer.weights.to_numpy().dtype == np.float64
    assert len(layer.qlist) == 9


@pytest.mark.parametrize("machine", ["Cpu", "gpu", "", "cpu ", None])
def test_other_machines_refused_after_the_weights(machine):
    shapes, messages = [], []
    with reported_as_ignored() as unraisable:
        try:
            QFilter(3, 2, 4, kernel_initializer=lambda shape: shapes.append(shape) or np.zeros(shape),
                    machine=machine)
        except ValueError as err:
            messages.append(str(err))
        gc.collect()
    assert messages == ["machine only tested on cpu simulation"]
    assert shapes == [[2, 3, 4, 1]]
    # the teardown of the half-built layer fails on the option string, reported as ignored
    assert unraisable == [AttributeError]


@pytest.mark.parametrize("machine, type_name", [(b"cpu", "bytes"), (0, "int"), (["cpu"], "list")])
def test_non_string_machine_refused_before_anything(machine, type_name):
    shapes, messages = [], []
    with reported_as_ignored() as unraisable:
        try:
            QFilter(3, 2, 4, kernel_initializer=lambda shape: shapes.append(shape), machine=machine)
        except TypeError as err:
            messages.append(str(err))
        gc.collect()
    assert messages == ["Argument 'machine' has incorrect type (expected str, got %s)" % type_name]
    assert shapes == []
    assert unraisable == [AttributeError]  # the teardown of a layer that has no machine


class CountingMachine:
    """A machine that counts its finalisations and runs everything else on the real one."""

    def __init__(self, machine):
        self.machine = machine
        self.finalized = 0

    def __getattr__(self, name):
        return getattr(self.machine, name)

    def finalize(self):
        self.finalized += 1
        self.machine.finalize()


def test_release_finalises_the_machine_once():
    layer = QFilter(1, 1, 4)
    counting = CountingMachine(layer.machine)
    layer.machine = counting
    del layer
    gc.collect()
    assert counting.finalized == 1 and counting.machine.finalized


def test_graph_keeps_the_layer_alive():
    layer = QFilter(1, 1, 4)
    counting = CountingMachine(layer.machine)
    layer.machine = counting
    y = layer(QTensor(np.zeros((1, 1, 2, 2))))
    del layer
    gc.collect()
    assert counting.finalized == 0
    y.backward()
    del y
    gc.collect()
    assert counting.finalized == 1


# ---- forward

def test_ones_through_the_documented_layer(circuit_log):
    layer = QFilter(input_channels=3, output_channels=2, quantum_number=4, stride=(2, 2))
    y = layer(QTensor(np.ones([1, 3, 12, 12])))
    assert y.shape == [1, 2, 6, 6] and y.device == 0
    assert len(circuit_log) == 216
    out = y.to_numpy()
    for co in range(2):
        np.testing.assert_allclose(out[0, co], out[0, co, 0, 0], atol=1e-6)
    weights_of(layer, np.zeros([2, 3, 4, 1]))
    np.testing.assert_allclose(layer(QTensor(np.ones([1, 3, 12, 12]))).to_numpy(), 1.5, atol=1e-6)


def test_each_output_pixel_sums_its_channels(circuit_log):
    layer = QFilter(2, 3, 4, stride=(1, 2), dtype=7)
    x = np.random.default_rng(0).normal(size=(2, 2, 3, 4))
    out = layer(QTensor(x)).to_numpy()
    w = layer.weights.to_numpy()
    assert out.shape == (2, 3, 2, 2) and len(circuit_log) == 2 * 3 * 2 * 4
    window = lambda n, c, oy, ox: x[n, c, oy:oy + 2, 2 * ox:2 * ox + 2].reshape(-1)  # noqa: E731
    for n, co, oy, ox in np.ndindex(out.shape):
        expected = sum(REAL_CIRCUIT(window(n, c, oy, ox), w[co, c], layer.machine, layer.qlist) for c in range(2))
        assert out[n, co, oy, ox] == pytest.approx(expected, abs=1e-12)
    # the runs go by sample, output channel, input channel, window row, window column
    np.testing.assert_array_equal([p for p, _ in circuit_log[:4]],
                                  [window(0, 0, oy, ox) for oy in range(2) for ox in range(2)])
    np.testing.assert_array_equal(circuit_log[4][1], w[0, 1])
    np.testing.assert_array_equal(circuit_log[8][1], w[1, 0])
    np.testing.assert_array_equal(circuit_log[24][0], window(1, 0, 0, 0))


@pytest.mark.parametrize("weights_dtype, input_dtype", [(6, np.float64), (7, np.float32), (7, np.float64)])
def test_result_has_the_weights_dtype(weights_dtype, input_dtype):
    layer = QFilter(1, 1, 4, dtype=weights_dtype)
    y = layer(QTensor(np.ones((1, 1, 2, 3), dtype=input_dtype)))
    assert y.dtype == layer.weights.dtype


def test_more_input_channels_than_weights(circuit_log):
    layer = QFilter(1, 1, 4)
    with pytest.raises(IndexError):
        layer(QTensor(np.zeros((1, 2, 2, 2))))
    assert len(circuit_log) == 1


def test_fewer_input_channels_use_the_first_slices(circuit_log):
    layer = QFilter(3, 1, 4)
    layer(QTensor(np.zeros((1, 2, 2, 2))))
    w = layer.weights.to_numpy()
    assert len(circuit_log) == 2
    np.testing.assert_array_equal(circuit_log[1][1], w[0, 1])


def test_layer_on_a_gpu_is_refused(circuit_log):
    layer = QFilter(1, 1, 4)
    layer.backend = 1000
    with pytest.raises(ValueError, match=r"^qfilter\(\) only support cpu\.$"):
        layer(QTensor(np.zeros((1, 1, 2, 2))))


def test_gpu_input_is_refused(gpu, circuit_log):
    with pytest.raises(ValueError, match=r"^qfilter\(\) input only support cpu\.$"):
        QFilter(1, 1, 4)(QTensor(np.zeros((1, 1, 2, 2)), device=gpu))
    assert circuit_log == []


def test_input_requiring_grad_is_refused_before_any_circuit(circuit_log):
    with pytest.raises(OSError) as caught:
        QFilter(1, 1, 4)(QTensor(np.zeros((1, 1, 2, 2)), requires_grad=True))
    assert str(caught.value) == "Qfilter should used on input data without gradients"
    assert circuit_log == []


def test_input_needs_four_axes(circuit_log):
    with pytest.raises(ValueError):
        QFilter(1, 1, 4)(QTensor(np.zeros((1, 2, 2))))
    assert circuit_log == []


def test_padding_puts_zeros_in_the_border_windows(circuit_log):
    layer = QFilter(1, 1, 4, padding=1)
    x = np.arange(1.0, 10.0).reshape(1, 1, 3, 3)
    assert layer(QTensor(x)).shape == [1, 1, 4, 4]
    windows = np.array([p for p, _ in circuit_log]).reshape(4, 4, 4)
    np.testing.assert_array_equal(windows[0, 0], [0, 0, 0, 1])
    np.testing.assert_array_equal(windows[3, 3], [9, 0, 0, 0])
    np.testing.assert_array_equal(windows[1, 1], [1, 2, 4, 5])


def test_nodes_follow_the_weights():
    layer = QFilter(1, 1, 4)
    y = layer(QTensor(np.zeros((1, 1, 2, 2))))
    (node,) = y.nodes
    assert node.tensor is layer.weights and y.requires_grad
    assert node.df.__qualname__ == "QFilter.forward.<locals>.<lambda>"
    with pytest.raises(TypeError):
        node.df(g=None)
    layer.weights.requires_grad = False
    y = layer(QTensor(np.zeros((1, 1, 2, 2))))
    assert y.nodes == [] and y.requires_grad is False


# ---- weight gradient

def numeric_gradient(layer, x, g, eps=1e-6):
    base = layer.weights.to_numpy()
    grad = np.zeros_like(base)
    for idx in np.ndindex(base.shape):
        values = []
        for step in (eps, -eps):
            shifted = base.copy()
            shifted[idx] += step
            weights_of(layer, shifted)
            values.append(float((layer(QTensor(x)).to_numpy() * g).sum()))
        grad[idx] = (values[0] - values[1]) / (2 * eps)
    weights_of(layer, base)
    return grad


def test_gradient_matches_finite_differences():
    layer = QFilter(2, 2, 4, dtype=7)
    x = np.random.default_rng(1).normal(size=(2, 2, 3, 3))
    g = np.random.default_rng(2).normal(size=(2, 2, 2, 2))
    y = layer(QTensor(x))
    y.backward(QTensor(g))
    assert layer.weights.grad.shape == [2, 2, 4, 1]
    np.testing.assert_allclose(layer.weights.grad.to_numpy(), numeric_gradient(layer, x, g), atol=1e-7)


def test_zero_upstream_gradient_gives_zeros(circuit_log):
    layer = QFilter(1, 2, 4, dtype=7)
    x = np.random.default_rng(3).normal(size=(1, 1, 2, 3))
    y = layer(QTensor(x))
    circuit_log.clear()
    y.backward(QTensor(np.zeros(y.shape)))
    np.testing.assert_array_equal(layer.weights.grad.to_numpy(), 0)
    assert len(circuit_log) == 2 * 2 * 2 * 4


def test_gradient_sums_over_the_batch():
    layer = QFilter(1, 1, 4, dtype=7)
    sample = np.random.default_rng(4).normal(size=(1, 1, 2, 2))
    once = np.array(qfilter._q_conv_grad(np.ones((1, 1, 1, 1)), _core.Tensor(sample), layer.weights.data,
                                         layer.stride, layer._padding, layer.machine, layer.qlist))
    twice = np.array(qfilter._q_conv_grad(np.ones((2, 1, 1, 1)), _core.Tensor(np.concatenate([sample, sample])),
                                          layer.weights.data, layer.stride, layer._padding, layer.machine,
                                          layer.qlist))
    np.testing.assert_allclose(twice, 2 * once, atol=1e-12)
    assert np.abs(once).max() > 0


def test_one_patch_runs_eight_circuits(circuit_log):
    layer = QFilter(1, 1, 4)
    x = _core.Tensor(np.random.default_rng(5).normal(size=(1, 1, 2, 2)))
    grad = qfilter._q_conv_grad(QTensor(np.ones((1, 1, 1, 1))), x, layer.weights.data, (1, 1), (0, 0),
                                layer.machine, layer.qlist)
    assert len(circuit_log) == 8
    assert isinstance(grad, _core.Tensor) and grad.device == 0
    assert grad.dtype == layer.weights.dtype and list(grad.shape) == [1, 1, 4, 1]
    w = layer.weights.to_numpy()[0, 0]
    for i in range(4):
        plus, minus = circuit_log[2 * i][1], circuit_log[2 * i + 1][1]
        np.testing.assert_allclose(plus - w, np.eye(4)[i][:, None] * np.pi / 2, atol=1e-6)
        np.testing.assert_allclose(w - minus, np.eye(4)[i][:, None] * np.pi / 2, atol=1e-6)
        expected = (qfilter.qcnn_circuit(circuit_log[2 * i][0], plus, layer.machine, layer.qlist)
                    - qfilter.qcnn_circuit(circuit_log[2 * i][0], minus, layer.machine, layer.qlist)) / 2
        assert np.array(grad)[0, 0, i, 0] == pytest.approx(expected, abs=1e-6)


def test_a_direct_delta_still_gives_the_derivative():
    layer = QFilter(1, 1, 4, dtype=7)
    x = _core.Tensor(np.random.default_rng(6).normal(size=(1, 1, 3, 3)))
    g = np.random.default_rng(7).normal(size=(1, 1, 2, 2))
    args = (g, x, layer.weights.data, (1, 1), (0, 0), layer.machine, layer.qlist)
    np.testing.assert_allclose(np.array(qfilter._q_conv_grad(*args, delta=0.3)),
                               np.array(qfilter._q_conv_grad(*args)), atol=1e-10)


def test_weight_channels_the_input_lacks_get_zeros():
    layer = QFilter(3, 1, 4)
    y = layer(QTensor(np.random.default_rng(8).normal(size=(1, 1, 2, 2))))
    y.backward()
    grad = layer.weights.grad.to_numpy()
    assert np.abs(grad[0, 0]).max() > 0
    np.testing.assert_array_equal(grad[0, 1:], 0)


def test_gradient_after_a_write_into_the_weights_is_refused(circuit_log):
    # The forward ran at other weights: a gradient at the written ones would be wrong.
    layer = QFilter(1, 1, 4)
    y = layer(QTensor(np.zeros((1, 1, 2, 2))))
    weights_of(layer, np.full([1, 1, 4, 1], 0.25))
    circuit_log.clear()
    with pytest.raises(RuntimeError, match="changed in place after the forward"):
        y.backward()
    assert circuit_log == [] and layer.weights.grad is None


# ---- training

def test_fitting_its_own_outputs_at_other_weights():
    rng = np.random.default_rng(10)
    x = QTensor(rng.uniform(-1, 1, (4, 1, 4, 4)))
    teacher = QFilter(1, 1, 4, stride=(2, 2), dtype=7)
    weights_of(teacher, rng.normal(size=(1, 1, 4, 1)))
    target = teacher(x).to_numpy()
    layer = QFilter(1, 1, 4, stride=(2, 2), dtype=7)
    weights_of(layer, rng.normal(size=(1, 1, 4, 1)))
    mse = MeanSquaredError()
    losses = []
    for _ in range(20):
        loss = mse(QTensor(target), layer(x))
        losses.append(float(loss.to_numpy().reshape(-1)[0]))
        if losses[-1] < losses[0] / 2:
            break
        layer.weights.grad = None
        loss.backward()
        weights_of(layer, layer.weights.to_numpy() - 1.0 * layer.weights.grad.to_numpy())
    assert losses[0] > 0 and losses[-1] < losses[0] / 2, losses
