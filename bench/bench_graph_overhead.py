"""The graph engine's cost per recorded operation: a chain of small elementwise
operations on 4 float32 elements (where the Python side of recording a node and
running its backward dominates), forward only and forward with backward, with
the gradient on and under no_grad, against PyTorch's same chain when it is
installed (ratio package / torch; above 1: the package is slower).

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_graph_overhead.py [rounds]
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interleaved_timing import interleaved_medians  # noqa: E402

from zazezad.tensor import QTensor, no_grad, tensor as T  # noqa: E402

try:
    import torch
except ImportError:
    torch = None

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 15
CHAIN = 200


def chain(x, w):
    y = x
    for _ in range(CHAIN // 4):
        y = T.tanh(y * w + 0.5) - y
    return y


def package_cases():
    a = np.linspace(-1, 1, 4).astype(np.float32)
    x = QTensor(a, requires_grad=True)
    w = QTensor(a + 0.5, requires_grad=True)

    def forward():
        chain(x, w)

    def forward_backward():
        x.grad = w.grad = None
        T.sums(chain(x, w)).backward()

    def forward_no_grad():
        with no_grad():
            chain(x, w)
    return [("forward", forward), ("forward+backward", forward_backward), ("forward, no_grad", forward_no_grad)]


def torch_cases():
    if torch is None:
        return []
    a = torch.linspace(-1, 1, 4)
    x = a.clone().requires_grad_()
    w = (a + 0.5).requires_grad_()

    def tchain():
        y = x
        for _ in range(CHAIN // 4):
            y = torch.tanh(y * w + 0.5) - y
        return y

    def forward_backward():
        x.grad = w.grad = None
        tchain().sum().backward()

    def forward_no_grad():
        with torch.no_grad():
            tchain()
    return [("torch forward", tchain), ("torch forward+backward", forward_backward),
            ("torch forward, no_grad", forward_no_grad)]


def main():
    if torch is not None:
        torch.set_num_threads(1)
    t = interleaved_medians(package_cases() + torch_cases(), rounds=ROUNDS)
    print("%-28s%14s%14s" % ("case (%d ops)" % CHAIN, "us per op", "/ torch"))
    for name in ("forward", "forward+backward", "forward, no_grad"):
        per_op = t[name] / CHAIN * 1e6
        other = t.get("torch " + name)
        ratio = "%14.2f" % (t[name] / other) if other else "%14s" % "no torch"
        print("%-28s%14.2f%s" % (name, per_op, ratio))


if __name__ == "__main__":
    main()
