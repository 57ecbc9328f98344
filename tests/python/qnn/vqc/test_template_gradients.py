"""Losses read out after the simulator's templates differentiate into the templates' angles
and the encoded features as central differences do; a small model trains end to end."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64
from zazezad.nn import Module
from zazezad.optim.adam import Adam
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import Z_DTYPE
from zazezad.tensor import QTensor, tensor

FEATURES = np.array([[0.3, -1.1, 0.7], [1.4, 0.2, -0.5]])
WEIGHTS = np.array([[0.8, -0.3, 0.5], [-0.6, 1.0, 0.2]])


def seeded(params, seed):
    """Distinct start angles from a NumPy generator (the engine's seed would make them all equal)."""
    rng = np.random.default_rng(seed)
    for p in params:
        p._copy_c_data_from(QTensor(rng.uniform(0, 2 * np.pi, p.shape), dtype=p.dtype))
    return params


def leaf(values):
    return QTensor(np.asarray(values, dtype=np.float64), dtype=kfloat64, requires_grad=True)


def readout(machine):
    z = ro.expval(machine, [0, 1, 2], [gc.PauliZ(dtype=Z_DTYPE) for _ in range(3)])
    return tensor.sums(z * QTensor(WEIGHTS, dtype=kfloat64))


def machine(wires=3):
    m = SimMachine(wires, dtype=kcomplex128)
    m.reset_states(2)
    return m


def after_angle_embedding(circuit, wires=3):
    """x written as RY angles, then ``circuit`` on the machine."""
    def run(x):
        m = machine(wires)
        gc.VQC_AngleEmbedding(x, [0, 1, 2], m, "Y")
        circuit(m)
        return readout(m)
    return run


def template_case(template, wires=3):
    return after_angle_embedding(lambda m: template(q_machine=m), wires), template.parameters()


def free_angles_case(values, circuit, wires=3):
    angles = leaf(values)
    return after_angle_embedding(lambda m: circuit(angles, m), wires), [angles]


def quantum_embedding_case():
    embedding = gc.VQC_QuantumEmbedding(1, 3, 1, 1, dtype=Z_DTYPE)

    def run(x):
        m = machine()
        embedding(x, m)
        return readout(m)
    return run, embedding.parameters()


def iqp_case():
    def run(x):
        m = machine()
        gc.VQC_IQPEmbedding(x, m, rep=2)
        return readout(m)
    return run, []


def amplitude_case():
    def run(x):
        m = SimMachine(3, dtype=kcomplex128)
        # Three features padded to eight amplitudes, shifted off a zero norm.
        gc.VQC_AmplitudeEmbedding(x + 0.25, m)
        gc.VQC_BasicEntanglerTemplate(1, 3, "ry", initial=0.4, dtype=Z_DTYPE)(q_machine=m)
        return readout(m)
    return run, []


CASES = {
    "hardware-efficient ansatz": lambda: template_case(
        gc.VQC_HardwareEfficientAnsatz(3, ["rx", "RY"], "cz", "all", depth=2, dtype=Z_DTYPE)),
    "basic entangler": lambda: template_case(gc.VQC_BasicEntanglerTemplate(2, 3, "rx", dtype=Z_DTYPE)),
    "strongly entangling": lambda: template_case(gc.VQC_StronglyEntanglingTemplate(2, 3, dtype=Z_DTYPE)),
    "quantum embedding": quantum_embedding_case,
    "iqp embedding": iqp_case,
    "amplitude embedding": amplitude_case,
    "rotation circuits": lambda: free_angles_case(
        [0.4, -1.2, 2.1, 0.9, 0.3, -0.8],
        lambda a, m: (gc.VQC_RotCircuit(m, 1, a[0:3]), gc.VQC_CRotCircuit(a[3:6], 1, 2, m))),
    "single excitation": lambda: free_angles_case(
        [0.7], lambda a, m: gc.VQC_FermionicSingleExcitation(a, [0, 1, 2], m)),
    "double excitation": lambda: free_angles_case(
        [1.1], lambda a, m: gc.VQC_FermionicDoubleExcitation(a, [0, 1], [2, 3], m), wires=4),
    "uccsd": lambda: free_angles_case(
        [0.5, -0.9], lambda a, m: gc.VQC_UCCSD(a, [0, 1, 2, 3], [[1, 2, 3]], [[[0, 1], [2, 3]]],
                                               QTensor([1, 1, 0, 0]), m), wires=4),
    "pooling": lambda: free_angles_case(
        [0.6, -0.4, 1.3], lambda a, m: gc.VQC_QuantumPoolingCircuit([0], [2], a, m)),
}


def central_differences(run, tensors, point, h=1e-6):
    """d run(point) / d every element of ``tensors``, each changed in place and restored."""
    out = []
    for t in tensors:
        base = t.to_numpy().astype(np.float64)
        grad = np.zeros_like(base)
        for k in range(base.size):
            step = np.zeros_like(base)
            step.reshape(-1)[k] = h
            values = []
            for sign in (1, -1):
                t._copy_c_data_from(QTensor(base + sign * step, dtype=kfloat64))
                values.append(run(point).item())
            t._copy_c_data_from(QTensor(base, dtype=kfloat64))
            grad.reshape(-1)[k] = (values[0] - values[1]) / (2 * h)
        out.append(grad)
    return out


@pytest.mark.parametrize("name", list(CASES))
def test_gradients_match_central_differences(name):
    run, angles = CASES[name]()
    seeded(angles, 7)
    x = leaf(FEATURES)
    run(x).backward()
    analytic = [t.grad.to_numpy() for t in angles] + [x.grad.to_numpy()]
    numeric = central_differences(run, list(angles) + [x], x)
    assert np.max(np.abs(numeric[-1])) > 1e-3
    for got, want in zip(analytic, numeric):
        np.testing.assert_allclose(got.reshape(want.shape), want, atol=1e-6)


class CosineModel(Module):
    """Two features as RX angles on wires 0 and 1, an ansatz, Pauli Z of wire 0."""

    def __init__(self):
        super().__init__()
        self.machine = SimMachine(3, dtype=kcomplex128)
        self.ansatz = gc.VQC_HardwareEfficientAnsatz(3, ["ry", "rz"], depth=1, dtype=Z_DTYPE)

    def forward(self, x):
        self.machine.reset_states(x.shape[0])
        gc.VQC_AngleEmbedding(x, [0, 1], self.machine)
        self.ansatz(q_machine=self.machine)
        return ro.expval(self.machine, 0, gc.PauliZ(dtype=Z_DTYPE))


def squared_error(model, x, y):
    diff = model(x) - y
    return tensor.sums(diff * diff) / x.shape[0]


def test_model_of_templates_trains_with_adam():
    points = np.random.default_rng(3).uniform(-np.pi, np.pi, (8, 2))
    x = QTensor(points, dtype=kfloat64)
    y = QTensor(np.cos(points[:, :1]), dtype=kfloat64)
    model = CosineModel()
    params = seeded(model.parameters(), 5)
    assert len(params) == 12

    loss = squared_error(model, x, y)
    loss.backward()
    numeric = central_differences(lambda _: squared_error(model, x, y), params, None)
    np.testing.assert_allclose([p.grad.to_numpy().item() for p in params], [g.item() for g in numeric],
                               atol=1e-6)

    optimizer = Adam(params, lr=0.1)
    start = loss.item()
    losses = []
    for _ in range(50):
        optimizer.zero_grad()
        loss = squared_error(model, x, y)
        loss.backward()
        optimizer._step()
        losses.append(loss.item())
    assert min(losses) < start / 2
