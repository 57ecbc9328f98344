import sys

import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor
from zazezad.qnn.utils import cirqbridge as cb
from fakes.cirq_like import RYVqc, ScriptedVqc, SymbolCircuit
from adapter_checks import CheckLog

RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input] or 1dim [input]"
INPUT_GRAD_MESSAGE = ("CirqBridge supports input encoded into qubits," + " " * 21
                      + "and not support calculate input's grad")
PARAMS, INPUTS = ["w0", "w1", "w2"], ["x0", "x1", "x2", "x3"]
WEIGHTS = np.array([0.4, -0.9, 1.7])


def two_outputs(resolver, values):
    """Two outputs of frequency one in every weight, so the shift rule is exact."""
    w = [resolver[p] for p in PARAMS]
    return np.array([np.sin(w[0] + values[0]) * np.cos(w[1]), np.cos(w[2] - values[1])])


def layer_of(fn=two_outputs, weights=WEIGHTS):
    vqc = ScriptedVqc(fn, PARAMS, INPUTS)
    layer = cb.CirqBridge(vqc, len(weights))
    layer.m_para.data = _core.Tensor(np.array(weights))
    return layer, vqc


@pytest.fixture
def checks(monkeypatch):
    return CheckLog(monkeypatch, cb, ["validate_compatible_input", "validate_compatible_output", "bind_cirq_symbol"])


def test_module_loads_the_hybrid_layers_but_counts_batches_itself():
    import zazezad.qnn.hybridlayer as hybrid
    assert "zazezad.qnn.hybridlayer" in sys.modules
    assert cb._validate_kelto_batchsize is not hybrid._validate_kelto_batchsize
    assert cb._validate_kelto_batchsize.__module__ == cb.__name__
    assert cb._validate_kelto_batchsize(QTensor(np.ones(5))) == 1
    assert cb._validate_kelto_batchsize(QTensor(np.ones([5, 3]))) == 5


def test_construction_reads_the_circuit_once():
    class CountingVqc(ScriptedVqc):
        reads = 0

        @property
        def _circuit(self):
            CountingVqc.reads += 1
            return SymbolCircuit(PARAMS, INPUTS)

        @_circuit.setter
        def _circuit(self, value):
            pass

    layer = cb.CirqBridge(CountingVqc(two_outputs, [], []), 3)
    layer(QTensor(np.ones([2, 4])))
    assert CountingVqc.reads == 1
    assert layer._param_symbols_list == PARAMS and layer._input_symbols_list == INPUTS


def test_construction_failures(monkeypatch):
    class NoCircuit:
        def run(self, resolver, values):
            return 0.0
    with pytest.raises(AttributeError):
        cb.CirqBridge(NoCircuit(), 1)
    monkeypatch.setattr(cb, "get_circuit_symbols", lambda circuit: (PARAMS, INPUTS, []))
    with pytest.raises(ValueError, match="unpack"):
        cb.CirqBridge(ScriptedVqc(two_outputs, PARAMS, INPUTS), 3)


@pytest.mark.parametrize("shape, requires_grad, error, message", [
    ([2, 2, 2], False, ValueError, RANK_MESSAGE),
    ([2, 2, 2], True, ValueError, RANK_MESSAGE),
    ([2, 4], True, RuntimeError, INPUT_GRAD_MESSAGE),
    ([4], True, RuntimeError, INPUT_GRAD_MESSAGE),
])
def test_refused_inputs_run_nothing(shape, requires_grad, error, message):
    layer, vqc = layer_of()
    with pytest.raises(error) as info:
        layer(QTensor(np.ones(shape), requires_grad=requires_grad))
    assert str(info.value) == message
    assert vqc.calls == []


