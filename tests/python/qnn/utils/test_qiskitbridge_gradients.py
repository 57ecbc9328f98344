import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor
from zazezad.qnn.utils import qiskitbridge as qb
from fakes.qiskit_like import ScriptedCircuits

LAYERS = [qb.QiskitBridge, qb.QiskitBridgeV2]
WEIGHTS = np.array([0.3, -1.2, 2.0])


def sixteen(x, w=None):
    """16 outputs, each of frequency one in every angle, so the shift rule is exact."""
    w = WEIGHTS * 0 if w is None else w
    m = np.arange(16)
    return np.sin(x[m % 4] + w[m % 3]) * np.cos(x[(m + 1) % 4] - w[(m + 2) % 3]) + m


def jacobians(x, w, h=1e-6):
    """Central differences of ``sixteen`` at one sample: d/dw [16, 3] and d/dx [16, 4]."""
    def d(f, v):
        cols = []
        for k in range(v.size):
            e = np.zeros_like(v)
            e[k] = h
            cols.append((f(v + e) - f(v - e)) / (2 * h))
        return np.stack(cols, axis=1)
    return d(lambda v: sixteen(x, v), w), d(lambda v: sixteen(v, w), x)


def layer_of(cls, fn=sixteen, weights=WEIGHTS):
    circuits = ScriptedCircuits(fn)
    layer = cls(circuits, len(weights))
    layer.m_para.data = _core.Tensor(np.array(weights))
    return layer, circuits


def closures(y):
    return {n.name: n.df for n in y.nodes}


X2 = np.array([[0.5, -0.4, 1.1, 0.9], [-1.3, 0.2, 0.7, 2.2]])


@pytest.mark.parametrize("cls", LAYERS)
@pytest.mark.parametrize("x, w_runs, x_runs, x_shape", [
    (X2[0], 6, 8, [4]),
    (X2[:1], 6, 8, [1, 4]),
    (X2, 12, 16, [2, 4]),
])
def test_gradients_run_counts_shapes_and_values(cls, x, w_runs, x_runs, x_shape):
    layer, circuits = layer_of(cls)
    y = layer(QTensor(x, requires_grad=True))
    rows = np.atleast_2d(x)
    g = np.linspace(-1, 1, 16 * len(rows)).reshape(len(rows), 16)
    df = closures(y)
    del circuits.calls[:]
    w_grad = df["w grad quantum"](_core.Tensor(g))
    assert len(circuits.calls) == w_runs
    del circuits.calls[:]
    x_grad = df["x grad quantum"](_core.Tensor(g))
    assert len(circuits.calls) == x_runs
    assert isinstance(w_grad, _core.Tensor) and w_grad.shape == [3] and w_grad.device == 0
    assert x_grad.shape == x_shape
    jw = [jacobians(r, WEIGHTS) for r in rows]
    expected_w = sum(gb @ j[0] for gb, j in zip(g, jw))
    expected_x = np.stack([gb @ j[1] for gb, j in zip(g, jw)])
    np.testing.assert_allclose(np.array(w_grad), expected_w, atol=1e-8)
    np.testing.assert_allclose(np.array(x_grad).reshape(len(rows), 4), expected_x, atol=1e-8)


@pytest.mark.parametrize("cls", LAYERS)
def test_runs_go_sample_then_parameter_raised_first(cls):
    layer, circuits = layer_of(cls)
    x = X2
    y = layer(QTensor(x, requires_grad=True))
    df = closures(y)
    del circuits.calls[:]
    df["w grad quantum"](_core.Tensor(np.ones([2, 16])))
    expected = []
    for b in range(2):
        for j in range(3):
            for sign in (1, -1):
                w = WEIGHTS.copy()
                w[j] += sign * np.pi / 2
                expected.append((x[b], w))
    assert len(circuits.calls) == len(expected)
    for call, (ex, ew) in zip(circuits.calls, expected):
        np.testing.assert_array_equal(call["x"], ex)
        np.testing.assert_array_equal(call["w"], ew)
    del circuits.calls[:]
    df["x grad quantum"](_core.Tensor(np.ones([2, 16])))
    shifted = [(b, j, s) for b in range(2) for j in range(4) for s in (1, -1)]
    for call, (b, j, s) in zip(circuits.calls, shifted):
        ex = x[b].copy()
        ex[j] += s * np.pi / 2
        np.testing.assert_array_equal(call["x"], ex)
        np.testing.assert_array_equal(call["w"], WEIGHTS)


@pytest.mark.parametrize("helper, key", [(qb._fun_w_grad_v2, "w"), (qb._fun_x_grad_v2, "x")])
def test_shift_rule_is_exact_for_a_sine(helper, key):
    circuits = ScriptedCircuits(lambda x, w: np.array([np.sin(w[0] + x[0])]))
    np_x, npp = np.array([0.7, 0.1]), np.array([-0.4, 2.0])
    before = (np_x.copy(), npp.copy())
    d = helper(np_x, npp, circuits, 0)
    assert d == pytest.approx(np.cos(0.3), abs=1e-12)
    np.testing.assert_array_equal(np_x, before[0])
    np.testing.assert_array_equal(npp, before[1])
    start = (np_x if key == "x" else npp)[0]
    assert [c[key][0] for c in circuits.calls] == [start + np.pi / 2, start - np.pi / 2]


def test_linear_result_gives_slope_times_quarter_turn():
    circuits = ScriptedCircuits(lambda x, w: np.array([2.5 * w[0]]))
    assert qb._fun_w_grad_v2(np.zeros(1), np.array([0.3]), circuits, 0) == pytest.approx(2.5 * np.pi / 2)


