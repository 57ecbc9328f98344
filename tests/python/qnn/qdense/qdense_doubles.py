"""A machine double that records what QDense asks of it."""
import numpy as np


class RecordingMachine:
    """Answers every expectation with a distinct number and keeps the programs and terms."""

    def __init__(self):
        self.calls = []

    def get_expectation(self, prog, hamiltonian, qubits):
        self.calls.append((prog, hamiltonian, qubits))
        return 0.01 * len(self.calls)


def numpy_outputs(row, qnum, out_dim):
    """The QDense row circuit on a NumPy state vector."""
    from reference_statevector import H, X, StateVector, ry
    sv = StateVector(qnum)
    for q in range(qnum):
        sv.one(X, q)
    for q in range(qnum):
        sv.one(H, q)
    for state, value in enumerate(row):
        sv.one(ry(value), state % qnum)
        sv.cnot(state % qnum, (state + out_dim) % qnum)
    return np.array([sv.expectation("Z%d" % k) for k in range(out_dim)])
