"""Times one Adam step over the parameters of a float32 model of about 10^6 parameters
(Linear 1000 -> 500 and 500 -> 999, weights and biases) in the package optimizer, against
the same update written in NumPy and, when PyTorch is installed, against torch.optim.Adam on
the same values (one thread and the default thread count). Prints each time and the ratio
package / baseline (below 1: the package is faster). Steps after the first are timed, so
the state is already allocated.

Run: PYTHONPATH=. /usr/bin/python3 bench/optim/bench_adam.py [repeats]
"""
import os
import sys
import timeit

import numpy as np

from zazezad.dtype import kfloat32
from zazezad.optim import Adam
from zazezad.tensor import QTensor

SHAPES = [(1000, 500), (500,), (500, 999), (999,)]
LR, BETA1, BETA2, EPS = 0.01, 0.9, 0.999, 1e-8


def best_time(f, repeats):
    f()  # warm-up: allocates the state where the step keeps one
    return min(timeit.repeat(f, repeat=repeats, number=1))


def values():
    rng = np.random.default_rng(0)
    params = [rng.standard_normal(s).astype(np.float32) for s in SHAPES]
    grads = [rng.standard_normal(s).astype(np.float32) for s in SHAPES]
    return params, grads


def package_step():
    params, grads = values()
    tensors = []
    for p, g in zip(params, grads):
        t = QTensor(p, dtype=kfloat32, requires_grad=True)
        t.grad = QTensor(g, dtype=kfloat32)
        tensors.append(t)
    opt = Adam(tensors, lr=LR, beta1=BETA1, beta2=BETA2, epsilon=EPS)
    return opt._step


def numpy_step():
    params, grads = values()
    ms = [np.zeros_like(p) for p in params]
    vs = [np.zeros_like(p) for p in params]
    state = {"t": 0}
    b1, b2 = np.float32(BETA1), np.float32(BETA2)

    def step():
        state["t"] += 1
        c1 = np.float32(1 - float(b1) ** state["t"])
        c2 = np.float32(1 - float(b2) ** state["t"])
        for p, g, m, v in zip(params, grads, ms, vs):
            m *= b1
            m += (1 - b1) * g
            v *= b2
            v += (1 - b2) * g * g
            p -= np.float32(LR) * (m / c1) / np.sqrt(v / c2 + np.float32(EPS))
    return step


def torch_step(torch):
    params, grads = values()
    tensors = []
    for p, g in zip(params, grads):
        t = torch.tensor(p, requires_grad=True)
        t.grad = torch.tensor(g)
        tensors.append(t)
    opt = torch.optim.Adam(tensors, lr=LR, betas=(BETA1, BETA2), eps=EPS)
    return opt.step


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    count = sum(int(np.prod(s)) for s in SHAPES)
    print("one Adam step over %d float32 parameters in %d tensors, best of %d, %d cores"
          % (count, len(SHAPES), repeats, os.cpu_count()))
    engine = best_time(package_step(), repeats)
    rows = [("zazezad.optim.Adam", engine), ("NumPy update", best_time(numpy_step(), repeats))]
    try:
        import torch
    except ImportError:
        torch = None
        print("PyTorch is not installed (it comes as Debian's package python3-torch): "
              "the torch.optim.Adam column is skipped")
    if torch is not None:
        default_threads = torch.get_num_threads()
        rows.append(("torch.optim.Adam, %d threads" % default_threads, best_time(torch_step(torch), repeats)))
        torch.set_num_threads(1)
        rows.append(("torch.optim.Adam, 1 thread", best_time(torch_step(torch), repeats)))
        torch.set_num_threads(default_threads)
    print(f"{'step':<34}{'time (s)':>12}{'package / this':>16}")
    for name, seconds in rows:
        print(f"{name:<34}{seconds:>12.3e}{engine / seconds:>16.2f}")


if __name__ == "__main__":
    main()
