"""The simulator's gates, gate matrices and read-outs take their one-pass engine operation
outside export: a plain forward and backward never runs an op-sequence form, an engine
refusal reaches the caller instead of turning into the sequence, and inputs the engine
operation does not take run the sequence by decision."""
import sys

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.gate_matrices import double_mat_dict, mat_dict
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import Z_DTYPE
from zazezad.tensor import QTensor, _op, tensor

DEVICES = [0, 1000]
BATCH = 2


class Precision:
    """A machine's precision: its state dtype (None for SimMachine's default), the real
    dtype of its angles and probabilities, and the gate table of its matrices."""

    def __init__(self, state, real, table):
        self.state, self.real, self.table = state, real, table

    @property
    def observable(self):
        return self.state or kcomplex64


PRECISIONS = {
    "complex64, the default": Precision(None, kfloat32, mat_dict),
    "complex128": Precision(kcomplex128, kfloat64, double_mat_dict),
}


@pytest.fixture
def fused_runs(monkeypatch):
    """The names of the fused operations that took the engine and the sequence, in order,
    over every package module that calls the helper."""
    runs = {"engine": [], "sequence": []}
    helper = _op.fused

    def counting(opname, applies, engine, sequence):
        def counted(kind, run):
            runs[kind].append(opname)
            return run()
        return helper(opname, applies, lambda: counted("engine", engine), lambda: counted("sequence", sequence))
    for name, module in list(sys.modules.items()):
        if name.startswith("zazezad.") and module is not _op and vars(module).get("fused") is helper:
            monkeypatch.setattr(module, "fused", counting)
    return runs


def machine(device, precision=PRECISIONS["complex128"], wires=3, batch=BATCH):
    m = SimMachine(wires) if precision.state is None else SimMachine(wires, dtype=precision.state)
    if device:
        m.toGPU(device)
    m.reset_states(batch)
    return m


def angles(values, device, precision=PRECISIONS["complex128"]):
    return QTensor(np.asarray(values, dtype=np.float64), dtype=precision.real, device=device, requires_grad=True)


def on(module, device):
    if device:
        module.toGPU(device)
    return module


def gates_then_probabilities(device, p):
    m = machine(device, p)
    leaves = [angles([[0.3], [-0.7]], device, p), angles([0.9], device, p), angles([0.4, -1.1, 0.6], device, p)]
    gc.hadamard(m, 0)
    gc.rx(m, 1, leaves[0])  # one matrix per sample
    gc.cnot(m, [0, 1])
    gc.rxx(m, [1, 2], leaves[1])
    gc.u3(m, 2, leaves[2])
    gc.toffoli(m, [2, 0, 1])
    gc.swap(m, [2, 0])
    probabilities = ro.probs(m.states, 3, [2, 0])
    marginal = ro.marginal_prob(ro.probs(m.states, 3, None), 3, [1])
    return tensor.sums(probabilities * probabilities) + tensor.sums(marginal * marginal), leaves


def templates_then_expectations(device, p):
    m = machine(device, p)
    x = angles([[0.3, -1.1, 0.7], [1.4, 0.2, -0.5]], device, p)
    gc.VQC_AngleEmbedding(x, [0, 1, 2], m, "Y")
    ansatz = on(gc.VQC_HardwareEfficientAnsatz(3, ["rx", "RY"], "cz", "all", depth=2, dtype=p.observable), device)
    strongly = on(gc.VQC_StronglyEntanglingTemplate(1, 3, dtype=p.observable), device)
    ansatz(q_machine=m)
    strongly(q_machine=m)
    z = ro.expval(m, [0, 2], [gc.PauliZ(dtype=p.observable), gc.PauliX(dtype=p.observable)])
    pauli_sum = ro.MeasureAll({"Z0": 0.5, "X2": -1.5})(q_machine=m)
    return tensor.sums(z) + tensor.sums(pauli_sum), [x] + list(ansatz.parameters()) + list(strongly.parameters())


def gates_then_density_matrices(device, p):
    m = machine(device, p, wires=4)
    leaves = [angles([0.8, -0.4], device, p)]
    for w in range(4):
        gc.hadamard(m, w)
    gc.ry(m, 3, leaves[0][0:1])
    gc.cz(m, [3, 1])
    gc.rzz(m, [0, 2], leaves[0][1:2])
    rho = ro.VQC_DensityMatrixFromQstate(m.states, [3, 1])
    purity = ro.VQC_Purity(m.states, [0, 2], 4)
    return tensor.sums(tensor.real(rho * rho)) + tensor.sums(purity), leaves


