"""The PQC and autoencoder layers against a plain NumPy state vector running the same circuits.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_circuit_layers.py
"""
import time

import numpy as np

import verazara as vz
from zazezad import _core
from zazezad.qnn.pqc import pqc
from zazezad.qnn.qae import qae
from zazezad.tensor import QTensor

SHOTS = 100
H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
X = np.array([[0, 1], [1, 0]], dtype=complex)
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)


def rx(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def controlled(matrix):
    out = np.eye(2 * len(matrix), dtype=complex)
    out[len(matrix):, len(matrix):] = matrix
    return out


CNOT = controlled(X)


class StateVector:
    """Qubit k is axis k of a (2,) * n array."""

    def __init__(self, n):
        self.state = np.zeros((2,) * n, dtype=complex)
        self.state[(0,) * n] = 1

    def apply(self, matrix, targets, controls=()):
        index = tuple(1 if a in controls else slice(None) for a in range(self.state.ndim))
        sub = self.state[index]
        remaining = [a for a in range(self.state.ndim) if a not in controls]
        axes = [remaining.index(t) for t in targets]
        k = len(targets)
        moved = np.tensordot(matrix.reshape((2,) * 2 * k), sub, axes=(list(range(k, 2 * k)), axes))
        self.state[index] = np.moveaxis(moved, list(range(k)), axes)

    def z(self, q):
        p = np.abs(np.moveaxis(self.state, q, 0)) ** 2
        return float(p[0].sum() - p[1].sum())

    def p_zero(self, q):
        return float((np.abs(np.moveaxis(self.state, q, 0)[0]) ** 2).sum())


def pqc_state(x, w, n=4, rep=3):
    sv = StateVector(n)
    for q in range(4):
        sv.apply(H, [q])
    for q in range(4):
        sv.apply(rz(x[q]), [q])
    for q in range(3):
        sv.apply(CNOT, [q, q + 1])
        sv.apply(rz(x[4 + q]), [q + 1])
        sv.apply(CNOT, [q, q + 1])
    for q in range(n):
        sv.apply(rx(w[q]), [q])
    for r in range(rep):
        for q in range(n - 1):
            sv.apply(CNOT, [q, q + 1])
        for q in range(n):
            sv.apply(rz(w[(r + 1) * n + q]), [q])
    return sv


def pqc_numpy_forward_backward(x, w, measure=(0, 1)):
    out = np.array([[pqc_state(row, w).z(q) for q in measure] for row in x])
    g = np.ones_like(out)
    grad = np.zeros_like(w)
    for k in range(len(w)):
        for b, row in enumerate(x):
            for i, q in enumerate(measure):
                up, down = w.copy(), w.copy()
                up[k] += np.pi / 2
                down[k] -= np.pi / 2
                grad[k] += g[b, i] * (pqc_state(row, up).z(q) - pqc_state(row, down).z(q)) / 2
    return out, grad


def qae_state(x, w, n=7, n_trash=2):
    s = 1 + n_trash
    t = n - s
    sv = StateVector(n)
    triple = [lambda a: rz(a), lambda a: ry(a), lambda a: rz(a)]

    def rotate(q, p, controls=()):
        for slot, make in zip((2, 1, 0), triple):
            sv.apply(make(w[p + slot]), [q], controls)

    for i in range(s, n):
        sv.apply(rx(x[i]), [i])
    for k in range(t):
        rotate(s + k, 3 * k)
    p = 3 * t
    for i in range(s, n):
        for j in range(s, n):
            if j != i:
                rotate(j, p, (i,))
                p += 3
    for k in range(t):
        rotate(s + k, 3 * t * t + 3 * k)
    sv.apply(H, [0])
    for i in range(n_trash):
        sv.apply(SWAP, [1 + i, 2 * n_trash - i], (0,))
    sv.apply(H, [0])
    return sv


def qae_numpy_grad(x, w, rng):
    grad = np.zeros_like(w)
    for i in range(len(w)):
        for row in x:
            probs = []
            for shift in (np.pi / 2, -np.pi / 2):
                shifted = w.copy()
                shifted[i] += shift
                p0 = min(max(qae_state(row, shifted).p_zero(0), 0.0), 1.0)
                probs.append(rng.multinomial(SHOTS, [p0, 1 - p0])[0] / SHOTS)
            grad[i] += (probs[0] - probs[1]) / np.pi
        grad[i] /= len(x)
    return grad


def seconds(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def bench_pqc():
    rng = np.random.default_rng(0)
    layer = pqc.PQCLayer()
    w = rng.uniform(-1, 1, 16).astype(np.float32)
    layer.weights.data = _core.Tensor(w)
    x = rng.uniform(0, 2, (8, 7))

    def layer_pass():
        out = layer(QTensor(x))
        out.backward()
        return out.to_numpy()

    t_layer, out = seconds(layer_pass)
    t_numpy, (ref_out, ref_grad) = seconds(lambda: pqc_numpy_forward_backward(x, w.astype(np.float64)))
    assert np.allclose(out, ref_out, atol=1e-5) and np.allclose(layer.weights.grad.to_numpy(), ref_grad, atol=1e-4)
    print("PQC forward + backward, batch 8 (512 shifted builds and evaluations): layer %.3f s   numpy %.3f s   "
          "ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))


def bench_qae():
    rng = np.random.default_rng(1)
    vz.set_shot_seed(3)
    layer = qae.QAElayer()
    w = rng.uniform(-1, 1, 60).astype(np.float32)
    layer.weights.data = _core.Tensor(w)
    x = rng.uniform(0, np.pi, (4, 7))
    unshifted = qae.paramterized_quautum_circuits(x[0], w, layer.qlist, layer.clist)
    circuit = unshifted.children()[0]
    exact = layer.machine.prob_run_dict(vz.QProg() << circuit, layer.qlist[0], -1)["0"]
    assert abs(exact - qae_state(x[0], w.astype(np.float64)).p_zero(0)) < 1e-6

    def layer_grad():
        return qae._grad(np.ones((4, 1)), qae.paramterized_quautum_circuits, _core.Tensor(x), layer.weights.data,
                         layer.machine, layer.qlist, layer.clist, 7, 1, 2)

    t_layer, _ = seconds(layer_grad)
    t_numpy, _ = seconds(lambda: qae_numpy_grad(x, w.astype(np.float64), rng))
    print("QAE gradient, batch 4 (480 runs of 100 shots): layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f"
          % (t_layer, t_numpy, t_layer / t_numpy))


if __name__ == "__main__":
    bench_pqc()
    bench_qae()
