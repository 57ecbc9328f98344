"""Times the package's per-call paths against PyTorch on one thread (set once for
the whole run, not per call) in one run: a QTensor add of two 4-element float32
tensors (with and without requires_grad), the MLP 16-32-1 + MSE forward, backward
and SGD update at batch 32, and a tensor times a Python float at 4M elements.
The sides of a row run interleaved, round after round; the medians are compared
(ratio = package / torch; below 1 the package is faster).

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_package_paths.py [rounds]
"""
import os
import statistics
import sys

import numpy as np

from compare import once  # the same batching as the comparison table

from zazezad.nn import Linear, ReLu
from zazezad.nn.loss import MeanSquaredError
from zazezad.tensor import QTensor

try:
    import torch
except ImportError:
    torch = None

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 9
LR = 0.01


def report(name, ours, theirs):
    samples = {"ours": [], "torch": []}
    for _ in range(ROUNDS):
        samples["ours"].append(once(ours))
        if theirs is not None:
            samples["torch"].append(once(theirs))
    mine = statistics.median(samples["ours"])
    cell = f"{mine / statistics.median(samples['torch']):>10.2f}" if theirs is not None else f"{'no torch':>10}"
    print(f"{name:<48}{mine * 1e6:>12.1f}{cell}")


def small_add():
    a = np.arange(4, dtype=np.float32)
    qa, qb = QTensor(a), QTensor(a + 1)
    ga, gb = QTensor(a, requires_grad=True), QTensor(a + 1, requires_grad=True)
    pa = pb = pga = pgb = None
    if torch is not None:
        pa, pb = torch.from_numpy(a), torch.from_numpy(a + 1)
        pga, pgb = pa.clone().requires_grad_(), pb.clone().requires_grad_()
    report("QTensor add, 4 float32", lambda: qa + qb, torch and (lambda: pa + pb))
    report("QTensor add, 4 float32, requires_grad", lambda: ga + gb, torch and (lambda: pga + pgb))


def mlp_step():
    rng = np.random.default_rng(3)
    x = rng.standard_normal((32, 16)).astype(np.float32)
    y = rng.standard_normal((32, 1)).astype(np.float32)
    first, act, second, loss = Linear(16, 32, dtype=6), ReLu(), Linear(32, 1, dtype=6), MeanSquaredError()
    qx, qy = QTensor(x), QTensor(y)
    params = [first.weights, first.bias, second.weights, second.bias]

    def ours():
        for p in params:
            p.grad = None
        loss(qy, second(act(first(qx)))).backward()
        for p in params:
            p.data.sub_(p.grad.data.mult(LR))

    theirs = None
    if torch is not None:
        model = torch.nn.Sequential(torch.nn.Linear(16, 32), torch.nn.ReLU(), torch.nn.Linear(32, 1))
        sgd = torch.optim.SGD(model.parameters(), lr=LR)
        tx, ty = torch.from_numpy(x), torch.from_numpy(y)

        def theirs():
            sgd.zero_grad()
            torch.nn.functional.mse_loss(model(tx), ty).backward()
            sgd.step()

    report("MLP 16-32-1 + MSE forward, backward, SGD, b32", ours, theirs)


def scalar_multiply():
    a = np.random.default_rng(4).standard_normal(4 * 2 ** 20).astype(np.float32)
    q = QTensor(a)
    p = torch.from_numpy(a) if torch is not None else None
    report("QTensor * 2.0, 4M float32", lambda: q * 2.0, torch and (lambda: p * 2.0))


def main():
    if torch is not None:
        torch.set_num_threads(1)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; {ROUNDS} rounds; "
          f"PyTorch {'not installed' if torch is None else torch.__version__ + ' on 1 thread'}")
    print(f"{'case':<48}{'package µs':>12}{'/torch 1T':>10}")
    small_add()
    mlp_step()
    scalar_multiply()


if __name__ == "__main__":
    main()
