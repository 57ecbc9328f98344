"""Times add, multiply, exp and tensor-scalar multiply of float32 tensors in the
engine against NumPy in the same run, and prints the ratios (engine / NumPy;
below 1 means the engine is faster).

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_arithmetic.py
"""
import timeit

import numpy as np

from zazezad import _core

SIZES = [10 ** 3, 10 ** 5, 10 ** 7]


def best_time(f, size):
    repeat = 5
    number = max(1, 10 ** 6 // size)
    return min(timeit.repeat(f, repeat=repeat, number=number)) / number


def main():
    print(f"{'operation':<18}{'elements':>10}{'engine (s)':>14}{'numpy (s)':>14}{'ratio':>8}")
    for size in SIZES:
        rng = np.random.default_rng(0)
        a = rng.standard_normal(size).astype(np.float32)
        b = rng.standard_normal(size).astype(np.float32)
        ta, tb = _core.Tensor(a), _core.Tensor(b)
        cases = [
            ("add", lambda: ta.add(tb), lambda: a + b),
            ("multiply", lambda: ta.mult(tb), lambda: a * b),
            ("exp", lambda: ta.exp(), lambda: np.exp(a)),
            ("scalar multiply", lambda: ta.mult(2.5), lambda: a * np.float32(2.5)),
        ]
        for name, engine, numpy in cases:
            te, tn = best_time(engine, size), best_time(numpy, size)
            print(f"{name:<18}{size:>10}{te:>14.3e}{tn:>14.3e}{te / tn:>8.2f}")


if __name__ == "__main__":
    main()
