"""The cost of recording tiny operations and running small backward passes in this
tree against another built tree (an earlier release), timed in one run, the trees
taking turns round after round, each first in alternate rounds.

Rows (float32, one thread):
- `a + b` on [1000] with a gradient (recorded), and without (untracked);
- `T.sums(x * w).backward()` on [4];
- a chain of ten `tanh(x * w + b)` on [4], forward + backward, and its forward under
  no_grad.
Ratios: the median over the rounds of this tree's time / the other tree's in the same
round (above 1: this tree is slower).

Each tree runs in a worker process of its own (by PYTHONPATH, since both are
`zazezad`), both on one processor, which times its own calls, so the hand-over is not
counted. The trees swap places every round, so neither always runs right after the other
on that processor. From this tree's top folder:

    PYTHONPATH=. /usr/bin/python3 bench/bench_graph_release.py /work/rel-4ddd545 [rounds]
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interleaved_timing import interleaved_self_timed_rounds, median_ratio  # noqa: E402
from tree_worker import Worker, serve  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = ("add [1000], recorded", "add [1000], untracked", "sums(x * w).backward() [4]",
         "ten tanh(x * w + b), forward + backward", "ten tanh(x * w + b), no_grad")


# ---- the worker side: builds a case on first use, then times calls of it


def engine_case(name):
    import numpy as np
    from zazezad.tensor import QTensor, no_grad, tensor as T

    rng = np.random.default_rng(5)
    if name.startswith("add"):
        a = QTensor(rng.standard_normal(1000).astype(np.float32), requires_grad=name.endswith("recorded"))
        b = QTensor(rng.standard_normal(1000).astype(np.float32), requires_grad=name.endswith("recorded"))
        return lambda: a + b
    x, w, b = (QTensor(rng.standard_normal(4).astype(np.float32), requires_grad=True) for _ in range(3))
    if name.startswith("sums"):
        def small_backward():
            x.grad = w.grad = None
            T.sums(x * w).backward()
        return small_backward

    def chain():
        y = x
        for _ in range(10):
            y = T.tanh(y * w + b)
        return y
    if name.endswith("no_grad"):
        def untracked():
            with no_grad():
                chain()
        return untracked

    def forward_backward():
        x.grad = w.grad = b.grad = None
        T.sums(chain()).backward()
    return forward_backward


# ---- the parent side


def main():
    args = [a for a in sys.argv[1:] if not a.isdigit()]
    rounds = int(next((a for a in sys.argv[1:] if a.isdigit()), "31"))
    if not args:
        sys.exit("usage: bench_graph_release.py <other tree> [rounds]")
    # Both trees on one processor, taking turns: neither gets a faster or a less busy one.
    cpu = max(os.sched_getaffinity(0))
    workers = {tree: Worker(__file__, path, threads=1, cpu=cpu)
               for tree, path in (("this", ROOT), ("other", os.path.abspath(args[0])))}
    load = os.getloadavg()
    print(f"load: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; other tree: {os.path.abspath(args[0])}")
    try:
        print(f"{'case':<44}{'us this':>10}{'us other':>10}{'ratio':>8}")
        for case in CASES:
            trees = [(n, w.timer(case)) for n, w in workers.items()]
            t = interleaved_self_timed_rounds([trees], rounds=rounds, number=200)
            this, other = statistics.median(t["this"]), statistics.median(t["other"])
            print(f"{case:<44}{this * 1e6:>10.2f}{other * 1e6:>10.2f}{median_ratio(t, 'this', 'other'):>8.3f}")
    finally:
        for w in workers.values():
            w.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--serve"]:
        serve(engine_case)
    else:
        main()
