"""Whole sums of small-integer and bool tensors against the float32 sum of as many
elements, and against NumPy's sum into int64 of the same array: the engine widens
each element to the int64 result as it reads it, so a sum needs no widened copy of
the tensor. Prints the machine's load, then per dtype the median times (interleaved
rounds), the ratios engine / engine float32 sum and engine / NumPy, and the peak rise
of the resident size during one sum in a fresh process (MiB; the input itself is
made before the mark).

    PYTHONPATH=. /usr/bin/python3 bench/reductions/bench_widening_sums.py [log2 elements]
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.dirname(HERE))
from zazezad import _core  # noqa: E402
from interleaved_timing import interleaved_medians  # noqa: E402
from peak_rise import peak_rise_mib  # noqa: E402

DTYPES = ["int8", "uint8", "bool", "int16", "int32"]


def array_of(dtype, n):
    rng = np.random.default_rng(0)
    if dtype == "bool":
        return rng.random(n) < 0.5
    if dtype == "float32":
        return rng.random(n, dtype=np.float32)
    info = np.iinfo(dtype)
    return rng.integers(max(info.min, -100), min(info.max, 100), n, dtype=dtype)


def main():
    log2 = int(sys.argv[1]) if len(sys.argv) > 1 else 28
    n = 2 ** log2
    print("load average %s; whole sums of 2^%d elements" % (" ".join("%.2f" % x for x in os.getloadavg()), log2))
    base = array_of("float32", n)
    base_tensor = _core.Tensor(base)
    print("%-8s %12s %12s %12s %10s %10s %12s" % ("dtype", "engine ms", "float32 ms", "numpy ms", "/float32",
                                                  "/numpy", "peak MiB"))
    for dtype in DTYPES:
        a = array_of(dtype, n)
        t = _core.Tensor(a)
        expected = int(a.sum(dtype=np.int64))
        assert np.asarray(t.sum()).item() == expected, dtype
        times = interleaved_medians([("engine", t.sum), ("float32", base_tensor.sum),
                                     ("numpy", lambda: a.sum(dtype=np.int64))], rounds=7, number=2)
        setup = ("import numpy as np\nfrom zazezad import _core\n"
                 "t = _core.Tensor(np.zeros(%d, np.%s))" % (n, dtype if dtype != "bool" else "bool_"))
        rise = peak_rise_mib(setup, "t.sum()")
        print("%-8s %12.2f %12.2f %12.2f %10.2f %10.2f %12.1f" % (
            dtype, times["engine"] * 1e3, times["float32"] * 1e3, times["numpy"] * 1e3,
            times["engine"] / times["float32"], times["engine"] / times["numpy"], rise))
        del t, a


if __name__ == "__main__":
    main()