@pytest.mark.parametrize("shape, batched", [([4], False), ([1, 4], False), ([3, 4], True)])
def test_forward_binds_each_sample(checks, shape, batched):
    layer, vqc = layer_of()
    x = np.arange(np.prod(shape), dtype=np.float64).reshape(shape) / 10
    y = layer(QTensor(x))
    rows = list(np.atleast_2d(x))
    assert len(vqc.calls) == len(rows)
    for (resolver, values), row in zip(vqc.calls, rows):
        np.testing.assert_array_equal(values, row)
        assert resolver == pytest.approx(dict(zip(PARAMS + INPUTS, list(WEIGHTS) + list(row))))
    inputs = checks.named("validate_compatible_input")
    assert [a[0].shape for a in inputs] == ([] if batched else [tuple(shape)])
    (results, flag), = checks.named("validate_compatible_output")
    assert flag is batched and len(results) == len(rows)
    binds = checks.named("bind_cirq_symbol")
    assert [b[1] for b in binds] == [PARAMS, INPUTS] * len(rows)
    np.testing.assert_allclose(y.to_numpy(), [two_outputs(r, v) for r, v in vqc.calls])
    assert [n.name for n in y.nodes] == ["w grad quantum"] and y.nodes[0].tensor is layer.m_para
    assert y.requires_grad and y.device == 0


def test_layer_without_weights_binds_none(checks):
    with pytest.warns(UserWarning):
        layer = cb.CirqBridge(ScriptedVqc(lambda r, v: np.array([v[0]]), [], INPUTS), 0)
    y = layer(QTensor(np.ones([2, 4])))
    assert [b[0] for b in checks.named("bind_cirq_symbol")][::2] == [None, None]
    assert y.nodes == [] and not y.requires_grad


def test_weights_without_grad_make_no_node():
    layer, _ = layer_of()
    layer.m_para.requires_grad = False
    y = layer(QTensor(np.ones([2, 4])))
    assert y.nodes == [] and not y.requires_grad


@pytest.mark.parametrize("x", [np.array([0.3, -0.2, 0.5, 1.0]), np.array([[0.3, -0.2, 0.5, 1.0]]),
                               np.linspace(-1, 1, 20).reshape(5, 4)])
def test_weight_gradient_runs_and_values(x):
    layer, vqc = layer_of()
    y = layer(QTensor(x))
    rows = np.atleast_2d(x)
    g = np.linspace(0.5, -0.5, 2 * len(rows)).reshape(len(rows), 2)
    del vqc.calls[:]
    grad = y.nodes[0].df(_core.Tensor(g))
    assert isinstance(grad, _core.Tensor) and grad.shape == [3] and grad.device == 0
    expected_calls = [(b, j, s) for b in range(len(rows)) for j in range(3) for s in (1, -1)]
    assert len(vqc.calls) == 6 * len(rows)
    for (resolver, values), (b, j, s) in zip(vqc.calls, expected_calls):
        w = WEIGHTS.copy()
        w[j] += s * np.pi / 2
        np.testing.assert_array_equal(values, rows[b])
        assert [resolver[p] for p in PARAMS] == list(w)
        assert [resolver[i] for i in INPUTS] == list(rows[b])
    expected = np.zeros(3)
    h = 1e-6
    for b, row in enumerate(rows):
        for j in range(3):
            e = np.zeros(3)
            e[j] = h
            f = [two_outputs(dict(zip(PARAMS, WEIGHTS + sign * e)), row) for sign in (1, -1)]
            expected[j] += g[b] @ (f[0] - f[1]) / (2 * h)
    np.testing.assert_allclose(np.array(grad), expected, atol=1e-8)


def test_one_row_batch_checks_row_zero(checks):
    layer, vqc = layer_of()
    x = np.array([[0.3, -0.2, 0.5, 1.0]])
    y = layer(QTensor(x))
    del checks.calls[:]
    y.nodes[0].df(_core.Tensor(np.ones([1, 2])))
    inputs = checks.named("validate_compatible_input")
    assert len(inputs) == 1 and inputs[0][0].shape == (4,)