MODELS = {
    "gates of one to three wires, probabilities": (gates_then_probabilities, {
        "apply_unitary_bmm", "rx_matrix", "rxx_matrix", "u3_matrix", "probs", "marginal_prob"}),
    "templates, expectations": (templates_then_expectations, {"apply_unitary_bmm", "ry_matrix", "expval"}),
    "density matrices": (gates_then_density_matrices, {"apply_unitary_bmm", "rzz_matrix", "density_matrix"}),
}


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("precision", sorted(PRECISIONS))
@pytest.mark.parametrize("name", sorted(MODELS))
def test_forward_and_backward_run_no_op_sequence(name, precision, device, fused_runs):
    model, expected = MODELS[name]
    loss, leaves = model(device, PRECISIONS[precision])
    loss.backward()
    assert fused_runs["sequence"] == []
    assert expected <= set(fused_runs["engine"])
    assert all(leaf.grad is not None for leaf in leaves)


# Every argument form of every engine operation, each form alone: (the machine's wires,
# the engine operation's name, the call on a machine of distinct amplitudes whose
# angles need a gradient, returning the tensor read), and optionally how the machine
# differs: its batch, or angles outside the graph (a forward without gradients).
def _per_sample(p, device, k=1, batch=BATCH):
    return angles(np.linspace(-1.2, 0.9, batch * k).reshape(batch, k), device, p)


ONE_SAMPLE = {"batch": 1}
NO_GRAPH = {"graph": False}


def _four_wire_unitary(p, device):
    """A 16 x 16 unitary that mixes all four wires, in the machine's dtype."""
    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    u = np.kron(np.kron(h, np.diag([1, 1j])), np.kron(h, h)) @ np.diag(np.exp(0.1j * np.arange(16)))
    return QTensor(u, dtype=p.observable, device=device)


