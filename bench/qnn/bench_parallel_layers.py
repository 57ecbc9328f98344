"""Worker-process circuit layers against their in-process twins, at batch 32.

1. One training step (forward pass, input and weight gradients by the parameter shift)
   of HybridLayerMultiProcess, whose rows run in six joblib workers, against
   HybridLayerV2 running the same circuits in this process.
2. The backward pass of HybridLayer_WITH_GRAD_DATA_PARALLED with a pilot function that
   spreads the stacked rows over six joblib workers, against the same layer without a
   pilot function (one circuit call per stacked row in this process).

The circuit has 6 qubits and 24 weights. The workers are started (and the package
imported in them) before timing. Prints how closely the two sides agree, both times and
the speed-up (in-process time / worker time; above 1: the workers are faster).

    PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_parallel_layers.py [repeats]
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_hybridlayer import best_of  # noqa: E402
from parallel_circuits import QUBITS, WEIGHTS, joblib_pilot, mp_circuit, v2_circuit  # noqa: E402
from zazezad.dtype import kfloat64  # noqa: E402
from zazezad.qnn.hybridlayer import (HybridLayer_WITH_GRAD_DATA_PARALLED, HybridLayerMultiProcess,  # noqa: E402
                                     HybridLayerV2)
from zazezad.tensor import QTensor  # noqa: E402

BATCH = 32


def step(layer, x, upstream):
    layer.m_para.grad = None
    xq = QTensor(x, requires_grad=True)
    y = layer(xq)
    y.backward(QTensor(upstream))
    return y.to_numpy(), xq.grad.to_numpy(), layer.m_para.grad.to_numpy()


def compare(title, runs, fast, slow, repeats):
    ours, theirs = fast(), slow()
    gap = max(float(np.abs(a - b).max()) for a, b in zip(ours, theirs))
    t_fast, t_slow = best_of(repeats, fast), best_of(repeats, slow)
    print("%s, batch %d, %d qubits, %d weights, %d circuit runs (agreement %.1e)"
          % (title, BATCH, QUBITS, WEIGHTS, runs, gap))
    print("  six workers  %9.1f ms" % (t_fast * 1e3))
    print("  in process   %9.1f ms" % (t_slow * 1e3))
    print("  speed-up in process / workers: %.2f" % (t_slow / t_fast))


def main(repeats=3):
    rng = np.random.default_rng(5)
    x = rng.uniform(0, np.pi, (BATCH, QUBITS))
    upstream = rng.standard_normal((BATCH, 2))

    multi = HybridLayerMultiProcess(mp_circuit, WEIGHTS, QUBITS, dtype=kfloat64)
    single = HybridLayerV2(v2_circuit, WEIGHTS, dtype=kfloat64)
    single.m_para._copy_c_data_from(multi.m_para)
    step(multi, x, upstream)  # starts the workers
    compare("HybridLayerMultiProcess against HybridLayerV2 (one training step)",
            BATCH + 2 * BATCH * (QUBITS + WEIGHTS),
            lambda: step(multi, x, upstream), lambda: step(single, x, upstream), repeats)

    piloted = HybridLayer_WITH_GRAD_DATA_PARALLED(v2_circuit, joblib_pilot, WEIGHTS, dtype=kfloat64)
    fallback = HybridLayer_WITH_GRAD_DATA_PARALLED(v2_circuit, None, WEIGHTS, dtype=kfloat64)
    fallback.m_para._copy_c_data_from(piloted.m_para)
    step(piloted, x, upstream)
    compare("HybridLayer_WITH_GRAD_DATA_PARALLED, joblib pilot against none (one training step)",
            BATCH + 2 * BATCH * (QUBITS + WEIGHTS),
            lambda: step(piloted, x, upstream), lambda: step(fallback, x, upstream), repeats)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3)
