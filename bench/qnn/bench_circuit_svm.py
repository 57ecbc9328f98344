"""Variational quantum SVM: kernel matrix and one measured cost, against a NumPy state vector.

The kernel side is `QuantumKernel_Kelto.evaluate` on 16 demo points (120 overlap circuits
of 1024 shots, a machine each); the classifier side is one measured cost evaluation of a
default `vqc_qsvm` over 40 demo points (40 circuits of 1024 shots). The NumPy side
simulates the same circuits as a plain state vector and draws the 1024 shots with a
multinomial sample. Prints the best times and the ratios (above 1: ours is slower).

    PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_circuit_svm.py [repeats]
"""
import sys
import time

import numpy as np

from zazezad.qnn.svm import circuit_svm as cs

H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]])
CZ = np.diag([1, 1, 1, -1])


def u1(t):
    return np.diag([1, np.exp(1j * t)])


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]])


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def on(q, gate):
    return np.kron(gate, np.eye(2)) if q == 0 else np.kron(np.eye(2), gate)


def feature_map(x, sign):
    layer = on(1, u1(sign * 2 * x[1]) @ H) @ on(0, u1(sign * 2 * x[0]) @ H)
    block = CNOT @ on(1, u1(sign * 2 * (np.pi - x[0]) * (np.pi - x[1]))) @ CNOT
    return block @ layer @ block @ layer


def encoding(x):
    layer = on(1, u1(2 * x[1]) @ H) @ on(0, u1(2 * x[0]) @ H)
    block = CNOT @ on(1, u1(2 * (np.pi - x[0]) * (np.pi - x[1]))) @ CNOT
    return block @ layer @ block @ layer


def shots(state, rng):
    p = np.abs(state) ** 2
    return rng.multinomial(1024, p / p.sum())


def numpy_kernel(x, rng):
    n = len(x)
    k = np.eye(n)
    start = np.zeros(4, complex)
    start[0] = 1
    for i, j in zip(*np.triu_indices(n, 1)):
        u_x = feature_map(x[i], 1)
        u_y = feature_map(x[j], 1)
        k[i, j] = k[j, i] = shots(u_y.conj().T @ u_x @ start, rng)[0] / 1024
    d, u = np.linalg.eigh(k)
    return u @ np.diag(np.maximum(0, d)) @ u.T


def numpy_cost(x, labels, w, rng):
    start = np.zeros(4, complex)
    start[0] = 1
    probs = []
    for sample in x:
        state = encoding(sample) @ start
        for k in range(3):
            state = on(1, ry(w[4 * k + 1])) @ on(0, ry(w[4 * k])) @ state
            state = on(1, rz(w[4 * k + 3])) @ on(0, rz(w[4 * k + 2])) @ state
            state = CZ @ state
        counts = shots(state, rng)
        probs.append([(counts[0] + counts[3]) / 1024, (counts[1] + counts[2]) / 1024])
    p = np.clip(np.array(probs), 0, 1)
    y = np.eye(2)[labels]
    return -np.mean(y * np.maximum(np.log(p), -100) + (1 - y) * np.maximum(np.log(1 - p), -100))


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main(repeats):
    np.random.seed(5)
    train, _, labels, _, _ = cs.gen_vqc_qsvm_data()
    rng = np.random.default_rng(5)
    kernel = cs.QuantumKernel_Kelto(n_qbits=2)
    ours = kernel.evaluate(train[:16])
    theirs = numpy_kernel(train[:16], rng)
    print("kernel: largest entry difference (shot noise) %.3f" % np.abs(ours - theirs).max())
    model = cs.vqc_qsvm()
    model._batches, model._label_batches = cs._batch_data(train, labels, 40)
    model.if_directly_run = False
    w = model.initial_parameters
    print("cost: ours %.4f, NumPy %.4f" % (float(np.ravel(model._loss(w))[0]), numpy_cost(train, labels, w, rng)))
    t_kernel = best(lambda: kernel.evaluate(train[:16]), repeats)
    n_kernel = best(lambda: numpy_kernel(train[:16], rng), repeats)
    t_cost = best(lambda: model._loss(w), repeats)
    n_cost = best(lambda: numpy_cost(train, labels, w, rng), repeats)
    print("evaluate, 16 points (120 circuits): %.4f s, NumPy %.4f s, ratio %.2f" % (t_kernel, n_kernel, t_kernel / n_kernel))
    print("measured cost, 40 points: %.4f s, NumPy %.4f s, ratio %.2f" % (t_cost, n_cost, t_cost / n_cost))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
