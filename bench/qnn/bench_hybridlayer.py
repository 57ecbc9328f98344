"""One training step of a HybridLayer against plain NumPy state vectors.

The step is a forward pass over a batch of 32 rows and the weights' parameter-shift
gradient of a 4-qubit circuit with 12 weights: 32 + 32 * 12 * 2 = 800 circuit runs.
The baseline runs the same 800 circuits, one after another, on a NumPy state vector
of shape (2,) * 4, and forms the same gradient. Prints both times and their ratio
(layer time / NumPy time; above 1: the layer is slower).

    PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_hybridlayer.py [repeats]
"""
import sys
import time

import numpy as np

from verazara import CNOT, QProg, RY
from zazezad.dtype import kfloat64
from zazezad.qnn.hybridlayer import HybridLayer
from zazezad.qnn.measure import ProbsMeasure
from zazezad.tensor import QTensor

QUBITS, LAYERS, BATCH = 4, 3, 32
WEIGHTS = QUBITS * LAYERS


def circuit(input, param, qubits, cubits, machine):
    prog = QProg()
    for i in range(QUBITS):
        prog << RY(qubits[i], input[i])
    for layer in range(LAYERS):
        for i in range(QUBITS):
            prog << RY(qubits[i], param[layer * QUBITS + i])
        for i in range(QUBITS):
            prog << CNOT(qubits[i], qubits[(i + 1) % QUBITS])
    return ProbsMeasure([0], prog, machine, qubits)


# ---- the NumPy baseline: axis i of the state is qubit i

def _ry(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s], [s, c]])


_CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=float).reshape(2, 2, 2, 2)


def _one(state, gate, q):
    return np.moveaxis(np.tensordot(gate, state, axes=([1], [q])), 0, q)


def _two(state, gate, a, b):
    out = np.tensordot(gate, state, axes=([2, 3], [a, b]))
    return np.moveaxis(out, [0, 1], [a, b])


def numpy_circuit(row, weights):
    state = np.zeros((2,) * QUBITS)
    state[(0,) * QUBITS] = 1.0
    for i in range(QUBITS):
        state = _one(state, _ry(row[i]), i)
    for layer in range(LAYERS):
        for i in range(QUBITS):
            state = _one(state, _ry(weights[layer * QUBITS + i]), i)
        for i in range(QUBITS):
            state = _two(state, _CNOT, i, (i + 1) % QUBITS)
    probs = np.abs(state) ** 2
    return probs.sum(axis=tuple(range(1, QUBITS)))


def numpy_step(x, weights, upstream):
    outputs = np.array([numpy_circuit(row, weights) for row in x])
    jacobian = np.zeros((BATCH, outputs.shape[1], WEIGHTS))
    for b, row in enumerate(x):
        for k in range(WEIGHTS):
            plus, minus = weights.copy(), weights.copy()
            plus[k] += np.pi / 2
            minus[k] -= np.pi / 2
            jacobian[b, :, k] = (numpy_circuit(row, plus) - numpy_circuit(row, minus)) / 2
    return outputs, np.einsum("ij,ijk->k", upstream, jacobian)


def layer_step(layer, x, upstream):
    layer.m_para.grad = None
    y = layer(x)
    y.backward(upstream)
    return y.to_numpy(), layer.m_para.grad.to_numpy()


def best_of(repeats, run):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main(repeats=3):
    rng = np.random.default_rng(11)
    x = rng.uniform(0, np.pi, (BATCH, QUBITS))
    upstream = rng.standard_normal((BATCH, 2))
    layer = HybridLayer(circuit, WEIGHTS, "cpu", QUBITS, dtype=kfloat64)
    weights = layer.m_para.to_numpy()
    x_tensor, g_tensor = QTensor(x), QTensor(upstream)

    out_layer, grad_layer = layer_step(layer, x_tensor, g_tensor)
    out_numpy, grad_numpy = numpy_step(x, weights, upstream)
    print("agreement: outputs %.1e, gradients %.1e" % (np.abs(out_layer - out_numpy).max(),
                                                     np.abs(grad_layer - grad_numpy).max()))
    t_layer = best_of(repeats, lambda: layer_step(layer, x_tensor, g_tensor))
    t_numpy = best_of(repeats, lambda: numpy_step(x, weights, upstream))
    runs = BATCH + BATCH * WEIGHTS * 2
    print("HybridLayer step, batch %d, %d qubits, %d weights, %d circuit runs" % (BATCH, QUBITS, WEIGHTS, runs))
    print("  HybridLayer   %8.3f ms" % (t_layer * 1e3))
    print("  NumPy states  %8.3f ms" % (t_numpy * 1e3))
    print("  ratio layer / NumPy: %.2f" % (t_layer / t_numpy))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3)
