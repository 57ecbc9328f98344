"""Quantum models survive a parameter file: save, load into a fresh model, predict the same.
A simulator model's saved states hold the last batch, whatever its size."""
import numpy as np
import pytest

import verazara
from zazezad.nn import Linear, Module
from zazezad.optim import Adam
from zazezad.qnn.hybridlayer import HybridLayer
from zazezad.qnn.measure import ProbsMeasure
from zazezad.qnn.vqc import MeasureAll, PauliZ, SimMachine, VQC_AngleEmbedding, VQC_StronglyEntanglingTemplate
from zazezad.tensor import QTensor, tensor
from zazezad.utils.storage import load_parameters, save_parameters

WIRES = 6
FEATURES = 30  # the rows of the breast-cancer table


class SimulatorClassifier(Module):
    """30 features, 6 wires, 3 strongly entangling layers, two classes."""

    def __init__(self):
        super().__init__()
        self.encode = Linear(FEATURES, WIRES)
        self.qm = SimMachine(WIRES)
        self.ansatz = VQC_StronglyEntanglingTemplate(3, WIRES)
        self.measure = MeasureAll(PauliZ)
        self.head = Linear(WIRES, 2)

    def forward(self, x):
        self.qm.reset_states(x.shape[0])
        VQC_AngleEmbedding(self.encode(x), list(range(WIRES)), self.qm, "Y")
        self.ansatz(q_machine=self.qm)
        return self.head(self.measure(q_machine=self.qm))


def _circuit(input, param, qubits, cubits, m_machine):
    prog = verazara.QProg()
    for i in range(3):
        prog << verazara.RY(qubits[i], input[i])
    for i in range(2):
        prog << verazara.CNOT(qubits[i], qubits[i + 1]) << verazara.RY(qubits[i + 1], param[i])
    return ProbsMeasure([0, 2], prog, m_machine, qubits)


class CircuitClassifier(Module):
    """A Linear, a circuit layer over the SDK's machine, a Linear."""

    def __init__(self):
        super().__init__()
        self.encode = Linear(FEATURES, 3)
        self.circuit = HybridLayer(_circuit, 2, "cpu", 3)
        self.head = Linear(4, 2)

    def forward(self, x):
        return self.head(self.circuit(self.encode(x)))


def _synthetic_rows(count, seed):
    rng = np.random.default_rng(seed)
    return QTensor(rng.standard_normal((count, FEATURES)).astype(np.float32) * 0.3)


def _train_a_step(model, rows):
    optimizer = Adam(model.parameters(), lr=0.05)
    optimizer.zero_grad()
    tensor.sums(model(rows) ** 2).backward()
    optimizer.step()


@pytest.mark.parametrize("strict", [True, False])
@pytest.mark.parametrize("kind", [SimulatorClassifier, CircuitClassifier])
def test_saved_model_loads_into_a_fresh_one_and_predicts_the_same(kind, strict, tmp_path):
    model = kind()
    _train_a_step(model, _synthetic_rows(7, seed=1))
    test_rows = _synthetic_rows(3, seed=2)
    predicted = model(test_rows).to_numpy()
    path = tmp_path / "model.params"
    save_parameters(model.state_dict(), str(path))

    # Untrained weights predict otherwise, so equal predictions below come from the file.
    assert not np.array_equal(kind()(test_rows).to_numpy(), predicted)
    fresh = kind()
    fresh.load_state_dict(load_parameters(str(path)), strict=strict)
    np.testing.assert_array_equal(fresh(test_rows).to_numpy(), predicted)
    np.testing.assert_array_equal(fresh(_synthetic_rows(5, seed=3)).to_numpy(), model(_synthetic_rows(5, seed=3))
                                  .to_numpy())


def test_simulator_model_loads_onto_a_gpu_model(gpu, tmp_path):
    model = SimulatorClassifier()
    model(_synthetic_rows(4, seed=4))
    path = tmp_path / "model.params"
    save_parameters(model.state_dict(), str(path))
    test_rows = _synthetic_rows(3, seed=5)
    predicted = model(test_rows).to_numpy()

    fresh = SimulatorClassifier()
    fresh.toGPU(gpu)
    fresh.load_state_dict(load_parameters(str(path)))
    assert fresh.qm.states.device == gpu and fresh.qm.states.shape[0] == 4
    rows = QTensor(test_rows.to_numpy(), device=gpu)
    np.testing.assert_allclose(fresh(rows).to_numpy(), predicted, atol=1e-5)


@pytest.mark.parametrize("batch", [1, 4, 9])
def test_a_machine_loads_saved_states_of_any_batch(batch):
    rng = np.random.default_rng(batch)
    saved_states = rng.standard_normal([batch, 2, 2, 2]) + 1j * rng.standard_normal([batch, 2, 2, 2])
    machine = SimMachine(3)
    machine.load_state_dict({"state": machine.state.clone(), "states": QTensor(saved_states)})
    assert machine.batch_size == batch and machine.states.shape == [batch, 2, 2, 2]
    assert machine.states.dtype == machine.dtype
    np.testing.assert_allclose(machine.states.to_numpy(), saved_states, rtol=1e-6)
    assert machine._buffers["states"] is machine.states


@pytest.mark.parametrize("name, shape", [("states", [4, 2, 2]), ("states", [4, 2, 2, 2, 2]), ("states", [8]),
                                         ("state", [2, 2])])
def test_a_machine_refuses_saved_states_of_other_wires(name, shape):
    machine = SimMachine(3)
    saved = {"state": machine.state.clone(), "states": machine.states.clone()}
    saved[name] = QTensor(np.zeros(shape), dtype=machine.dtype)
    before = machine.states
    with pytest.raises(RuntimeError, match="^size mismatch for %s: " % name):
        machine.load_state_dict(saved)
    assert machine.states is before
