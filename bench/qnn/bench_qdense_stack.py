"""QDense and the stacked ansatz layer against a plain NumPy state vector running the same circuits.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_qdense_stack.py [repeats]
"""
import sys

import numpy as np

from bench_circuit_layers import CNOT, H, X, StateVector, rx, ry, rz, seconds
from zazezad.dtype import set_default_dtype
from zazezad.qnn.ansatz import qnn_stack_layer
from zazezad.qnn.qdense import QDense
from zazezad.tensor import QTensor

PAULI = {"X": X, "Y": np.array([[0, -1j], [1j, 0]]), "Z": np.diag([1, -1]).astype(complex)}
QUBITS, DEPTHS = [5, 4, 7], [2, 3, 1]
OBSERVABLES = [{"Z0 X1": 10, "Y2": -0.543}, {"Z3 X1": 0.3, "Y0": -4}, {"Z6 X1": 5, "Y6": -2}]


def qdense_row(row, qnum, out_dim):
    sv = StateVector(qnum)
    for q in range(qnum):
        sv.apply(X, [q])
    for q in range(qnum):
        sv.apply(H, [q])
    for s, v in enumerate(row):
        sv.apply(ry(v), [s % qnum])
        sv.apply(CNOT, [s % qnum, (s + out_dim) % qnum])
    return np.array([sv.z(k) for k in range(out_dim)])


def qdense_numpy(x, g, out_dim, delta=1e-4):
    base = np.array([qdense_row(r, x.shape[1], out_dim) for r in x])
    grad = np.zeros_like(x)
    for j in range(x.shape[0]):
        for f in range(x.shape[1]):
            shifted = x[j].copy()
            shifted[f] += delta
            grad[j, f] = np.dot(g[j], qdense_row(shifted, x.shape[1], out_dim) - base[j]) / delta
    return base, grad


def expectation(sv, term):
    copy = StateVector(sv.state.ndim)
    copy.state = sv.state.copy()
    for factor in term.split():
        copy.apply(PAULI[factor[0]], [int(factor[1:])])
    return float(np.vdot(sv.state, copy.state).real)


def stage(n, d, u, w, terms):
    sv = StateVector(n)
    layers = int(np.ceil(len(u) / n))
    for t in range(layers * n):
        sv.apply((ry if (t // n) % 2 == 0 else rx)(u[t % len(u)]), [t % n])
    w = w.reshape(d, n, 3)
    for layer in range(d):
        for q in range(n):
            for make, angle in zip((rz, ry, rz), w[layer, q]):
                sv.apply(make(angle), [q])
        for q in range(n):
            sv.apply(CNOT, [q, (q + 1) % n])
    return np.array([c * expectation(sv, term) for term, c in terms.items()])


def shifted(evaluate, values, k):
    plus, minus = values.copy(), values.copy()
    plus[k] += np.pi / 2
    minus[k] -= np.pi / 2
    return (evaluate(plus) - evaluate(minus)) / 2


def stack_numpy(x, w, g):
    """Forward, then the chain rule over stages with one shift per gate angle, for every row."""
    offsets = np.cumsum([0] + [n * d * 3 for n, d in zip(QUBITS, DEPTHS)])
    outputs, w_grad, x_grad = [], np.zeros_like(w), np.zeros_like(x)
    for r, row in enumerate(x):
        inputs, u = [], row
        for s, (n, d) in enumerate(zip(QUBITS, DEPTHS)):
            inputs.append(u)
            u = stage(n, d, u, w[offsets[s]:offsets[s + 1]], OBSERVABLES[s])
        outputs.append(u)
        chain = g[r][None, :]
        for s in reversed(range(len(QUBITS))):
            n, d, ws = QUBITS[s], DEPTHS[s], w[offsets[s]:offsets[s + 1]]
            for k in range(len(ws)):
                w_grad[offsets[s] + k] += (chain @ shifted(lambda v: stage(n, d, inputs[s], v, OBSERVABLES[s]),
                                                           ws, k))[0]
            u = inputs[s]
            angles = u[np.arange(int(np.ceil(len(u) / n)) * n) % len(u)]
            jac = np.zeros([len(OBSERVABLES[s]), len(u)])
            for t in range(len(angles)):
                jac[:, t % len(u)] += shifted(lambda a: stage(n, d, a, ws, OBSERVABLES[s]), angles, t)
            chain = chain @ jac
        x_grad[r] = chain[0]
    return np.array(outputs), w_grad, x_grad


def best_of(repeats, fn):
    runs = [seconds(fn) for _ in range(repeats)]
    return min(t for t, _ in runs), runs[-1][1]


def bench_qdense(repeats):
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (8, 6))
    g = np.ones((8, 2))
    layer = QDense(6, 2)

    def layer_pass():
        xt = QTensor(x, requires_grad=True)
        y = layer(xt)
        y.backward()
        return y.to_numpy(), xt.grad.to_numpy()

    t_layer, (out, grad) = best_of(repeats, layer_pass)
    t_numpy, (ref_out, ref_grad) = best_of(repeats, lambda: qdense_numpy(x, g, 2))
    print("QDense(6, 2) forward + backward on [8, 6] (56 row circuits): max |diff| out %.1e grad %.1e"
          % (np.abs(out - ref_out).max(), np.abs(grad - ref_grad).max()))
    print("    layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))


def bench_stack(repeats):
    rng = np.random.default_rng(1)
    x = rng.uniform(-1, 1, (2, 14))
    layer = qnn_stack_layer(QUBITS, DEPTHS, OBSERVABLES)
    w = layer.m_para.to_numpy()

    def layer_pass():
        xt = QTensor(x, requires_grad=True)
        layer.m_para.zero_grad()
        y = layer(xt)
        y.backward()
        return y.to_numpy(), layer.m_para.grad.to_numpy(), xt.grad.to_numpy()

    t_layer, (out, w_grad, x_grad) = best_of(repeats, layer_pass)
    t_numpy, (ref_out, ref_w, ref_x) = best_of(repeats, lambda: stack_numpy(x, w, np.ones((2, 2))))
    print("qnn_stack_layer [5, 4, 7] x [2, 3, 1] forward + backward on [2, 14]: max |diff| out %.1e "
          "weights %.1e input %.1e" % (np.abs(out - ref_out).max(), np.abs(w_grad - ref_w).max(),
                                       np.abs(x_grad - ref_x).max()))
    print("    layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))


if __name__ == "__main__":
    set_default_dtype(7)  # float64 end to end, so both sides compute the same values
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    bench_qdense(repeats)
    bench_stack(repeats)