def test_one_value_per_run_fills_every_output():
    layer, vqc = layer_of(lambda r, v: np.sin(r["w1"]))
    grad = layer._grad_cir(np.array([[1.0, 2.0, 3.0]]), vqc, np.zeros(4), WEIGHTS, PARAMS, INPUTS, 0)
    np.testing.assert_allclose(np.array(grad), [0, 6 * np.cos(WEIGHTS[1]), 0], atol=1e-12)


@pytest.mark.parametrize("selector, error, message", [
    (1, NotImplementedError, " Not Implemented! "),
    (True, NotImplementedError, " Not Implemented! "),
    (2, ValueError, "if_calc_x_grad should be 1 or 0"),
    (None, ValueError, "if_calc_x_grad should be 1 or 0"),
])
def test_refused_selectors_run_nothing(selector, error, message):
    layer, vqc = layer_of()
    with pytest.raises(error) as info:
        layer._grad_cir(np.ones([1, 2]), vqc, np.zeros(4), WEIGHTS, PARAMS, INPUTS, selector)
    assert str(info.value) == message
    assert vqc.calls == []


@pytest.mark.parametrize("selector", [0, False, 0.0])
def test_weight_selectors(selector):
    layer, vqc = layer_of()
    grad = layer._grad_cir(np.ones([1, 2]), vqc, np.zeros(4), WEIGHTS, PARAMS, INPUTS, selector)
    assert grad.shape == [3] and len(vqc.calls) == 6


def test_entry_hands_input_symbols_before_parameter_symbols(monkeypatch):
    seen = []
    real = cb._cirqbridge_v2_w_grad

    def spy(*args):
        seen.append(args)
        return real(*args)
    monkeypatch.setattr(cb, "_cirqbridge_v2_w_grad", spy)
    layer, vqc = layer_of()
    layer._grad_cir(np.ones([1, 2]), vqc, np.zeros(4), WEIGHTS, PARAMS, INPUTS, 0)
    (args,) = seen
    assert args[1:3] == (2, 3) and args[6] is INPUTS and args[7] is PARAMS


def test_empty_batch_gives_zeros():
    vqc = ScriptedVqc(two_outputs, PARAMS, INPUTS)
    grad = cb._cirqbridge_v2_w_grad(np.zeros([0, 2]), 2, 3, np.zeros([0, 4]), WEIGHTS, vqc, INPUTS, PARAMS)
    np.testing.assert_array_equal(np.array(grad), np.zeros(3))
    assert vqc.calls == []


def test_float32_upstream_and_weights():
    layer, vqc = layer_of(lambda r, v: np.array([r["w0"]]), WEIGHTS)
    npp = WEIGHTS.astype(np.float32)
    grad = layer._grad_cir(np.ones([1, 1], dtype=np.float32), vqc, np.zeros(4), npp, PARAMS, INPUTS, 0)
    assert grad.dtype == 7 and grad.device == 0
    raised = vqc.calls[0][0]["w0"]
    assert raised == npp[0] + np.float32(np.pi / 2)
    np.testing.assert_allclose(np.array(grad), [np.float32(np.pi / 2), 0, 0], rtol=1e-6)


def test_closure_keeps_the_forward_weights():
    layer, vqc = layer_of()
    x = QTensor(np.array([0.3, -0.2, 0.5, 1.0]))
    y = layer(x)
    first = np.array(y.nodes[0].df(_core.Tensor(np.ones([1, 2]))))
    layer.m_para.data = _core.Tensor(WEIGHTS + 1.0)
    again = np.array(y.nodes[0].df(_core.Tensor(np.ones([1, 2]))))
    np.testing.assert_array_equal(first, again)


def test_ry_fake_bridge_output_matches_its_circuit():
    vqc = RYVqc(2)
    layer = cb.CirqBridge(vqc, 2)
    layer.m_para.data = _core.Tensor(np.array([0.0, 0.0]))
    y = layer(QTensor(np.array([[np.pi, 0.0], [0.0, np.pi]])))
    np.testing.assert_allclose(y.to_numpy(), [[0, 0, 0, 1], [0, 0, 1, 0]], atol=1e-12)
