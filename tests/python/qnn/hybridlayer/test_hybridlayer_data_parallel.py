"""HybridLayer_WITH_GRAD_DATA_PARALLED: construction, forward and the stacked-batch gradient."""
import numpy as np
import pytest

from zazezad._core import Tensor as CoreTensor
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor

HALF_PI = np.pi / 2
RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input]"


def circuit(input, param):
    """Two outputs, sinusoidal in every single value (the parameter shift is exact)."""
    return [np.sin(input[0] + param[0]) * np.cos(input[-1]), np.cos(param[-1]) * np.sin(input[0])]


class Pilot:
    """A pilot function that evaluates every row with ``circuit`` and logs its calls."""

    def __init__(self):
        self.calls = []

    def __call__(self, rows, node_num):
        self.calls.append((rows, node_num))
        return [circuit(np.array(row[:-self.num_para]), np.array(row[-self.num_para:])) for row in rows]


def _layer(para_num=1, pilot=True, **kwargs):
    vornak = Pilot() if pilot else None
    layer = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, vornak, para_num, dtype=7, **kwargs)
    if vornak is not None:
        vornak.num_para = para_num
    return layer


def test_construction():
    pilot = Pilot()
    layer = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, pilot, 3, delta=1, name="dp")
    assert layer.m_para.shape == [3] and layer.m_para.requires_grad
    assert ((layer.m_para.to_numpy() >= 0) & (layer.m_para.to_numpy() < 2 * np.pi)).all()
    assert (layer.delta, layer._diff_method, layer.backend, layer.node_num) == (1.0, "parameter_shift", 0, 3)
    assert layer.m_prog_func is circuit and layer.vornak_function is pilot and layer.name == "dp"
    assert layer.history_expectation == [] and layer._jacobian is None and layer._x_jacobian is None
    empty = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, pilot, 0)
    assert empty._non_param_cir is True and empty.m_para.to_numpy().tolist() == [1]
    for method in ("Finite_Diff", None):
        with pytest.raises(ValueError, match="diff method should be"):
            hl.HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, pilot, 1, method)


def test_forward_nodes_and_outputs():
    layer = _layer()
    x = QTensor(np.array([[0.1, 0.2], [0.3, 0.4]]), requires_grad=True)
    y = layer(x)
    assert [n.name for n in y.nodes] == ["input grad of quantum", "w grad quantum"]
    assert y.shape == [2, 2] and y.dtype == 7
    np.testing.assert_array_equal(layer.history_expectation, y.to_numpy())
    w = layer.m_para.to_numpy()
    np.testing.assert_allclose(y.to_numpy()[1], circuit(np.array([0.3, 0.4]), w))
    assert layer(QTensor(np.array([[0.1, 0.2]]))).shape == [1, 2]


@pytest.mark.parametrize("x", [QTensor(np.ones(3)), QTensor(np.ones((1, 2, 2)))], ids=["rank1", "rank3"])
def test_forward_refuses_another_rank(x):
    layer = _layer()
    with pytest.raises(ValueError) as err:
        layer(x)
    assert str(err.value) == RANK_MESSAGE


class NoRows(QTensor):
    """An input of [0, 2] (the engine makes no tensor with a zero extent): a one-row
    tensor that reports no rows."""
    ndim, shape = 2, [0, 2]


def test_an_input_without_rows_is_refused():
    with pytest.raises(ValueError) as err:
        _layer()(NoRows(np.zeros((1, 2))))
    assert str(err.value) == "input for quantum circuits should have at least one row"


def test_a_layer_without_parameters_warns_and_has_no_weight_node():
    layer = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(lambda row, w: [float(w[0])], None, 0)
    with pytest.warns(UserWarning, match="Circuits without variational parameters can not autograd."):
        y = layer(QTensor(np.ones((2, 2), dtype=np.float32), requires_grad=True))
    assert [n.name for n in y.nodes] == ["input grad of quantum"] and y.requires_grad


FD_ROWS = lambda x0, x1, w, d: [[x0 + d, w], [x1 + d, w], [x0, w + d], [x1, w + d]]  # noqa: E731
PS_ROWS = lambda x0, x1, w, h: [[x0 + h, w], [x1 + h, w], [x0 - h, w], [x1 - h, w],  # noqa: E731
                                [x0, w + h], [x1, w + h], [x0, w - h], [x1, w - h]]


