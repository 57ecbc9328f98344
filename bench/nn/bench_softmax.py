"""The softmax layer's forward and backward along the last axis, on long and on
many lines ([16, 65536] and [1000, 1000] float32), on the host and on an emulated
GPU, against NumPy (the same formulas) and torch.nn.Softmax on one thread and on
its default threads. Ratios engine / baseline, medians of interleaved rounds
(above 1: the engine is slower); the backward is one pass per line, so the rows
grow with the element count.

Run: ZAZEZAD_EMULATED_GPUS=2 PYTHONPATH=. /usr/bin/python3 bench/nn/bench_softmax.py [rounds]
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare import report, torch  # noqa: E402

from zazezad.device import gpu_count  # noqa: E402
from zazezad.nn import Softmax  # noqa: E402
from zazezad.tensor import QTensor  # noqa: E402

SHAPES = ((16, 65536), (1000, 1000))
GPU = 1000


def numpy_step(x, g):
    def step():
        e = np.exp(x - x.max(axis=-1, keepdims=True))
        y = e / e.sum(axis=-1, keepdims=True)
        return y * g - y * (y * g).sum(axis=-1, keepdims=True)
    return step


def torch_make(x, g):
    def make():
        layer = torch.nn.Softmax(dim=-1)
        tx, tg = torch.from_numpy(x).requires_grad_(), torch.from_numpy(g)

        def step():
            tx.grad = None
            layer(tx).backward(tg)
        return step
    return make


def engine_step(x, g, device):
    layer = Softmax(axis=-1)
    qx = QTensor(x, requires_grad=True, device=device)
    qg = QTensor(g, device=device)

    def step():
        qx.grad = None
        layer(qx).backward(qg)
    return step


def main():
    rng = np.random.default_rng(0)
    try:
        gpus = gpu_count()
    except RuntimeError:  # no GPU driver: a machine without emulated GPUs
        gpus = 0
    devices = [("host", 0)] + ([("GPU", GPU)] if gpus > 0 else [])
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'case':<44}{'engine µs':>12}{'/numpy':>9}{'/torch 1T':>9}{'/torch':>9}")
    for shape in SHAPES:
        x = rng.standard_normal(shape).astype(np.float32)
        g = rng.standard_normal(shape).astype(np.float32)
        for label, device in devices:
            report(f"nn.Softmax fwd+bwd {list(shape)} {label}", engine_step(x, g, device), numpy_step(x, g),
                   torch_make(x, g) if torch is not None else None)
    if len(devices) == 1:
        print("no GPU rows: set ZAZEZAD_EMULATED_GPUS=2 for the emulated GPU")


if __name__ == "__main__":
    main()
