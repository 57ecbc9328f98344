"""Catalogue runners against a plain NumPy state vector computing the same values.

Ratio = catalogue time / NumPy time (above 1: the catalogue is slower)."""
import time

import numpy as np

from zazezad.qnn.circuit_templates import Quantum_Circuit

H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def u3(theta, phi, lam):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -np.exp(1j * lam) * s], [np.exp(1j * phi) * s, np.exp(1j * (phi + lam)) * c]])


def apply1(state, u, q, n):
    psi = np.moveaxis(state.reshape([2] * n), n - 1 - q, 0)
    psi = np.tensordot(u, psi, axes=([1], [0]))
    return np.moveaxis(psi, 0, n - 1 - q).reshape(-1)


def cnot(state, c, t):
    idx = np.arange(state.size)
    src = np.where((idx >> c) & 1 == 1, idx ^ (1 << t), idx)
    return state[src]


def numpy_qgnn(x, w, n=4):
    state = np.zeros(2 ** n, complex)
    state[0] = 1
    for q in range(n):
        state = apply1(state, H, q, n)
    for q in range(n):
        state = apply1(state, ry(x[q]), q, n)
    for i in range(n):
        state = cnot(state, i, (i + 1) % n)
    for q in range(n):
        state = apply1(state, rz(w[0][q]) @ ry(w[0][q]) @ rz(w[0][q]), q, n)
    p = np.abs(state) ** 2
    idx = np.arange(p.size)
    return [float(np.sum(p * (1 - 2 * ((idx >> q) & 1)))) for q in range(n)]


def numpy_qkmeans(x, y, rng):
    def theta(d):
        return 2 * np.arccos((d[0] + d[1]) / 2.0)

    n = 3
    state = np.zeros(8, complex)
    state[0] = 1
    for q in range(3):
        state = apply1(state, H, q, n)
    state = apply1(state, u3(theta(x), np.pi, np.pi), 1, n)
    state = apply1(state, u3(theta(y), np.pi, np.pi), 2, n)
    idx = np.arange(8)
    swapped = idx ^ (((idx >> 1) & 1) ^ ((idx >> 2) & 1)) * 0b110
    src = np.where(idx & 1 == 1, swapped, idx)
    state = state[src]
    state = apply1(state, H, 0, n)
    p1 = float(np.sum(np.abs(state[idx & 1 == 1]) ** 2))
    return rng.binomial(1024, p1) / 1024.0


def median_time(fn, repeats=7):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def main():
    catalogue = Quantum_Circuit()
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, 4)
    w = rng.uniform(-1, 1, (1, 4))
    np.testing.assert_allclose(catalogue.compute_qgnn_circuit(x, w, 4, 4), numpy_qgnn(x, w), atol=1e-10)
    ours = median_time(lambda: catalogue.compute_qgnn_circuit(x, w, 4, 4))
    base = median_time(lambda: numpy_qgnn(x, w))
    print("compute_qgnn_circuit, 4 qubits: %.3f ms vs NumPy %.3f ms, ratio %.2f" % (ours * 1e3, base * 1e3, ours / base))

    a, b = np.array([0.5, 0.5]), np.array([-1.0, -1.0])
    ours = median_time(lambda: catalogue.compute_qkmeans_circuit(a, b, 3, 3))
    base = median_time(lambda: numpy_qkmeans(a, b, rng))
    print("compute_qkmeans_circuit, 1024 shots: %.3f ms vs NumPy %.3f ms, ratio %.2f"
          % (ours * 1e3, base * 1e3, ours / base))


if __name__ == "__main__":
    main()
