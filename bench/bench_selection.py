"""Times reads and writes of tensor selections (integers and slices with steps, on
any axis) and index_select, from 2^16 to 2^26 selected elements, against NumPy's
a[key].copy() (and a[key] = v, np.take) on the same array in the same run, the
two sides taking turns round after round (medians compared; ratio package /
NumPy, above 1: the package is slower). Then the peak memory a selection adds
(index_select of one 128 MiB row, and the same row read by a slice) against the
bytes it selects, each in a fresh process. Prints the machine's load.

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_selection.py [rounds]
"""
import os
import subprocess
import sys

import numpy as np

from interleaved_timing import interleaved_medians

from zazezad.tensor import QTensor, tensor as T

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
DTYPES = [np.int8, np.float32]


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
        ("index_select(t, 0, [1])", lambda: T.index_select(tr, 0, [1]), lambda: np.take(rows, [1], axis=0)),
    ]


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


def main():
    print("selections against NumPy, medians of %d interleaved rounds, %d cores, load %s"
          % (ROUNDS, os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg())))
    timing_rows()
    peak_rows()
    print("load after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main()
