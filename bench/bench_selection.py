"""Times reads and writes of tensor selections (integers and slices with steps, on
any axis), a number written into a row, fill_ and index_select, from 2^16 to 2^26
selected elements, against NumPy's a[key].copy() (and a[key] = v, a[key] = 3,
a.fill(3), np.take) on the same array in the same run, the two sides taking turns
round after round (medians compared; ratio package / NumPy, above 1: the package
is slower); the number written into a row and fill_ also for every dtype. Then the
peak memory a selection adds (index_select of one 128 MiB row, and the same row
read by a slice) against the bytes it selects, each in a fresh process. Given
other built trees (an earlier release, say), the reads and writes also run in a
worker process per tree, this one included, each timing its own calls, taking
turns, the first place passing from tree to tree each round (ratio this tree /
other tree). Prints the machine's load.

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_selection.py [rounds] [other tree ...]
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interleaved_timing import interleaved_medians, interleaved_self_timed_medians  # noqa: E402
from tree_worker import Worker, serve  # noqa: E402

from zazezad.tensor import QTensor, tensor as T  # noqa: E402

ROUNDS = int(next((a for a in sys.argv[1:] if a.isdigit()), "7"))
OTHER_TREES = [os.path.abspath(a) for a in sys.argv[1:] if not a.isdigit() and a != "--serve"]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DTYPES = [np.int8, np.float32]
EVERY_DTYPE = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64, np.float32, np.float64, np.complex64,
               np.complex128]


def cases_of(n, dtype):
    """(name, package call, NumPy call) for n selected elements."""
    rng = np.random.default_rng(0)
    rows = (rng.standard_normal((2, n)) * 100).astype(dtype)
    stepped = (rng.standard_normal((2, 2 * n)) * 100).astype(dtype)
    columns = (rng.standard_normal((n, 4)) * 100).astype(dtype)
    value = rows[0].copy()
    tr, ts, tc, tv = QTensor(rows), QTensor(stepped), QTensor(columns), QTensor(value)

    def write_row():
        tr[1, :] = tv

    def write_row_numpy():
        rows[1, :] = value
    return [
        ("t[1, :]", lambda: tr[1, :], lambda: rows[1, :].copy()),
        ("t[::-1, ::2]", lambda: ts[::-1, ::2], lambda: stepped[::-1, ::2].copy()),
        ("t[:, 1] of [n, 4]", lambda: tc[:, 1], lambda: columns[:, 1].copy()),
        ("t[1, :] = v", write_row, write_row_numpy),
        *number_cases(tr, rows),
        ("index_select(t, 0, [1])", lambda: T.index_select(tr, 0, [1]), lambda: np.take(rows, [1], axis=0)),
    ]


def number_cases(t, a):
    """A number written into row 1 of a [2, n] tensor, and fill_ of the [n] row tensor
    t[0] (package, NumPy)."""
    row, row_array = t[0], a[0].copy()

    def write_number():
        t[1, :] = 3

    def write_number_numpy():
        a[1, :] = 3
    return [("t[1, :] = 3", write_number, write_number_numpy),
            ("t.fill_(3) of [n]", lambda: row.fill_(3), lambda: row_array.fill(3))]


def every_dtype_rows(n=1 << 22):
    print(f"\n{'number written, n = 2^%d' % (n.bit_length() - 1):<26}{'dtype':>11}{'package (us)':>14}"
          f"{'numpy (us)':>12}{'ratio':>8}")
    for dtype in EVERY_DTYPE:
        a = np.zeros((2, n), dtype)
        for name, ours, theirs in number_cases(QTensor(a), a):
            m = interleaved_medians([("package", ours), ("numpy", theirs)], rounds=ROUNDS, number=1)
            print(f"{name:<26}{np.dtype(dtype).name:>11}{m['package'] * 1e6:>14.1f}{m['numpy'] * 1e6:>12.1f}"
                  f"{m['package'] / m['numpy']:>8.2f}")


def timing_rows():
    print(f"{'selection':<26}{'dtype':>8}{'n':>7}{'package (us)':>14}{'numpy (us)':>12}{'ratio':>8}")
    for dtype in DTYPES:
        for k in range(16, 27, 2):
            n = 1 << k
            for name, ours, theirs in cases_of(n, dtype):
                number = max(1, (1 << 22) // n)
                m = interleaved_medians([("package", ours), ("numpy", theirs)], rounds=ROUNDS, number=number)
                print(f"{name:<26}{np.dtype(dtype).name:>8}{'2^%d' % k:>7}{m['package'] * 1e6:>14.1f}"
                      f"{m['numpy'] * 1e6:>12.1f}{m['package'] / m['numpy']:>8.2f}")


PEAK_CHILD = """
import numpy as np
from zazezad.dtype import kint8
from zazezad.tensor import tensor as T
def status(field):
    with open("/proc/self/status") as s:
        for line in s:
            if line.startswith(field):
                return int(line.split()[1]) * 1024
