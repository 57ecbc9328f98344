"""Times whole-tensor sum and mean of 10^7 float32 elements and float32 matrix
products at 64, 256 and 1024 against NumPy in the same run, and prints the
time ratios (engine / NumPy; above 1 means the engine is slower)."""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from zazezad import _core  # noqa: E402


def best_time(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def report(name, engine, numpy_time):
    print(f"{name:<22} engine {engine * 1e3:9.3f} ms   numpy {numpy_time * 1e3:9.3f} ms   ratio {engine / numpy_time:7.2f}")


def main():
    rng = np.random.default_rng(0)
    data = rng.random(10**7, dtype=np.float32)
    tensor = _core.Tensor(data)
    report("sum 1e7 float32", best_time(tensor.sum, 5), best_time(data.sum, 5))
    report("mean 1e7 float32", best_time(tensor.mean, 5), best_time(data.mean, 5))
    for n in (64, 256, 1024):
        a = rng.random((n, n), dtype=np.float32)
        b = rng.random((n, n), dtype=np.float32)
        ta, tb = _core.Tensor(a), _core.Tensor(b)
        repeats = 20 if n < 1024 else 5
        report(f"matmul {n}x{n} float32", best_time(lambda: _core.Tensor.mult2D(ta, tb), repeats),
               best_time(lambda: a @ b, repeats))


if __name__ == "__main__":
    main()
