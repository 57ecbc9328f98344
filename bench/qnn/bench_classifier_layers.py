"""Backward passes of the re-uploading and classifier layers against NumPy state vectors.

Each gradient runs one circuit per (weight, sample); the baseline computes the same
probabilities with a plain NumPy state vector and the same loop. Ratio = layer time /
NumPy time (above 1: the layer is slower)."""
import time

import numpy as np

from zazezad.tensor import QTensor
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.qvc.varclassifier import Qvc


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def apply1(state, u, q, n):
    psi = state.reshape([2] * n)
    axis = n - 1 - q  # qubit 0 is the least significant index bit
    return np.moveaxis(np.tensordot(u, psi, axes=([1], [axis])), 0, axis).reshape(-1)


def cnot(state, c, t, n):
    idx = np.arange(state.size)
    on = (idx >> c) & 1 == 1
    flipped = idx ^ (1 << t)
    out = state.copy()
    out[idx[on]] = state[flipped[on]]
    return out


def reupload_probs(w, x):
    u = np.eye(2, dtype=complex)
    for layer in range(3):
        for gate, a in ((rz, x[0]), (ry, x[1]), (rz, x[2]), (rz, w[3 * layer]), (ry, w[3 * layer + 1]),
                        (rz, w[3 * layer + 2])):
            u = gate(a) @ u
    amp = u[:, 0]
    return np.abs(amp) ** 2


def classifier_probs(w, bits):
    n = 4
    state = np.zeros(16, dtype=complex)
    state[sum(int(b) << i for i, b in enumerate(bits))] = 1
    for layer in w:
        for j, (a, b, c) in enumerate(layer):
            state = apply1(state, rz(c) @ ry(b) @ rz(a), j, n)
        for k in range(n):
            state = cnot(state, k, (k + 1) % n, n)
    p = np.abs(state) ** 2
    one = p[(np.arange(16) & 1) == 1].sum()
    return np.array([1 - one, one])


def numpy_grad(probs, w, xs, g, delta, last):
    flat = w.reshape(-1)
    acc = np.zeros(flat.size)
    for i in range(flat.size):
        shifted = flat.copy()
        shifted[i] += delta
        for j, x in enumerate(xs):
            acc[i] += np.sum(g[j] * (probs(shifted.reshape(w.shape), x) - last[j]) / delta)
    return acc / len(xs)


def best_of(fn, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def bench_vmodel():
    layer = vmodel(None)
    xs = np.random.default_rng(0).uniform(-1, 1, (32, 3))
    out = layer(QTensor(xs))
    g = np.ones((32, 2))
    w = layer.params.to_numpy().astype(np.float64)
    last = out.to_numpy()
    np.testing.assert_allclose(last, [reupload_probs(w, x) for x in xs], atol=1e-6)
    node = out.nodes[-1]
    ours = best_of(lambda: node.df(g))
    base = best_of(lambda: numpy_grad(reupload_probs, w, xs, g, layer.delta, last))
    print("vmodel backward, batch 32 (288 runs): %.1f ms vs NumPy %.1f ms, ratio %.1f"
          % (ours * 1e3, base * 1e3, ours / base))


def bench_qvc():
    layer = Qvc([2, 4, 3])
    bits = np.array([[[(i >> b) & 1 for b in range(4)]] for i in range(16)], dtype=np.float32)
    out = layer(QTensor(bits))
    g = np.ones((16, 2))
    w = layer.weights.to_numpy().astype(np.float64)
    last = out.to_numpy()
    np.testing.assert_allclose(last, [classifier_probs(w, b[0]) for b in bits], atol=1e-5)
    node = out.nodes[-1]
    ours = best_of(lambda: node.df(g))
    base = best_of(lambda: numpy_grad(classifier_probs, w, bits[:, 0], g, layer.delta, last))
    print("Qvc backward, batch 16, weights [2, 4, 3] (384 runs): %.1f ms vs NumPy %.1f ms, ratio %.1f"
          % (ours * 1e3, base * 1e3, ours / base))


if __name__ == "__main__":
    bench_vmodel()
    bench_qvc()
