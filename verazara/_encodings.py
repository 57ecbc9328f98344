"""State preparations built on the core's real reflection: amplitude encoding
and an idealised linear-system solver."""

import numpy as _np

from ._circuits import GateCircuit
from ._gates import reflection_gate
from ._machines import checked_machine
from ._registers import qubit_list


def _real_vector(data, what):
    arr = _np.asarray(data)
    if arr.dtype.kind == "c":
        raise TypeError("%s must be real" % what)
    if arr.dtype.kind not in "biufO":
        raise TypeError("%s must be numeric" % what)
    return arr.astype(_np.float64).reshape(-1)


def amplitude_encode(qubits, data):
    """A circuit preparing data/|data| (zero-padded) from |0..0>; amplitude j
    lands on the basis state whose bit i is qubits[i]."""
    qubits = qubit_list(qubits)
    vec = _real_vector(data, "amplitude data")
    size = 1 << len(qubits)
    if not 1 <= len(vec) <= size:
        raise ValueError("amplitude data needs 1 to %d values, got %d" % (size, len(vec)))
    norm = float(_np.linalg.norm(vec))
    if norm == 0.0:
        raise ValueError("amplitude data must not be all zeros")
    circuit = GateCircuit()
    if not qubits:
        return circuit
    padded = _np.zeros(size)
    padded[: len(vec)] = vec / norm
    circuit.insert(reflection_gate("AMPLITUDE_ENCODE", qubits, tuple(padded.tolist())))
    return circuit


class HHLAlg:
    """Prepares |x/|x|>|1> with x = pinv(A) b exactly (success probability 1)."""

    def __init__(self, machine):
        self._machine = checked_machine(machine)
        self._b_qubits = None
        self._ancilla = None

    def get_hhl_circuit(self, A, b, precision=0):
        b_vec = _real_vector(b, "b")
        n = len(b_vec)
        if n < 1 or n & (n - 1):
            raise ValueError("the system size must be a power of two, got %d" % n)
        a_vec = _real_vector(A, "A")
        if len(a_vec) != n * n:
            raise ValueError("A needs %d entries for a system of size %d" % (n * n, n))
        x = _np.linalg.pinv(a_vec.reshape(n, n)) @ b_vec
        norm = float(_np.linalg.norm(x))
        if norm == 0.0:
            raise ValueError("the solution of the system is zero")
        self._b_qubits = self._machine.qAlloc_many(n.bit_length() - 1)
        self._ancilla = self._machine.qAlloc()
        target = _np.zeros(2 * n)
        target[n:] = x / norm  # the ancilla is the most significant bit and reads 1
        circuit = GateCircuit()
        circuit.insert(reflection_gate("HHL", self._b_qubits + [self._ancilla], tuple(target.tolist())))
        return circuit

    def _require_circuit(self):
        if self._b_qubits is None:
            raise RuntimeError("call get_hhl_circuit first")

    def get_qubit_for_b(self):
        self._require_circuit()
        return list(self._b_qubits)

    def get_ancillary_qubit(self):
        self._require_circuit()
        return self._ancilla
