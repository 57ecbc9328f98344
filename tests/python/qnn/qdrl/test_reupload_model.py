import inspect

import numpy as np
import pytest
import verazara as pm

from zazezad import _core
from zazezad.dtype import get_default_dtype
from zazezad.tensor import QTensor
from zazezad.qnn.qdrl import reupload_model as rm
from zazezad.qnn.qdrl.reupload_model import build_circult, get_grad, qdrl_circuit, vmodel
from zazezad.utils.initializer import set_random_seed

from circuit_recording import gate_rows

X3 = np.array([0.3, -0.7, 1.1])
W9 = np.linspace(-1.0, 1.4, 9)


@pytest.fixture
def machine():
    m = pm.CPUQVM()
    m.init_qvm()
    return m


def expected_rows(x, w):
    rows = []
    for layer in range(3):
        rows += [("RZ", (0,), (x[0],)), ("RY", (0,), (x[1],)), ("RZ", (0,), (x[2],))]
        rows += [("RZ", (0,), (w[3 * layer],)), ("RY", (0,), (w[3 * layer + 1],)),
                 ("RZ", (0,), (w[3 * layer + 2],))]
    return rows


def test_module_binds_its_names_in_order():
    public = [n for n in vars(rm) if not n.startswith("_")]
    assert public == ["np", "pm", "QTensor", "Parameter", "Module", "CoreTensor", "vmodel", "get_grad",
                      "qdrl_circuit", "build_circult"]
    assert rm.CoreTensor is _core.Tensor
    assert rm.__doc__ == "\nquantum data reuploading\n"
    assert get_grad.__annotations__ == {"g": _core.Tensor, "x": _core.Tensor, "params": _core.Tensor}
    assert list(inspect.signature(vmodel.__init__).parameters) == ["self", "shape", "num_layers", "q_delta"]


def test_circuit_has_the_eighteen_rotations_in_order(machine):
    q = machine.qAlloc_many(2)
    prog = build_circult(_core.Tensor(W9), _core.Tensor(X3), q)
    rows = gate_rows(prog)
    assert [r[:2] for r in rows] == [r[:2] for r in expected_rows(X3, W9)]
    np.testing.assert_allclose([r[2][0] for r in rows], [r[2][0] for r in expected_rows(X3, W9)])


def test_extra_features_and_weights_change_nothing(machine):
    q = machine.qAlloc_many(1)
    base = gate_rows(build_circult(W9, X3, q))
    longer = gate_rows(build_circult(np.append(W9, [5.0, 6.0]), np.append(X3, [9.0]), q))
    assert longer == base


@pytest.mark.parametrize("weights, x, failing_gate", [
    (W9[:3], X3, 10), (W9[:6], X3, 16), (W9, X3[:2], 3), (W9, X3[:1], 1)])
def test_missing_elements_fail_at_their_gate(machine, monkeypatch, weights, x, failing_gate):
    q = machine.qAlloc_many(1)
    inserted = []
    real_insert = pm.GateCircuit.insert

    def counting_insert(self, op):
        inserted.append(op)
        return real_insert(self, op)

    monkeypatch.setattr(pm.GateCircuit, "insert", counting_insert)
    with pytest.raises(IndexError):
        build_circult(weights, x, q)
    assert len(inserted) == failing_gate - 1


@pytest.mark.parametrize("shape", [(1, 3), (3, 1), (1, 1, 3)])
def test_sample_shapes_squeeze_to_the_same_circuit(machine, shape):
    q = machine.qAlloc_many(1)
    assert gate_rows(build_circult(W9, X3.reshape(shape), q)) == gate_rows(build_circult(W9, X3, q))


def test_keyword_call_equals_positional(machine):
    q = machine.qAlloc_many(1)
    assert gate_rows(build_circult(param=W9, x=X3, n_qubits=q)) == gate_rows(build_circult(W9, X3, q))


def test_qdrl_circuit_runs_the_built_program(machine):
    q = machine.qAlloc_many(1)
    expected = list(machine.prob_run_dict(build_circult(W9, X3, q), q, -1).values())
    assert qdrl_circuit(X3, W9, q, None, machine) == expected
    assert qdrl_circuit(X3, W9, q, ["anything"], machine) == expected
    with pytest.raises(AttributeError):
        qdrl_circuit(list(X3), W9, q, None, machine)


def test_new_layer_defaults():
    layer = vmodel(5)
    assert layer.delta == 1e-4 and layer.num_layers == 3
    assert layer.params.shape == [9] and len(layer.n_qubits) == 1 and layer.last == []
    assert isinstance(layer.machine, pm.CPUQVM)


