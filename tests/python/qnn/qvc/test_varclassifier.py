import numpy as np
import pytest
import verazara as pm

from zazezad import _core
from zazezad.nn.loss import MeanSquaredError
from zazezad.nn.module import Module
from zazezad.tensor import QTensor, tensor
from zazezad.utils.utils import default_noise_config
from zazezad.qnn.qvc import varclassifier as vc
from zazezad.qnn.qvc.varclassifier import Qvc, _get_grad, build_circult, get_cnot, qvc_circuits_with_noise
from zazezad.utils.initializer import set_random_seed

from circuit_recording import gate_rows

W243 = np.linspace(-1.2, 1.3, 24).reshape(2, 4, 3)


@pytest.fixture
def machine():
    m = pm.CPUQVM()
    m.init_qvm()
    return m


def sample(*bits):
    return _core.Tensor(np.array([bits], dtype=np.float32))


def layer_rows(w, nq=4):
    rows = []
    for layer in w:
        for j, (a, b, c) in enumerate(layer):
            rows += [("RZ", (j,), (a,)), ("RY", (j,), (b,)), ("RZ", (j,), (c,))]
        rows += [("CNOT", (k, (k + 1) % nq), ()) for k in range(nq)]
    return rows


def assert_rows(got, want):
    assert [r[:2] for r in got] == [r[:2] for r in want]
    np.testing.assert_allclose([a for r in got for a in r[2]], [a for r in want for a in r[2]], rtol=1e-6)


def test_module_binds_its_names_in_order():
    names = [n for n in vars(vc) if not n.startswith("_") or n == "_get_grad"]
    own = [n for n in names if n in ("np", "pm", "tensor", "Parameter", "QTensor", "Module", "_core", "CoreTensor",
                                     "qvc_circuits_with_noise", "Qvc", "get_cnot", "build_circult", "_get_grad")]
    assert own == ["np", "pm", "tensor", "Parameter", "QTensor", "Module", "CoreTensor",
                   "qvc_circuits_with_noise", "Qvc", "get_cnot", "build_circult", "_get_grad"]
    assert vc.Measure is pm.Measure and vc.CoreTensor is _core.Tensor
    assert vc.__doc__ == "\nQVC Model\n"
    assert qvc_circuits_with_noise.__doc__ == "\n    add noisemodel\n    "
    assert _get_grad.__annotations__ == {"g": _core.Tensor, "x": _core.Tensor, "weights": _core.Tensor}


def test_circuit_of_the_worked_example(machine):
    q = machine.qAlloc_many(4)
    prog = build_circult(_core.Tensor(W243.astype(np.float32)), sample(1, 0, 1, 1), q)
    rows = gate_rows(prog)
    assert len(rows) == 36
    want = [("X", (0,), ()), ("X", (2,), ()), ("X", (3,), ())] + layer_rows(W243) + [("Z", (0,), ())]
    assert_rows(rows, want)
    assert not any(r[0] == "MEASURE" for r in rows)


def test_encoding_comes_first_even_when_empty(machine):
    q = machine.qAlloc_many(4)
    top = build_circult(_core.Tensor(W243.astype(np.float32)), sample(0, 0, 0, 0), q).children()[0]
    encoding = top.children()[0]
    assert isinstance(encoding, pm.GateCircuit) and encoding.children() == []


@pytest.mark.parametrize("features, xs", [
    ((2, 0.5, -1, 1.0), [3]), ((1, 1, 0, 0, 1, 1), [0, 1])])
def test_only_exact_ones_of_the_first_features_set_x(machine, features, xs):
    q = machine.qAlloc_many(4)
    rows = gate_rows(build_circult(_core.Tensor(W243.astype(np.float32)), sample(*features), q))
    assert [r[1][0] for r in rows if r[0] == "X"] == xs


def test_fewer_rows_than_qubits_keep_the_full_ring(machine):
    q = machine.qAlloc_many(4)
    rows = gate_rows(build_circult(_core.Tensor(W243[:, :3].astype(np.float32)), sample(0, 0, 0, 0), q))
    assert all(r[1] != (3,) for r in rows if r[0] in ("RZ", "RY"))
    assert sum(r[0] == "CNOT" for r in rows) == 8