def test_feature_shift_without_weights_passes_x_alone():
    circuits = ScriptedCircuits(lambda x: np.array([x[1] ** 2]))
    qb._fun_x_grad_v2(np.array([0.0, 1.0]), None, circuits, 1)
    assert [set(c) for c in circuits.calls] == [{"x"}, {"x"}]


def test_float32_weights_move_by_float32_quarter_turn():
    circuits = ScriptedCircuits(lambda x, w: np.array([0.0]))
    npp = np.array([0.25], dtype=np.float32)
    qb._fun_w_grad_v2(np.zeros(1), npp, circuits, 0)
    raised, lowered = (c["w"] for c in circuits.calls)
    assert raised.dtype == np.float32
    assert raised[0] == npp[0] + np.float32(np.pi / 2) and lowered[0] == npp[0] - np.float32(np.pi / 2)


@pytest.mark.parametrize("cls", LAYERS)
@pytest.mark.parametrize("selector, kind", [(2, ValueError), (None, ValueError), (-1, ValueError),
                                            (True, "x"), (False, "w"), (1.0, "x"), (0.0, "w")])
def test_selector(cls, selector, kind):
    layer, circuits = layer_of(cls)
    npx = X2[0]
    if kind is ValueError:
        with pytest.raises(ValueError, match="^if_calc_x_grad should be 1 or 0$"):
            layer._grad_cir(_core.Tensor(np.ones([1, 16])), circuits, npx, WEIGHTS, selector)
        assert circuits.calls == []
    else:
        grad = layer._grad_cir(_core.Tensor(np.ones([1, 16])), circuits, npx, WEIGHTS, selector)
        assert grad.shape == ([4] if kind == "x" else [3])


@pytest.mark.parametrize("cls", LAYERS)
def test_float32_upstream_gives_a_float64_host_gradient(cls):
    layer, circuits = layer_of(cls)
    g = _core.Tensor(np.ones([1, 16], dtype=np.float32))
    for selector in (0, 1):
        grad = layer._grad_cir(g, circuits, X2[0], WEIGHTS, selector)
        assert grad.dtype == 7 and grad.device == 0


@pytest.mark.parametrize("cls", LAYERS)
def test_gradients_leave_their_arrays_alone(cls):
    layer, circuits = layer_of(cls)
    npx, npp = X2.copy(), WEIGHTS.copy()
    for selector in (0, 1):
        layer._grad_cir(np.ones([2, 16]), circuits, npx, npp, selector)
    np.testing.assert_array_equal(npx, X2)
    np.testing.assert_array_equal(npp, WEIGHTS)


@pytest.mark.parametrize("cls", LAYERS)
def test_layer_without_weights_shifts_features_only(cls):
    circuits = ScriptedCircuits(lambda x: sixteen(x))
    with pytest.warns(UserWarning):
        layer = cls(circuits, 0)
    y = layer(QTensor(X2, requires_grad=True))
    del circuits.calls[:]
    (node,) = y.nodes
    grad = node.df(_core.Tensor(np.ones([2, 16])))
    assert grad.shape == [2, 4]
    assert all(set(c) == {"x"} for c in circuits.calls) and len(circuits.calls) == 16


@pytest.mark.parametrize("cls", LAYERS)
def test_closures_reach_their_own_layer_entry(monkeypatch, cls):
    seen = []
    for each in LAYERS:
        real = each._grad_cir

        def spy(self, g, qiskit_cir, npx, npp, if_calc_x_grad, _real=real, _cls=each):
            seen.append((_cls, if_calc_x_grad))
            return _real(self, g, qiskit_cir, npx, npp, if_calc_x_grad)
        monkeypatch.setattr(each, "_grad_cir", spy)
    layer, _ = layer_of(cls)
    y = layer(QTensor(X2, requires_grad=True))
    df = closures(y)
    df["x grad quantum"](_core.Tensor(np.ones([2, 16])))
    df["w grad quantum"](_core.Tensor(np.ones([2, 16])))
    assert seen == [(cls, 1), (cls, 0)]


def test_both_layers_agree_on_one_object():
    circuits = ScriptedCircuits(sixteen)
    layers = [cls(circuits, 3) for cls in LAYERS]
    outputs, grads, logs = [], [], []
    for layer in layers:
        layer.m_para.data = _core.Tensor(WEIGHTS.copy())
        del circuits.calls[:]
        y = layer(QTensor(X2, requires_grad=True))
        g = _core.Tensor(np.linspace(0, 1, 32).reshape(2, 16))
        grads.append([np.array(n.df(g)) for n in y.nodes])
        outputs.append((y.to_numpy(), y.requires_grad, [n.name for n in y.nodes]))
        logs.append([(c["x"].tolist(), c["w"].tolist()) for c in circuits.calls])
    np.testing.assert_array_equal(outputs[0][0], outputs[1][0])
    assert outputs[0][1:] == outputs[1][1:]
    for a, b in zip(*grads):
        np.testing.assert_array_equal(a, b)
    assert logs[0] == logs[1]


def test_input_is_converted_again_while_weights_stay_those_of_the_forward():
    circuits = ScriptedCircuits(lambda x, w: np.array([np.sin(w[0] + x[0])]))
    layer = qb.QiskitBridge(circuits, 1)
    layer.m_para.data = _core.Tensor(np.array([0.2]))
    x = QTensor(np.array([0.1]), requires_grad=True)
    y = layer(x)
    layer.m_para.data = _core.Tensor(np.array([1.0]))
    x.data = _core.Tensor(np.array([0.5]))
    w_grad = closures(y)["w grad quantum"](_core.Tensor(np.ones([1, 1])))
    assert np.array(w_grad)[0] == pytest.approx(np.cos(0.2 + 0.5), abs=1e-12)