def test_forward_rows_and_last():
    layer = vmodel(None)
    one = layer(QTensor(X3.reshape(1, 3)))
    assert one.shape == [1, 2]
    np.testing.assert_allclose(layer.last, one.to_numpy()[0])
    batch = QTensor(np.random.default_rng(3).uniform(-1, 1, (4, 3)))
    out = layer(batch)
    arr = out.to_numpy()
    assert out.dtype == 7 and arr.shape == (4, 2)
    np.testing.assert_allclose(arr.sum(axis=1), 1.0)
    np.testing.assert_allclose(layer.last, arr.reshape(-1))


@pytest.mark.parametrize("x_grad, w_grad, targets", [
    (False, False, []), (False, True, ["params"]), (True, False, ["x"]), (True, True, ["x", "params"])])
def test_nodes_follow_the_flags(x_grad, w_grad, targets):
    layer = vmodel(None)
    layer.params.requires_grad = w_grad
    x = QTensor(X3.reshape(1, 3).astype(np.float32), requires_grad=x_grad)
    out = layer(x)
    named = {"x": x, "params": layer.params}
    assert [n.tensor for n in out.nodes] == [named[t] for t in targets]
    assert bool(out.requires_grad) == (x_grad or w_grad)
    if x_grad:
        zero = out.nodes[0].df(np.ones((1, 2)))
        assert zero.shape == [1, 3] and zero.dtype == x.dtype
        assert not np.any(np.array(zero))


def test_backward_uses_its_own_outputs_and_the_weights_at_call_time():
    layer = vmodel(None)
    x1 = QTensor(X3.reshape(1, 3))
    first = layer(x1)
    first_last = list(layer.last)
    layer(QTensor(np.array([[0.9, 0.1, -0.4]])))
    layer.params.data = _core.Tensor(np.array(W9, dtype=np.float32))
    g = np.array([[1.0, -2.0]])
    got = np.array(first.nodes[-1].df(g))
    want = np.array(get_grad(g, x1.data, layer.params.data, build_circult, layer.delta, layer.machine,
                             layer.n_qubits, first_last))
    np.testing.assert_array_equal(got, want)


def test_num_layers_below_three_fails_and_above_adds_nothing():
    with pytest.raises(IndexError):
        vmodel(None, num_layers=2)(QTensor(X3.reshape(1, 3)))
    layer = vmodel(None, num_layers=4)
    reference = vmodel(None)
    reference.params.data = _core.Tensor(np.array(layer.params.to_numpy()[:9]))
    x = QTensor(X3.reshape(1, 3))
    out = layer(x)
    np.testing.assert_allclose(out.to_numpy(), reference(x).to_numpy())
    grad = np.array(out.nodes[-1].df(np.array([[1.0, 0.5]])))
    np.testing.assert_array_equal(grad[9:], 0.0)


class ScriptedMachine:
    """Returns probabilities as a known function of the program's angles."""

    def __init__(self):
        self.runs = 0

    def prob_run_dict(self, prog, qubits, select_max):
        self.runs += 1
        angles = [r[2][0] for r in gate_rows(prog)]
        p = 0.5 + 0.1 * np.sin(np.dot(np.arange(1, 19), angles) / 18)
        return {"0": p, "1": 1 - p}


def scripted_probs(w, x):
    angles = np.array([a for a in (r[2][0] for r in expected_rows(x, w))])
    p = 0.5 + 0.1 * np.sin(np.dot(np.arange(1, 19), angles) / 18)
    return np.array([p, 1 - p])


def test_get_grad_one_sample_closed_form(machine):
    scripted = ScriptedMachine()
    delta = 1e-3
    w = W9.astype(np.float64)
    last = list(scripted_probs(w, X3))
    g = np.array([[0.7, -1.3]])
    got = np.array(get_grad(_core.Tensor(g), _core.Tensor(X3.reshape(1, 3)), _core.Tensor(w), build_circult,
                            delta, scripted, machine.qAlloc_many(1), last))
    want = np.zeros(9)
    for i in range(9):
        shifted = w.copy()
        shifted[i] += delta
        want[i] = np.sum(g[0] * (scripted_probs(shifted, X3) - last) / delta)
    np.testing.assert_allclose(got, want, rtol=1e-12)
    assert scripted.runs == 9


def make_case(batch=3):
    layer = vmodel(None)
    x = QTensor(np.random.default_rng(1).uniform(-1, 1, (batch, 3)))
    layer(x)
    return layer, x


def call_get_grad(layer, x, g, last=None):
    return np.array(get_grad(g, x.data, layer.params.data, build_circult, layer.delta, layer.machine,
                             layer.n_qubits, layer.last if last is None else last))


