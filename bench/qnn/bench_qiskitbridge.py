"""One QiskitBridge backward against a bare loop of the same ``run`` calls.

The layer holds 8 weights and gets a [32, 8] input; its user object's ``run`` returns a
fixed vector of 16 values, so the time is the layer's own overhead. The backward
reaches both nodes: 2 * 32 * 8 runs for the weights and as many for the input. The
baseline makes the same 1,024 calls with the same shifted arrays and forms the same
contractions in NumPy. Prints both times and their ratio (layer time / loop time;
above 1: the layer is slower).

    PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_qiskitbridge.py [repeats]
"""
import sys
import time

import numpy as np

from zazezad import _core
from zazezad.qnn.utils.qiskitbridge import QiskitBridge
from zazezad.tensor import QTensor

BATCH, FEATURES, WEIGHTS, OUTPUTS = 32, 8, 8, 16
FIXED = np.linspace(0, 1, OUTPUTS)


class FixedCircuits:
    def run(self, x, w):
        return FIXED


def layer_backward(y, g):
    for node in y.nodes:
        node.df(g)


def bare_loop(circuits, x, w, g):
    runs = circuits.run
    grad_w = np.zeros([BATCH, OUTPUTS, WEIGHTS])
    grad_x = np.zeros([BATCH, OUTPUTS, FEATURES])
    for jacobian, shift_x in ((grad_x, True), (grad_w, False)):
        for b in range(BATCH):
            for j in range(jacobian.shape[2]):
                outputs = []
                for sign in (1, -1):
                    target = x[b] if shift_x else w
                    shifted = target.copy()
                    shifted[j] += sign * np.pi / 2
                    outputs.append(np.array(runs(x=shifted, w=w) if shift_x else runs(x=x[b], w=shifted)))
                jacobian[b, :, j] = (outputs[0] - outputs[1]) / 2
    return np.einsum("ij,ijk->k", g, grad_w), np.einsum("ij,ijk->ik", g, grad_x)


def best_of(repeats, fn):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main(repeats=5):
    circuits = FixedCircuits()
    layer = QiskitBridge(circuits, WEIGHTS)
    layer.m_para.data = _core.Tensor(np.random.default_rng(1).uniform(0, 2 * np.pi, WEIGHTS))
    x = np.random.default_rng(2).uniform(-1, 1, (BATCH, FEATURES))
    g_np = np.ones([BATCH, OUTPUTS])
    g = _core.Tensor(g_np)
    w = layer.m_para.to_numpy()
    y = layer(QTensor(x, requires_grad=True))
    bridged = best_of(repeats, lambda: layer_backward(y, g))
    loop = best_of(repeats, lambda: bare_loop(circuits, x, w, g_np))
    print("QiskitBridge backward, batch %d, %d features, %d weights (best of %d)"
          % (BATCH, FEATURES, WEIGHTS, repeats))
    print("  layer      %9.2f ms" % (bridged * 1e3))
    print("  bare loop  %9.2f ms" % (loop * 1e3))
    print("  ratio layer / loop %6.2f" % (bridged / loop))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
