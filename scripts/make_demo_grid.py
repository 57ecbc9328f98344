#!/usr/bin/env python3
"""Writes zazezad/qnn/svm/demo_grid.txt, the demonstration grid of the variational quantum SVM.

The grid is the expectation of a fixed two-qubit observable O in the classifier's own
encoding state: cell (i, j) is <psi|O|psi>, psi being the two-repetition encoding block
(H, U1(2 x_k) per qubit, then CNOT, U1(2 (pi - x_0)(pi - x_1)) on qubit 1, CNOT) of the
features (2 pi i / 200, 2 pi j / 200) applied to |00>, qubit 0 the first Kronecker factor.
O has eigenvalues close to +1 and -1, so the classifier's parity read-out can separate
the classes the grid defines. Values are rounded to six places.

Run once: python3 scripts/make_demo_grid.py [output path]. Deterministic; no randomness.
"""
import os
import sys

import numpy as np

SIZE = 200

# Coefficients c_ab of O = sum c_ab sigma_a (qubit 0) x sigma_b (qubit 1), a, b in I, X, Y, Z.
COEFFICIENTS = np.array([
    [0.0, 0.0253073442, 0.2647512390, -0.0170810303],
    [0.4573691855, -0.1933673541, 0.0368769012, 0.2850800707],
    [0.0587732803, 0.0101079927, 0.0262322539, 0.4215564365],
    [0.3187806715, 0.2755712047, -0.0577446370, -0.4867397984],
])

_PAULIS = [np.eye(2), np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1.0, -1.0])]


def observable():
    return sum(COEFFICIENTS[a, b] * np.kron(_PAULIS[a], _PAULIS[b]) for a in range(4) for b in range(4))


def _phase(angle):
    """U1 on each entry of ``angle``: shape (..., 2, 2)."""
    out = np.zeros(np.shape(angle) + (2, 2), dtype=complex)
    out[..., 0, 0] = 1
    out[..., 1, 1] = np.exp(1j * np.asarray(angle))
    return out


def encoded_states():
    """States of every grid point, shape (200, 200, 4); basis index 2 * q0 + q1."""
    x = 2 * np.pi * np.arange(SIZE) / SIZE
    x0, x1 = np.meshgrid(x, x, indexing="ij")
    hadamard = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    psi = np.zeros((SIZE, SIZE, 2, 2), dtype=complex)  # axes: q0, q1
    psi[..., 0, 0] = 1
    for _ in range(2):
        psi = np.einsum("ab,...bc->...ac", hadamard, psi)
        psi = np.einsum("...ab,...bc->...ac", _phase(2 * x0), psi)
        psi = np.einsum("ab,...cb->...ca", hadamard, psi)
        psi = np.einsum("...ab,...cb->...ca", _phase(2 * x1), psi)
        for gate in ("cnot", "phase", "cnot"):
            if gate == "cnot":
                psi = psi[..., [0, 1], :]
                psi[..., 1, :] = psi[..., 1, ::-1]
            else:
                psi = np.einsum("...ab,...cb->...ca", _phase(2 * (np.pi - x0) * (np.pi - x1)), psi)
    return psi.reshape(SIZE, SIZE, 4)


def starting_field():
    """The expectation field, in real numbers."""
    psi = encoded_states()
    return np.real(np.einsum("...a,ab,...b->...", np.conj(psi), observable(), psi))


def decimal_text(millionths):
    """Shortest decimal form of an integer number of millionths (no exponent)."""
    sign = "-" if millionths < 0 else ""
    whole, frac = divmod(abs(int(millionths)), 1000000)
    digits = ("%06d" % frac).rstrip("0")
    return sign + str(whole) + ("." + digits if digits else "")


def write_grid(millionths, path):
    lines = [" ".join(decimal_text(v) for v in row) for row in millionths]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = argv[1] if len(argv) > 1 else os.path.join(here, "zazezad", "qnn", "svm", "demo_grid.txt")
    field = starting_field()
    millionths = np.rint(field * 1e6).astype(np.int64)
    write_grid(millionths, path)


if __name__ == "__main__":
    main(sys.argv)