@pytest.mark.parametrize("diff_method,rows", [("finite_diff", FD_ROWS), ("parameter_shift", PS_ROWS)])
def test_the_pilot_gets_every_shifted_row_once_for_both_closures(diff_method, rows):
    layer = _layer(diff_method=diff_method, delta=0.125)
    x = QTensor(np.array([[0.25], [0.5]]), requires_grad=True)
    y = layer(x)
    y.backward(QTensor(np.ones((2, 2))))
    assert len(layer.vornak_function.calls) == 1
    sent, node_num = layer.vornak_function.calls[0]
    w = float(layer.m_para.to_numpy()[0])
    shift = 0.125 if diff_method == "finite_diff" else HALF_PI
    assert node_num == 3 and isinstance(sent, list) and isinstance(sent[0], list)
    np.testing.assert_allclose(sent, rows(0.25, 0.5, w, shift), rtol=1e-15)
    assert layer._x_jacobian.shape == (2, 2, 1) and layer._jacobian.shape == (2, 2, 1)
    # The Jacobians depend only on the call: a further backward through it evaluates nothing.
    y.backward(QTensor(np.ones((2, 2))))
    assert len(layer.vornak_function.calls) == 1


def test_a_single_node_reuses_the_cached_jacobians():
    layer = _layer()
    y = layer(QTensor(np.array([[0.25], [0.5]])))
    y.backward(QTensor(np.ones((2, 2))))
    first = layer.m_para.grad.to_numpy().copy()
    y.backward(QTensor(np.ones((2, 2))))
    assert len(layer.vornak_function.calls) == 1
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), 2 * first)


@pytest.mark.parametrize("diff_method", ["finite_diff", "parameter_shift"])
def test_pilot_and_per_row_fallback_give_equal_gradients(diff_method):
    grads = []
    for pilot in (True, False):
        layer = _layer(para_num=2, pilot=pilot, diff_method=diff_method)
        layer.m_para._copy_c_data_from(QTensor(np.array([0.7, -0.4])))
        x = QTensor(np.array([[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [0.7, 0.8, 0.9]]), requires_grad=True)
        y = layer(x)
        y.backward(QTensor(np.array([[1.0, -2.0], [0.5, 0.25], [-1.0, 3.0]])))
        grads.append((x.grad.to_numpy(), layer.m_para.grad.to_numpy(), layer._x_jacobian, layer._jacobian))
    for ours, theirs in zip(*grads):
        np.testing.assert_array_equal(ours, theirs)
    if diff_method == "parameter_shift":
        # Exact against the derivatives of the circuit.
        x = np.array([[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [0.7, 0.8, 0.9]])
        dw0 = np.cos(x[:, 0] + 0.7) * np.cos(x[:, 2])
        np.testing.assert_allclose(grads[0][3][:, 0, 0], dw0, atol=1e-12)


def test_the_fallback_runs_each_raised_row_before_its_lowered_twin():
    calls = []

    def logged(input, param):
        calls.append(np.concatenate([input, param]).tolist())
        return circuit(input, param)
    layer = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(logged, None, 1, dtype=7)
    y = layer(QTensor(np.array([[0.25], [0.5]]), requires_grad=True))
    calls.clear()
    y.backward(QTensor(np.ones((2, 2))))
    w = float(layer.m_para.to_numpy()[0])
    rows = PS_ROWS(0.25, 0.5, w, HALF_PI)
    np.testing.assert_allclose(calls, [rows[i] for i in (0, 2, 1, 3, 4, 6, 5, 7)], rtol=1e-15)


@pytest.mark.parametrize("g,message", [
    (CoreTensor(np.ones((2, 2, 1))), "grad for quantum circuits should not more than 2 dim"),
    (CoreTensor(np.ones((1, 2))), "Not support batchsize= 1"),
])
def test_refusals_before_any_evaluation(g, message):
    layer = _layer()
    rows = 2 if g.ndim == 3 else 1
    y = layer(QTensor(np.arange(rows, dtype=np.float64).reshape(rows, 1), requires_grad=True))
    with pytest.raises(ValueError) as err:
        y.nodes[0].df(g)
    assert str(err.value) == message
    assert layer.vornak_function.calls == []


def test_the_result_moves_to_the_gradients_gpu_only_with_a_gpu_backend(gpu):
    layer = _layer()
    x = QTensor(np.array([[0.25], [0.5]]), requires_grad=True)
    y = layer(x)
    g = QTensor(np.ones((2, 2))).toGPU(gpu)
    assert y.nodes[0].df(g).device == 0
    layer.backend = gpu
    out = y.nodes[1].df(g)
    assert out.device == gpu and out.shape == [1]


def test_float32_layers_get_float64_gradients_and_adam_steps():
    from zazezad.optim.adam import Adam
    layer = hl.HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, None, 1, dtype=6)
    x = QTensor(np.array([[0.25], [0.5]], dtype=np.float32))
    y = layer(x)
    assert y.nodes[0].df(CoreTensor(np.ones((2, 2), dtype=np.float32))).dtype == 7
    before = layer.m_para.to_numpy().copy()
    optimizer = Adam(layer.parameters(), lr=0.1)
    y = layer(x)
    optimizer.zero_grad()
    y.backward(QTensor(np.ones((2, 2), dtype=np.float32)))
    optimizer.step()
    assert layer.m_para.dtype == 6 and not np.array_equal(layer.m_para.to_numpy(), before)
