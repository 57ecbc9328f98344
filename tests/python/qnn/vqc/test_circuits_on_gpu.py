"""Built-in circuits whose fixed angles are plain numbers run on a GPU machine and give the
host's states; angles the caller hands in as host tensors are still refused there."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

UCCSD_SINGLES = [[0, 1, 2], [1, 2, 3]]
UCCSD_DOUBLES = [[[0, 1], [2, 3]]]


def _prepared(machine):
    # A state with every amplitude non-zero, so no gate of a circuit acts on zeros only.
    for w in range(machine.num_wires):
        gc.hadamard(machine, w)
        gc.rz(machine, w, 0.4 + 0.3 * w)
    return machine


CIRCUITS = {
    "rx of a number": (2, lambda m, on: gc.rx(m, 0, 0.3)),
    "ry of a list": (2, lambda m, on: gc.ry(m, 1, [-0.8])),
    "single excitation": (3, lambda m, on: gc.VQC_FermionicSingleExcitation(on([0.7]), [0, 1, 2], m)),
    "single excitation of a number": (3, lambda m, on: gc.VQC_FermionicSingleExcitation(0.7, [2, 0], m)),
    "double excitation": (4, lambda m, on: gc.VQC_FermionicDoubleExcitation(on([1.1]), [0, 1], [2, 3], m)),
    "uccsd": (4, lambda m, on: gc.VQC_UCCSD(on([0.2, -0.5, 0.9]), range(4), UCCSD_SINGLES, UCCSD_DOUBLES,
                                            QTensor([1, 1, 0, 0]), m)),
    "controlled hadamard": (2, lambda m, on: gc.VQC_Controlled_Hadamard([1, 0], m)),
    "quantum pooling": (4, lambda m, on: gc.VQC_QuantumPoolingCircuit(
        [0, 1], [2, 3], on([0.1, 0.2, 0.3, 0.4, 0.5, 0.6]), m)),
}


@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("name", sorted(CIRCUITS))
def test_circuit_on_gpu_gives_the_host_states(name, dtype, gpu):
    wires, circuit = CIRCUITS[name]
    real = np.float32 if dtype == kcomplex64 else np.float64

    host = _prepared(SimMachine(wires, dtype=dtype))
    circuit(host, lambda values: QTensor(np.array(values, real)))

    machine = SimMachine(wires, dtype=dtype)
    machine.toGPU(gpu)
    _prepared(machine)
    circuit(machine, lambda values: QTensor(np.array(values, real), device=gpu))

    assert machine.states.device == gpu and machine.states.dtype == dtype
    tolerance = 1e-6 if dtype == kcomplex64 else 1e-13
    np.testing.assert_allclose(machine.states.to_numpy(), host.states.to_numpy(), atol=tolerance)


def test_trainable_angles_left_on_the_host_are_refused(gpu):
    machine = SimMachine(4)
    machine.toGPU(gpu)
    with pytest.raises(ValueError, match="^Quantum Gate's matrix is on CPU ,while SimMachine's states is on GPU ,"):
        gc.VQC_QuantumPoolingCircuit([0, 1], [2, 3], QTensor([0.1, 0.2, 0.3, 0.4, 0.5, 0.6]), machine)