def test_more_rows_than_qubits_and_flat_samples_fail(machine):
    q = machine.qAlloc_many(4)
    with pytest.raises(IndexError):
        build_circult(_core.Tensor(np.zeros((2, 5, 3), np.float32)), sample(0, 0, 0, 0), q)
    with pytest.raises(IndexError):
        build_circult(_core.Tensor(W243.astype(np.float32)), _core.Tensor(np.zeros(4, np.float32)), q)


def test_get_cnot_rings(machine):
    q = machine.qAlloc_many(2)
    assert gate_rows(get_cnot(q)) == [("CNOT", (0, 1), ()), ("CNOT", (1, 0), ())]
    one = get_cnot(q[:1])
    assert gate_rows(one) == [("CNOT", (0, 0), ())]
    prog = pm.QProg()
    prog.insert(one)
    with pytest.raises(Exception, match="one qubit"):
        machine.prob_run_dict(prog, q, -1)
    with pytest.raises(IndexError):
        get_cnot([])


def test_keyword_call_equals_positional(machine):
    q = machine.qAlloc_many(4)
    w = _core.Tensor(W243.astype(np.float32))
    assert gate_rows(build_circult(weights=w, xx=sample(1, 0, 0, 1), nqubits=q)) == \
        gate_rows(build_circult(w, sample(1, 0, 0, 1), q))


def test_builder_refuses_gpu_weights(machine, gpu):
    q = machine.qAlloc_many(4)
    with pytest.raises(ValueError, match="toCPU"):
        build_circult(_core.Tensor(W243.astype(np.float32)).GPU(gpu), sample(0, 0, 0, 0), q)


PATTERNS = np.array([[[(i >> b) & 1 for b in range(4)]] for i in range(16)], dtype=np.float32)


def test_new_layer_defaults():
    layer = Qvc([2, 4, 3])
    assert layer.delta == 0.01 and len(layer.n_qubits) == 4 and layer.last == []
    assert layer.bias.shape == [1] and layer.weights.shape == [2, 4, 3]
    assert Qvc([2, 4, 3], q_delta=1).delta == 1 and type(Qvc([2, 4, 3], q_delta=1).delta) is int


def test_forward_rows_and_last_keep_one_list():
    layer = Qvc([2, 4, 3])
    kept = layer.last
    one = layer(QTensor(PATTERNS[:1]))
    assert one.shape == [1, 2]
    np.testing.assert_allclose(kept, one.to_numpy()[0])
    out = layer(QTensor(PATTERNS[3:6]))
    assert layer.last is kept
    np.testing.assert_allclose(kept, out.to_numpy().reshape(-1))
    np.testing.assert_allclose(out.to_numpy().sum(axis=1), 1.0)


def test_output_requires_grad_through_the_weights_alone():
    layer = Qvc([2, 4, 3])
    out = layer(QTensor(PATTERNS[:2]))
    assert out.requires_grad
    assert [n.tensor for n in out.nodes] == [layer.weights]
    layer.weights.requires_grad = False
    frozen = layer(QTensor(PATTERNS[:2]))
    assert frozen.nodes == [] and not frozen.requires_grad


def test_loss_class_and_tensor_functions_give_the_same_gradient():
    layer = Qvc([2, 4, 3])
    x = QTensor(PATTERNS[:3])
    target = QTensor(np.array([[1, 0], [0, 1], [1, 0]], dtype=np.float64))
    MeanSquaredError()(target, layer(x)).backward()
    via_loss = layer.weights.grad.to_numpy()
    layer.weights.grad = None
    diff = layer(x) - target
    tensor.sums(diff * diff).backward()
    via_tensor = layer.weights.grad.to_numpy()
    assert np.any(via_loss) and via_loss.shape == (2, 4, 3)
    np.testing.assert_allclose(via_loss * 6, via_tensor, rtol=1e-4, atol=1e-6)


def test_bias_is_untouched_by_forward_and_backward():
    layer = Qvc([2, 4, 3])
    x = QTensor(PATTERNS[:2])
    out = layer(x).to_numpy()
    layer.bias.data = _core.Tensor(np.array([7.0], np.float32))
    np.testing.assert_array_equal(layer(x).to_numpy(), out)
    assert all(n.tensor is not layer.bias for n in layer(x).nodes)