t = T.full([2, 1 << 27], 1, dtype=kint8)
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak starts again from what the process holds now
before = status("VmRSS:")
r = %s
print((status("VmHWM:") - before) / 2**20)
"""


def peak_rows():
    selected = (1 << 27) / 2**20
    print(f"\n{'peak rise of':<34}{'selected (MiB)':>16}{'peak rise (MiB)':>17}")
    for call in ("T.index_select(t, 0, [1])", "t[1, :]", "t[:, ::2]"):
        done = subprocess.run([sys.executable, "-c", PEAK_CHILD % call], capture_output=True, text=True)
        rise = done.stdout.strip() or done.stderr.strip().splitlines()[-1]
        print(f"{call:<34}{selected:>16.0f}{rise:>17}")


# ---- this tree against other built trees: reads and writes through the public API,
# each tree in a worker process of its own (the trees by PYTHONPATH: both are zazezad).

TREE_CASES = ["t[1, :]", "t[1, :] = v", "t[1, :] = 3", "t.fill_(3)", "t[::-1, ::2] = v", "t[[1, 0], ::2] = v",
              "t[[1, 0], 1]"]


def tree_case(name):
    """The call of case ``name``: "<case>|<dtype>|<n>" over a [2, n] tensor."""
    case, dtype, n = name.split("|")
    a = (np.random.default_rng(0).standard_normal((2, int(n))) * 100).astype(dtype)
    t = QTensor(a)
    v = QTensor(a[0].copy())
    half = QTensor(a[:, ::2][::-1].copy())
    calls = {
        "t[1, :]": lambda: t[1, :],
        "t[1, :] = v": lambda: t.__setitem__((1, slice(None)), v),
        "t[1, :] = 3": lambda: t.__setitem__((1, slice(None)), 3),
        "t.fill_(3)": lambda: t.fill_(3),
        "t[::-1, ::2] = v": lambda: t.__setitem__((slice(None, None, -1), slice(None, None, 2)), half),
        "t[[1, 0], ::2] = v": lambda: t.__setitem__(([1, 0], slice(None, None, 2)), half),
        "t[[1, 0], 1]": lambda: t[[1, 0], 1],
    }
    return calls[case]


def tree_rows(others):
    workers = {"this": Worker(__file__, ROOT), **{tree: Worker(__file__, tree) for tree in others}}
    names = [os.path.basename(tree) for tree in others]
    print(f"\n{'this tree against':<22}{'dtype':>8}{'n':>6}{'this (us)':>11}" + "".join(f"{n:>16}" for n in names))
    try:
        for case in TREE_CASES:
            for dtype in ("int8", "float32"):
                for k in (10, 22):
                    name = f"{case}|{dtype}|{1 << k}"
                    number = max(1, (1 << 20) // (1 << k)) * 4
                    m = interleaved_self_timed_medians([[(w, workers[w].timer(name)) for w in workers]],
                                                       rounds=ROUNDS, number=number)
                    print(f"{case:<22}{dtype:>8}{'2^%d' % k:>6}{m['this'] * 1e6:>11.2f}"
                          + "".join(f"{m['this'] / m[tree]:>16.2f}" for tree in others))
    finally:
        for w in workers.values():
            w.close()


def main():
    print("selections against NumPy, medians of %d interleaved rounds, %d cores, load %s"
          % (ROUNDS, os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg())))
    timing_rows()
    every_dtype_rows()
    if OTHER_TREES:
        tree_rows(OTHER_TREES)
    peak_rows()
    print("load after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--serve"]:
        serve(tree_case)
    else:
        main()