FORMS = {
    "gate, shared constant matrix": (3, "apply_unitary_bmm", lambda m, p, d: gc.hadamard(m, 1)),
    "gate, shared matrix, NumPy wires": (3, "apply_unitary_bmm",
                                         lambda m, p, d: gc.cnot(m, [np.int64(2), np.int32(0)])),
    "gate of three wires": (3, "apply_unitary_bmm", lambda m, p, d: gc.toffoli(m, [2, 0, 1])),
    "gate of a machine of one wire": (1, "apply_unitary_bmm", lambda m, p, d: gc.hadamard(m, 0)),
    "gate of a machine of one sample": (3, "apply_unitary_bmm", lambda m, p, d: gc.cnot(m, [2, 1]), ONE_SAMPLE),
    "gate outside the graph": (3, "apply_unitary_bmm", lambda m, p, d: gc.hadamard(m, 2), NO_GRAPH),
    "gate, shared matrix of [1] angles": (3, "rx_matrix", lambda m, p, d: gc.rx(m, 2, angles([0.7], d, p))),
    "gate, one matrix per sample": (3, "rx_matrix", lambda m, p, d: gc.rx(m, 0, _per_sample(p, d))),
    "two-wire gate, one matrix per sample": (3, "rzz_matrix", lambda m, p, d: gc.rzz(m, [2, 0], _per_sample(p, d))),
    "gate of three angles, [3]": (3, "u3_matrix", lambda m, p, d: gc.u3(m, 1, angles([0.4, -1.1, 0.6], d, p))),
    "gate of three angles, one row per sample": (3, "u3_matrix",
                                                 lambda m, p, d: gc.u3(m, 1, _per_sample(p, d, k=3))),
    "gate object of its own angle": (3, "ryy_matrix", lambda m, p, d: on(
        gc.RYY(has_params=True, trainable=True, wires=[0, 1], dtype=p.observable), d)(q_machine=m)),
    "apply_unitary_bmm, shared matrix": (3, "apply_unitary_bmm", lambda m, p, d: gc.apply_unitary_bmm(
        m.states, p.table["swap"].to_device(d), [1, 2])),
    "apply_unitary_bmm, one matrix per sample": (3, "apply_unitary_bmm", lambda m, p, d: gc.apply_unitary_bmm(
        m.states, gc.ry_matrix(_per_sample(p, d)), [1])),
    "apply_unitary_bmm, a matrix of [k] angles": (3, "rzx_matrix", lambda m, p, d: gc.apply_unitary_bmm(
        m.states, gc.rzx_matrix(angles([0.3], d, p)), [0, 2])),
    "apply_unitary_bmm of four wires": (5, "apply_unitary_bmm", lambda m, p, d: gc.apply_unitary_bmm(
        m.states, _four_wire_unitary(p, d), [4, 0, 2, 1])),
    "probs of a wire": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, 1)),
    "probs of a list": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, [2, 0])),
    "probs of NumPy wires": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, np.array([1, 2]))),
    "probs of every wire": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, None)),
    "probs of one unbatched state": (3, "probs", lambda m, p, d: ro.probs(m.states[0], 3, [0, 1])),
    "probs of flat rows": (3, "probs", lambda m, p, d: ro.probs(tensor.reshape(m.states, [BATCH, 8]), 3, [2])),
    "probs of a machine of one sample": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, [1, 2]), ONE_SAMPLE),
    "probs outside the graph": (3, "probs", lambda m, p, d: ro.probs(m.states, 3, [0, 2]), NO_GRAPH),
    "Probability": (3, "probs", lambda m, p, d: ro.Probability([1, 0])(q_machine=m)),
    "marginal_prob of rows": (3, "marginal_prob", lambda m, p, d: ro.marginal_prob(
        tensor.reshape(tensor.abs(m.states) ** 2, [BATCH, 8]), 3, [1, 0])),
    "marginal_prob of one row": (3, "marginal_prob", lambda m, p, d: ro.marginal_prob(
        tensor.reshape(tensor.abs(m.states[1]) ** 2, [8]), 3, [2])),
    "marginal_prob of every wire listed": (3, "marginal_prob", lambda m, p, d: ro.marginal_prob(
        tensor.reshape(tensor.abs(m.states) ** 2, [BATCH, 8]), 3, [2, 0, 1])),
    "marginal_prob of rows of one sample": (3, "marginal_prob", lambda m, p, d: ro.marginal_prob(
        tensor.reshape(tensor.abs(m.states) ** 2, [1, 8]), 3, [0, 2]), ONE_SAMPLE),
    "marginal_prob outside the graph": (3, "marginal_prob", lambda m, p, d: ro.marginal_prob(
        tensor.reshape(tensor.abs(m.states) ** 2, [BATCH, 8]), 3, [1]), NO_GRAPH),
    "expval of a wire": (3, "expval", lambda m, p, d: ro.expval(m, 1, gc.PauliZ(dtype=p.observable))),
    "expval of a list": (3, "expval", lambda m, p, d: ro.expval(
        m, [0, 2], [gc.PauliX(dtype=p.observable), gc.PauliY(dtype=p.observable)])),
    "expval of a machine of one sample": (3, "expval", lambda m, p, d: ro.expval(
        m, [2, 1], [gc.PauliZ(dtype=p.observable), gc.PauliY(dtype=p.observable)]), ONE_SAMPLE),
    "expval outside the graph": (3, "expval", lambda m, p, d: ro.expval(m, 0, gc.PauliX(dtype=p.observable)),
                                 NO_GRAPH),
    "expval of a Hadamard observable": (3, "expval", lambda m, p, d: ro.expval(m, 2, gc.Hadamard(dtype=p.observable))),
    "MeasureAll of a Pauli sum": (3, "expval", lambda m, p, d: ro.MeasureAll({"Z0": 0.5, "X2": -1.5})(q_machine=m)),
    "MeasureAll of an observable class": (3, "expval", lambda m, p, d: ro.MeasureAll(gc.PauliZ)(q_machine=m)),
    "VQC_VarMeasure": (3, "probs", lambda m, p, d: ro.VQC_VarMeasure(m, gc.PauliY(wires=2, dtype=p.observable))),
    "density matrices of a list": (3, "density_matrix", lambda m, p, d: ro.VQC_DensityMatrixFromQstate(
        m.states, [2, 0])),
    "density matrices of a machine": (3, "density_matrix", lambda m, p, d: ro.VQC_DensityMatrix(m, [1])),
    "density matrices of six kept wires": (7, "density_matrix", lambda m, p, d: ro.VQC_DensityMatrixFromQstate(
        m.states, [6, 0, 1, 2, 4, 5])),
    "density matrices of a machine of one sample": (3, "density_matrix", lambda m, p, d: ro.VQC_DensityMatrix(
        m, [2, 1]), ONE_SAMPLE),
    "density matrices outside the graph": (3, "density_matrix", lambda m, p, d: ro.VQC_DensityMatrixFromQstate(
        m.states, [0]), NO_GRAPH),
    "VQC_Purity": (3, "density_matrix", lambda m, p, d: ro.VQC_Purity(m.states, [0, 2], 3)),
}


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("precision", sorted(PRECISIONS))
@pytest.mark.parametrize("form", sorted(FORMS))
def test_every_argument_form_takes_the_engine(form, precision, device, fused_runs):
    """Any condition of a fused operation narrowed (a precision, a matrix or angle form,
    a kind of wire list, a batch of one, a forward outside the graph left out) turns one
    of these into the sequence."""
    wires, engine_op, call, *differs = FORMS[form]
    setup = {"batch": BATCH, "graph": True, **(differs[0] if differs else {})}
    p = PRECISIONS[precision]
    m = machine(device, p, wires, setup["batch"])
    leaf = _per_sample(p, device, batch=setup["batch"])
    for w in range(wires):
        gc.ry(m, w, leaf * (w + 1) if setup["graph"] else (leaf * (w + 1)).detach())
    del fused_runs["engine"][:]
    out = call(m, p, device)
    if out is None:  # a gate: the machine's new states
        out = m.states
    assert fused_runs["sequence"] == [] and engine_op in fused_runs["engine"]
    if not setup["graph"]:
        assert not out.requires_grad and out.nodes == []
        return
    real = tensor.real(out) if out.dtype in (kcomplex64, kcomplex128) else out
    tensor.sums(real * real).backward()
    assert fused_runs["sequence"] == [] and leaf.grad is not None