def test_backward_uses_its_own_forward_outputs():
    layer = Qvc([2, 4, 3])
    x1 = QTensor(PATTERNS[:1])
    first = layer(x1)
    first_last = list(layer.last)
    layer(QTensor(PATTERNS[9:10]))
    g = np.array([[1.0, -1.0]])
    got = np.array(first.nodes[0].df(g))
    want = np.array(_get_grad(g, x1.data, layer.weights.data, build_circult, layer.delta, layer.machine,
                              layer.n_qubits, first_last))
    np.testing.assert_array_equal(got, want)


def grad_of(layer, x, g, last=None):
    return np.array(_get_grad(g, x.data, layer.weights.data, build_circult, layer.delta, layer.machine,
                              layer.n_qubits, layer.last if last is None else last))


def test_gradient_layout_and_zero_entries():
    layer = Qvc([2, 4, 3])
    x = QTensor(PATTERNS[5:6])
    layer(x)
    grad = grad_of(layer, x, np.array([[1.0, -1.0]]))
    assert grad.shape == (2, 4, 3) and grad.dtype == np.float32
    # RZ on a basis state and RZ right before the ring and the Z read-out change no probability of qubit 0.
    assert np.all(np.abs(grad[0, :, 0]) < 1e-10) and np.all(np.abs(grad[1, :, 2]) < 1e-10)


def test_gradient_one_sample_closed_form_by_element():
    layer = Qvc([1, 4, 3], q_delta=0.05)
    x = QTensor(PATTERNS[6:7])
    layer(x)
    g = np.array([[0.3, 1.7]])
    grad = grad_of(layer, x, g)
    w = layer.weights.to_numpy()
    probe = Qvc([1, 4, 3])
    index = (0, 2, 1)
    shifted = w.copy()
    shifted[index] += np.float32(0.05)
    probe.weights.data = _core.Tensor(shifted)
    p = probe(x).to_numpy()[0]
    want = np.sum(g[0] * (p - np.array(layer.last)) / 0.05)
    np.testing.assert_allclose(grad[index], want, rtol=1e-4)


def test_gradient_zero_upstream_longer_last_and_unchanged_arguments():
    layer = Qvc([2, 4, 3])
    x = QTensor(PATTERNS[1:3])
    layer(x)
    before = (layer.weights.to_numpy(), x.to_numpy(), list(layer.last))
    assert not grad_of(layer, x, np.zeros((2, 2))).any()
    g = np.array([[1.0, 0.0], [0.0, 1.0]])
    np.testing.assert_array_equal(grad_of(layer, x, g, layer.last + [5.0]), grad_of(layer, x, g))
    np.testing.assert_array_equal(layer.weights.to_numpy(), before[0])
    np.testing.assert_array_equal(x.to_numpy(), before[1])
    assert layer.last == before[2]


class EmptyBatch:
    shape = [0, 1, 4]


def test_gradient_of_an_empty_batch_is_zero():
    got = np.array(_get_grad(np.zeros((0, 2)), EmptyBatch(), _core.Tensor(W243.astype(np.float32)), build_circult,
                             0.01, None, [None], []))
    np.testing.assert_array_equal(got, np.zeros((2, 4, 3)))


def test_gradient_matches_central_differences(default_float64):
    layer = Qvc([2, 4, 3], q_delta=1e-6)
    x = QTensor(PATTERNS[[3, 12]])
    layer(x)
    g = np.array([[1.0, -1.0], [0.5, 0.25]])
    got = grad_of(layer, x, g)
    assert got.dtype == np.float64
    w = layer.weights.to_numpy()
    probe = Qvc([2, 4, 3])
    h = 1e-5
    want = np.zeros_like(w)
    for index in np.ndindex(w.shape):
        plus, minus = w.copy(), w.copy()
        plus[index] += h
        minus[index] -= h
        probe.weights.data = _core.Tensor(plus)
        up = probe(x).to_numpy()
        probe.weights.data = _core.Tensor(minus)
        want[index] = np.sum(g * (up - probe(x).to_numpy()) / (2 * h)) / 2
    np.testing.assert_allclose(got, want, atol=1e-2)


def noisy_setup(n=4, noisy=False):
    m = pm.NoiseQVM() if noisy else pm.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(n)
    c = m.cAlloc_many(1)
    return m, q, c


