"""A small tensor-network circuit backend: a circuit is a list of gates that every query
contracts, in order, into a rank-N state tensor (one axis per qubit).

Conventions match the SDK stand-in, so one circuit gives one answer on both:
R_P(theta) = exp(-i theta P / 2), ``U`` is the stand-in's U3 matrix, and the first
listed qubit is the least significant bit of an outcome index.

This package imports nothing of zazezad, so loading it loads neither the engine nor the SDK."""
import numbers

import numpy as np

__all__ = ["Circuit", "run_prob_list", "get_expectation"]

MAX_QUBITS = 25

_I2 = np.eye(2, dtype=complex)
_PAULI = {
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]], dtype=complex),
    "Z": np.array([[1, 0], [0, -1]], dtype=complex),
}
_HADAMARD = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2.0)


def _is_int(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _real(value, name):
    """An angle as a float; complex numbers, bools and non-numbers are refused."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, got %r" % (name, value))
    return float(value)


def _rotation(pauli, theta):
    return np.cos(theta / 2) * _I2 - 1j * np.sin(theta / 2) * _PAULI[pauli]


def _u3(theta, phi, lbd):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s * np.exp(1j * lbd)],
                     [s * np.exp(1j * phi), c * np.exp(1j * (phi + lbd))]], dtype=complex)


class Circuit:
    """A circuit of ``N`` qubits (1 to 25) built gate by gate."""

    def __init__(self, N):
        if not _is_int(N):
            raise TypeError("the qubit count must be an int, got %r" % (N,))
        if not 1 <= N <= MAX_QUBITS:
            raise ValueError("the qubit count must lie in 1..%d, got %d" % (MAX_QUBITS, N))
        self.N = int(N)
        self._gates = []  # (2x2 matrix, qubit) or (None, (control, target)) for a CNOT

    # ---- argument checks, all made before a gate is recorded
    def _qubit(self, idx):
        if not _is_int(idx):
            raise TypeError("a qubit index must be an int, got %r" % (idx,))
        if not 0 <= idx < self.N:
            raise ValueError("qubit index %d outside 0..%d" % (idx, self.N - 1))
        return int(idx)

    def _one(self, matrix, idx):
        self._gates.append((matrix, idx))

    # ---- gates
    def rx(self, idx, theta):
        idx, theta = self._qubit(idx), _real(theta, "theta")
        self._one(_rotation("X", theta), idx)

    def ry(self, idx, theta):
        idx, theta = self._qubit(idx), _real(theta, "theta")
        self._one(_rotation("Y", theta), idx)

    def rz(self, idx, theta):
        idx, theta = self._qubit(idx), _real(theta, "theta")
        self._one(_rotation("Z", theta), idx)

    def H(self, idx):
        self._one(_HADAMARD, self._qubit(idx))

    def x(self, idx):
        self._one(_PAULI["X"], self._qubit(idx))

    def y(self, idx):
        self._one(_PAULI["Y"], self._qubit(idx))

    def z(self, idx):
        self._one(_PAULI["Z"], self._qubit(idx))

    def i(self, idx):
        self._one(_I2, self._qubit(idx))

    def U(self, idx, theta, phi, lbd):
        idx = self._qubit(idx)
        angles = (_real(theta, "theta"), _real(phi, "phi"), _real(lbd, "lbd"))
        self._one(_u3(*angles), idx)

    def cnot(self, idx1, idx2):
        control, target = self._qubit(idx1), self._qubit(idx2)
        if control == target:
            raise ValueError("cnot needs two distinct qubits, got %d twice" % control)
        self._gates.append((None, (control, target)))

    def append(self, circuit):
        """Add the gates of ``circuit`` (no wider than this one) after this one's."""
        if not isinstance(circuit, Circuit):
            raise TypeError("append takes a Circuit, got %s" % type(circuit).__name__)
        if circuit.N > self.N:
            raise ValueError("cannot append a circuit of %d qubits to one of %d" % (circuit.N, self.N))
        # A copy first: appending a circuit to itself doubles it once.
        self._gates.extend(list(circuit._gates))

    # ---- contraction
    def _state(self):
        state = np.zeros((2,) * self.N, dtype=complex)
        state[(0,) * self.N] = 1
        for matrix, where in self._gates:
            if matrix is None:
                state = _cnot(state, *where)
            else:
                # Axis q alone, between the blocks before and after it: the product stays
                # contiguous, so no axis has to be moved back.
                view = state.reshape(1 << where, 2, 1 << (self.N - where - 1))
                state = np.matmul(matrix, view).reshape(state.shape)
        return state


def _cnot(state, control, target):
    """The CNOT contraction: a permutation that flips the target axis where the control is 1."""
    out = state.copy()
    on = [slice(None)] * state.ndim
    on[control] = 1
    on = tuple(on)
    # Indexing drops the control axis, so a later target axis moves down by one.
    out[on] = np.flip(state[on], axis=target - (target > control))
    return out


def _qubit_list(circuit, qlist_idx):
    qubits = [circuit._qubit(q) for q in qlist_idx]
    if len(set(qubits)) != len(qubits):
        raise ValueError("a qubit is listed twice in %r" % (list(qlist_idx),))
    return qubits


def _check_circuit(circuit):
    if not isinstance(circuit, Circuit):
        raise TypeError("expected a Circuit, got %s" % type(circuit).__name__)


def run_prob_list(circuit, qlist_idx):
    """The 2^k marginal probabilities of the k listed qubits, as a list of floats;
    the first listed qubit is the least significant bit of an outcome index."""
    _check_circuit(circuit)
    qubits = _qubit_list(circuit, qlist_idx)
    probs = np.abs(circuit._state()) ** 2
    rest = tuple(q for q in range(circuit.N) if q not in qubits)
    marginal = probs.sum(axis=rest)  # remaining axes in increasing qubit order
    order = sorted(qubits)
    # C order makes the last axis the least significant: put the listed qubits in reverse.
    marginal = np.transpose(marginal, [order.index(q) for q in reversed(qubits)])
    return [float(p) for p in marginal.reshape(-1)]


def _parse_pauli(text, n):
    factors = {}
    for factor in text.split():
        letter, digits = factor[0], factor[1:]
        if letter not in _PAULI or not (digits.isascii() and digits.isdigit()):
            raise ValueError("bad Pauli factor %r" % factor)
        index = int(digits)
        if index in factors:
            raise ValueError("qubit %d repeats in Pauli text %r" % (index, text))
        if index >= n:
            raise ValueError("Pauli factor %r outside a circuit of %d qubits" % (factor, n))
        factors[index] = letter
    return factors


def get_expectation(circuit, pauli_str):
    """<P> as a float for one Pauli product written like "Z0 X1" ("" is the identity)."""
    _check_circuit(circuit)
    if not isinstance(pauli_str, str):
        raise TypeError("the Pauli product must be a string, got %s" % type(pauli_str).__name__)
    factors = _parse_pauli(pauli_str, circuit.N)
    state = circuit._state()
    image = state
    for q, letter in factors.items():
        image = np.moveaxis(np.tensordot(_PAULI[letter], image, axes=([1], [q])), 0, q)
    return float(np.vdot(state, image).real)