def hadamard_on(m):
    gc.hadamard(m, 1)


def unitary_on(m):
    gc.apply_unitary_bmm(m.states, double_mat_dict["hadamard"].to_device(m.states.device), [2])


def rx_on(m):
    gc.rx(m, 0, QTensor([0.5], dtype=kfloat64, device=m.states.device))


def probs_of(m):
    ro.probs(m.states, 3, [0, 2])


def expval_of(m):
    ro.expval(m, [1], [gc.PauliZ(dtype=Z_DTYPE)])


def density_matrix_of(m):
    ro.VQC_DensityMatrix(m, [0, 2])


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("engine_op, call", [
    ("apply_gate", hadamard_on),
    ("apply_gate", unitary_on),
    ("angle_gate_matrices", rx_on),
    ("wire_probabilities", probs_of),
    ("wire_expectations", expval_of),
    ("reduced_density_matrices", density_matrix_of),
])
def test_an_engine_refusal_reaches_the_caller(engine_op, call, device, monkeypatch):
    def refuse(*args):
        raise RuntimeError("Kelto runtimeError: refused")
    m = machine(device)
    monkeypatch.setattr(_core.kelto, engine_op, refuse)
    with pytest.raises(RuntimeError, match="refused"):
        call(m)


def prepared(dtype=kcomplex128):
    """A machine of three wires in a state of distinct amplitudes, batch 1."""
    amplitudes = np.exp(1j * np.arange(8)) * np.arange(1, 9)
    m = SimMachine(3, dtype=dtype)
    m.set_states(QTensor((amplitudes / np.linalg.norm(amplitudes)).reshape([1, 2, 2, 2]), dtype=dtype))
    return m


def matrix_of_another_dtype():
    return gc.apply_unitary_bmm(prepared(dtype=kcomplex64).states, double_mat_dict["paulix"], [0])


def matrix_of_the_state_dtype():
    return gc.apply_unitary_bmm(prepared(dtype=kcomplex64).states.astype(kcomplex128), double_mat_dict["paulix"], [0])


def real_state():
    state = QTensor(np.arange(8, dtype=np.float64).reshape([1, 2, 2, 2]), dtype=kfloat64)
    return gc.apply_unitary_bmm(state, QTensor([[0.0, 1.0], [1.0, 0.0]], dtype=kfloat64), [1])


def complex_state():
    state = QTensor(np.arange(8).reshape([1, 2, 2, 2]), dtype=kcomplex128)
    return tensor.real(gc.apply_unitary_bmm(state, mat_dict["paulix"].astype(kcomplex128), [1]))


@pytest.mark.parametrize("outside, inside", [
    (matrix_of_another_dtype, matrix_of_the_state_dtype),
    (real_state, complex_state),
])
def test_inputs_the_engine_op_does_not_take_run_the_sequence(outside, inside, fused_runs):
    """Decided by the inputs, not by an engine error: what the permutes compute."""
    got = outside()
    assert "apply_unitary_bmm" in fused_runs["sequence"] and "apply_unitary_bmm" not in fused_runs["engine"]
    np.testing.assert_allclose(got.to_numpy().reshape(-1), inside().to_numpy().reshape(-1), atol=1e-6)


def test_a_matrix_of_more_axes_fails_in_the_sequence(fused_runs):
    with pytest.raises(ValueError, match=r"^matmul\(\) needs equal leading axes: \[1, 1, 2, 2\] @ \[1, 2, 4\]"):
        gc.rx(prepared(), 2, QTensor(np.full([1, 1, 1, 1], 0.5), dtype=kfloat64))
    assert "apply_unitary_bmm" in fused_runs["sequence"] and "apply_unitary_bmm" not in fused_runs["engine"]