def test_noisy_run_program_and_frequencies(monkeypatch):
    m, q, c = noisy_setup()
    m.set_shot_seed(11)
    flat = W243.reshape(-1).copy()
    seen = []
    real_run = m.run_with_configuration

    def recording_run(prog, cbits, shots):
        seen.append((gate_rows(prog), shots))
        return real_run(prog, cbits, shots)

    monkeypatch.setattr(m, "run_with_configuration", recording_run)
    freq = qvc_circuits_with_noise([1, 0, 1, 1], flat, q, c, m)
    rows, shots = seen[0]
    assert shots == 1000
    assert_rows(rows, [("X", (0,), ()), ("X", (2,), ()), ("X", (3,), ())] + layer_rows(W243) +
                [("Z", (0,), ()), ("MEASURE", (0,), ())])
    assert freq.dtype == np.float64 and freq.sum() == pytest.approx(1.0)
    np.testing.assert_allclose(freq * 1000, np.round(freq * 1000))
    np.testing.assert_array_equal(flat, W243.reshape(-1))

    layer = Qvc([2, 4, 3])
    layer.weights.data = _core.Tensor(W243.astype(np.float32))
    exact = layer(QTensor(np.array([[[1, 0, 1, 1]]], np.float32))).to_numpy()[0]
    np.testing.assert_allclose(freq, exact, atol=0.05)


def test_noisy_run_on_three_qubits_ignores_the_fourth_rows():
    m, q, c = noisy_setup(3)
    m.set_shot_seed(3)
    flat = np.arange(24, dtype=np.float64) / 10
    base = qvc_circuits_with_noise([0, 1, 0], flat, q, c, m)
    m.set_shot_seed(3)
    changed = flat.copy()
    changed[[9, 10, 11, 21, 22, 23]] = 99.0
    np.testing.assert_array_equal(qvc_circuits_with_noise([0, 1, 0], changed, q, c, m), base)
    with pytest.raises(ValueError):
        qvc_circuits_with_noise([0, 1, 0], flat[:23], q, c, m)


@pytest.mark.parametrize("n, clist_empty", [(5, False), (0, False), (4, True)])
def test_noisy_run_refusals(n, clist_empty):
    m, q, c = noisy_setup(n)
    with pytest.raises(IndexError):
        qvc_circuits_with_noise([0] * 5, W243.reshape(-1), q, [] if clist_empty else c, m)


def test_noisy_run_on_a_noise_machine_matches_its_exact_probabilities():
    m, q, c = noisy_setup(noisy=True)
    default_noise_config(m, q)
    m.set_shot_seed(5)
    flat = W243.reshape(-1)
    freq = qvc_circuits_with_noise([0, 1, 1, 0], flat, q, c, m)
    prog = pm.QProg()
    for gate in ([pm.X(q[1]), pm.X(q[2])]):
        prog.insert(gate)
    for layer in W243:
        for j, (a, b, cc) in enumerate(layer):
            prog.insert(pm.RZ(q[j], a)).insert(pm.RY(q[j], b)).insert(pm.RZ(q[j], cc))
        for k in range(4):
            prog.insert(pm.CNOT(q[k], q[(k + 1) % 4]))
    prog.insert(pm.Z(q[0]))
    exact = list(m.prob_run_dict(prog, q[0], -1).values())
    np.testing.assert_allclose(freq, exact, atol=0.05)


class Teacher(Module):
    def __init__(self):
        super().__init__()
        self.qvc = Qvc([2, 4, 3])

    def forward(self, x):
        return self.qvc(x)


def test_qvc_trains_with_adam():
    adam = pytest.importorskip("zazezad.optim.adam")
    set_random_seed(1)
    np.random.seed(0)
    teacher = Qvc([2, 4, 3])
    teacher.weights.data = _core.Tensor(np.random.default_rng(7).uniform(-2, 2, (2, 4, 3)).astype(np.float32))
    x = QTensor(PATTERNS)
    target = QTensor(teacher(x).to_numpy())
    model = Teacher()
    bias = model.qvc.bias.to_numpy()
    opt = adam.Adam(model.parameters(), lr=0.1)
    losses = []
    for _ in range(20):
        opt.zero_grad()
        diff = model(x) - target
        loss = tensor.sums(diff * diff)
        loss.backward()
        opt.step()
        losses.append(loss.item())
    assert min(losses) < 0.5 * losses[0]
    np.testing.assert_array_equal(model.qvc.bias.to_numpy(), bias)
