"""Independent dense-matrix computations the simulator is checked against.
Basis index bit i is qubit i of the register (first qubit least significant)."""

import numpy as np

SQ2 = 1 / np.sqrt(2)


def rot(pauli, theta):
    return np.cos(theta / 2) * np.eye(pauli.shape[0]) - 1j * np.sin(theta / 2) * pauli


PX = np.array([[0, 1], [1, 0]], dtype=complex)
PY = np.array([[0, -1j], [1j, 0]])
PZ = np.diag([1.0, -1.0]).astype(complex)


def embed(matrix, targets, controls, n):
    """Full 2^n matrix of `matrix` on `targets` (targets[0] the low sub-index bit), active when all controls are 1."""
    dim = 1 << n
    full = np.zeros((dim, dim), dtype=complex)
    for col in range(dim):
        if any(not (col >> c) & 1 for c in controls):
            full[col, col] = 1
            continue
        sub_col = sum(((col >> t) & 1) << k for k, t in enumerate(targets))
        rest = col
        for t in targets:
            rest &= ~(1 << t)
        for sub_row in range(1 << len(targets)):
            row = rest | sum(((sub_row >> k) & 1) << t for k, t in enumerate(targets))
            full[row, col] += matrix[sub_row, sub_col]
    return full


def random_state(n, seed):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=1 << n) + 1j * rng.normal(size=1 << n)
    return v / np.linalg.norm(v)


def marginal(state, qubits, n):
    probs = np.zeros(1 << len(qubits))
    for i, a in enumerate(state):
        j = sum(((i >> q) & 1) << k for k, q in enumerate(qubits))
        probs[j] += abs(a) ** 2
    return probs


def pauli_matrix(factors, n):
    """Dense matrix of a {position: letter} product on n qubits."""
    letters = {"X": PX, "Y": PY, "Z": PZ}
    full = np.eye(1 << n, dtype=complex)
    for q, letter in factors.items():
        full = embed(letters[letter], [q], [], n) @ full
    return full