def test_get_grad_identical_samples_equal_one():
    layer = vmodel(None)
    one = QTensor(X3.reshape(1, 3))
    layer(one)
    single = call_get_grad(layer, one, np.array([[1.0, -0.5]]))
    many = QTensor(np.tile(X3, (4, 1)))
    layer(many)
    np.testing.assert_allclose(call_get_grad(layer, many, np.tile([[1.0, -0.5]], (4, 1))), single, rtol=1e-9)


def test_get_grad_zero_upstream_still_runs_everything():
    layer, x = make_case()
    before = layer.machine.run_count
    grad = call_get_grad(layer, x, np.zeros((3, 2)))
    assert grad.shape == (9,) and not grad.any()
    assert layer.machine.run_count - before == 27


def test_get_grad_reads_only_the_first_values_of_a_longer_last():
    layer, x = make_case()
    g = np.array([[1.0, 0.0], [0.5, 0.5], [0.0, -1.0]])
    np.testing.assert_array_equal(call_get_grad(layer, x, g, layer.last + [9.0, 9.0]), call_get_grad(layer, x, g))


def test_get_grad_array_and_tensor_upstream_agree_and_arguments_stay():
    layer, x = make_case()
    g = np.array([[1.0, 0.0], [0.5, 0.5], [0.0, -1.0]])
    params_before, x_before, last_before = layer.params.to_numpy(), x.to_numpy(), list(layer.last)
    native_g = _core.Tensor(g)
    from_tensor = get_grad(native_g, x.data, layer.params.data, build_circult, layer.delta, layer.machine,
                           layer.n_qubits, layer.last)
    assert from_tensor.dtype == 7 and from_tensor.shape == [9]
    np.testing.assert_array_equal(np.array(from_tensor), call_get_grad(layer, x, g))
    np.testing.assert_array_equal(layer.params.to_numpy(), params_before)
    np.testing.assert_array_equal(x.to_numpy(), x_before)
    np.testing.assert_array_equal(np.array(native_g), g)
    assert layer.last == last_before
    # The last RZ before the read-out only changes the phase.
    assert abs(np.array(from_tensor)[8]) < 1e-10


class EmptyBatch:
    shape = [0, 3]


def test_get_grad_of_an_empty_batch_is_zero_not_nan():
    grad = np.array(get_grad(np.zeros((0, 2)), EmptyBatch(), _core.Tensor(W9), build_circult, 1e-4, None, [None],
                             []))
    np.testing.assert_array_equal(grad, np.zeros(9))


def test_get_grad_matches_central_differences(default_float64):
    assert get_default_dtype() == 7
    layer = vmodel(None, q_delta=1e-7)
    x = QTensor(np.random.default_rng(5).uniform(-1, 1, (2, 3)))
    layer(x)
    g = np.array([[1.0, -0.5], [0.25, 2.0]])
    got = call_get_grad(layer, x, g)
    w = layer.params.to_numpy()
    h = 1e-6
    want = np.zeros(9)
    for i in range(9):
        plus, minus = w.copy(), w.copy()
        plus[i] += h
        minus[i] -= h
        probe = vmodel(None)
        probe.params.data = _core.Tensor(plus)
        up = probe(x).to_numpy()
        probe.params.data = _core.Tensor(minus)
        down = probe(x).to_numpy()
        want[i] = np.sum(g * (up - down) / (2 * h)) / 2
    np.testing.assert_allclose(got, want, atol=1e-4)


def test_builder_refuses_gpu_weights(gpu, machine):
    with pytest.raises(ValueError, match="toCPU"):
        build_circult(_core.Tensor(W9).GPU(gpu), X3, machine.qAlloc_many(1))


def test_vmodel_trains_towards_a_teacher(default_float64):
    adam = pytest.importorskip("zazezad.optim.adam")
    from zazezad.nn.loss import MeanSquaredError
    set_random_seed(5)
    np.random.seed(2)
    teacher = vmodel(None)
    teacher.params.data = _core.Tensor(np.random.default_rng(4).uniform(-2, 2, 9))
    x = QTensor(np.random.default_rng(8).uniform(-1, 1, (12, 3)))
    target = QTensor(teacher(x).to_numpy())
    student = vmodel(None)
    opt = adam.Adam(student.parameters(), lr=0.1)
    loss_fn = MeanSquaredError()
    losses = []
    for _ in range(20):
        opt.zero_grad()
        loss = loss_fn(target, student(x))
        loss.backward()
        opt.step()
        losses.append(loss.item())
    assert min(losses) < 0.5 * losses[0]
