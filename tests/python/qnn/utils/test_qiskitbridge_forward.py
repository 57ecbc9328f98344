import numpy as np
import pytest

from zazezad.tensor import QTensor
from zazezad.qnn.utils import qiskitbridge as qb
from fakes.qiskit_like import ScriptedCircuits
from adapter_checks import CheckLog

RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input]"
LAYERS = [qb.QiskitBridge, qb.QiskitBridgeV2]


def sums(**keywords):
    """Two outputs per sample: the feature sum and the weight sum."""
    return np.array([np.sum(keywords["x"]), np.sum(keywords.get("w", 0.0))])


@pytest.fixture
def checks(monkeypatch):
    return CheckLog(monkeypatch, qb, ["validate_compatible_input", "validate_compatible_output"])


def layer_of(cls, fn=sums, para_num=3):
    circuits = ScriptedCircuits(fn)
    layer = cls(circuits, para_num)
    if para_num:
        layer.m_para.data = QTensor(np.array([0.1, 0.2, 0.3][:para_num])).data
    return layer, circuits


@pytest.mark.parametrize("cls", LAYERS)
@pytest.mark.parametrize("shape, batched", [([4], False), ([1, 4], False), ([3, 4], True)])
def test_samples_run_one_by_one(checks, cls, shape, batched):
    layer, circuits = layer_of(cls)
    x = np.arange(np.prod(shape), dtype=np.float64).reshape(shape)
    y = layer(QTensor(x))
    rows = [x] if not batched else list(x)
    assert len(circuits.calls) == len(rows)
    for call, row in zip(circuits.calls, rows):
        assert set(call) == {"x", "w"}
        np.testing.assert_allclose(call["w"], layer.m_para.to_numpy())
    inputs = checks.named("validate_compatible_input")
    if batched:
        assert inputs == []  # the rows go to run raw
        for call, row in zip(circuits.calls, rows):
            assert call["x"].shape == (4,)
            np.testing.assert_array_equal(call["x"], row)
    else:
        assert len(inputs) == 1 and inputs[0][0].shape == tuple(shape)
        np.testing.assert_array_equal(circuits.calls[0]["x"], qb.validate_compatible_input(x))
    (results, flag), = checks.named("validate_compatible_output")
    assert flag is batched and len(results) == len(rows)
    expected = np.array([[r.sum(), 0.6] for r in rows])
    np.testing.assert_allclose(y.to_numpy(), expected, rtol=1e-6)


@pytest.mark.parametrize("cls", LAYERS)
def test_three_dimensional_input_is_refused_before_anything_runs(checks, cls):
    layer, circuits = layer_of(cls)
    x = QTensor(np.ones([2, 2, 2]), requires_grad=True)
    with pytest.raises(ValueError) as info:
        layer(x)
    assert str(info.value) == RANK_MESSAGE
    assert circuits.calls == [] and checks.calls == []


@pytest.mark.parametrize("cls", LAYERS)
def test_layer_without_weights_passes_x_alone(cls):
    with pytest.warns(UserWarning):
        layer, circuits = layer_of(cls, para_num=0)
    y = layer(QTensor(np.ones([2, 4])))
    assert [set(c) for c in circuits.calls] == [{"x"}, {"x"}]
    assert y.nodes == [] and not y.requires_grad
    x = QTensor(np.ones([2, 4]), requires_grad=True)
    y = layer(x)
    assert [n.name for n in y.nodes] == ["x grad quantum"] and y.requires_grad


@pytest.mark.parametrize("cls", LAYERS)
@pytest.mark.parametrize("x_grad, w_grad, names", [
    (True, True, ["x grad quantum", "w grad quantum"]),
    (True, False, ["x grad quantum"]),
    (False, True, ["w grad quantum"]),
    (False, False, []),
])
def test_nodes_follow_what_requires_grad(cls, x_grad, w_grad, names):
    layer, _ = layer_of(cls)
    layer.m_para.requires_grad = w_grad
    x = QTensor(np.ones([2, 4]), requires_grad=x_grad)
    y = layer(x)
    assert [n.name for n in y.nodes] == names
    assert bool(y.requires_grad) == (x_grad or w_grad)
    tensors = {"x grad quantum": x, "w grad quantum": layer.m_para}
    assert all(n.tensor is tensors[n.name] for n in y.nodes)


@pytest.mark.parametrize("cls", LAYERS)
def test_a_failing_run_ends_the_pass(cls):
    def fails_on_second(**keywords):
        if len(circuits.calls) == 2:
            raise RuntimeError("backend lost")
        return sums(**keywords)
    layer, circuits = layer_of(cls, fails_on_second)
    with pytest.raises(RuntimeError, match="backend lost"):
        layer(QTensor(np.ones([3, 4])))
    assert len(circuits.calls) == 2


@pytest.mark.parametrize("cls", LAYERS)
def test_output_lies_on_the_host(cls, gpu):
    layer, circuits = layer_of(cls)
    y = layer(QTensor(np.arange(8.0).reshape(2, 4)).toGPU(gpu))
    assert y.device == 0
    np.testing.assert_array_equal(circuits.calls[1]["x"], [4, 5, 6, 7])


def test_batch_size_helper():
    assert qb._validate_kelto_batchsize(QTensor(np.ones(5))) == 1
    assert qb._validate_kelto_batchsize(QTensor(np.ones([5, 3]))) == 5


def test_run_helper_passes_keywords():
    circuits = ScriptedCircuits(lambda **k: sorted(k))
    assert qb._qiskitbridge_run(circuits, np.ones(2), None) == ["x"]
    assert qb._qiskitbridge_run(circuits, np.ones(2), np.zeros(1)) == ["w", "x"]
