"""Batched products of many small matrices, and the CPU time of a loop of tiny
operations.

1. `bmm` of 131,072 products of 2x2 by 2x1 (complex64; a state of 17 wires
   viewed at its last wire) and of 4,096 products of 16x16 by 16x16 (float32),
   host and emulated GPU, against NumPy's `matmul` and PyTorch's `bmm` (when
   Debian's python3-torch is installed), each on one thread and on the default
   threads. The results are compared before anything is timed. Ratio engine /
   baseline (above 1: the engine is slower).
2. CPU time over wall time (resource.getrusage) of 10,000 tiny operations
   (5,000 times an add of 64 elements and a bmm of 4 products of 2x2 by 2x1),
   then of 500 steps
   of a parallel exp of 10^6 elements followed by 1 ms of Python, each in a
   fresh interpreter: with the package's wait setting, with the OpenMP
   runtime's own default spin (GOMP_SPINCOUNT=300000), and on one thread. The
   closer the team's figures come to the one-thread row, the less its idle
   threads burn while the engine waits.

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_small_products.py [repeats]
"""
import ctypes
import json
import os
import subprocess
import sys
import timeit

import numpy as np

# The emulated GPUs of a build without CUDA; a count the caller chose is kept.
os.environ.setdefault("ZAZEZAD_EMULATED_GPUS", "2")
from zazezad import _core  # noqa: E402  (loads the OpenMP runtime before PyTorch can)

Tensor = _core.Tensor
GOMP = ctypes.CDLL("libgomp.so.1")


def best_time(f, repeats):
    f()
    return min(timeit.repeat(f, repeat=repeats, number=1))


def complex64(rng, *shape):
    return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)


def cases():
    rng = np.random.default_rng(0)
    return [("131072 x (2x2 @ 2x1) complex64", complex64(rng, 131072, 2, 2), complex64(rng, 131072, 2, 1)),
            ("4096 x (16x16 @ 16x16) float32", rng.standard_normal((4096, 16, 16)).astype(np.float32),
             rng.standard_normal((4096, 16, 16)).astype(np.float32))]


def with_threads(threads, torch, f):
    """Runs f with the engine's (and PyTorch's) team capped at `threads`."""
    saved = GOMP.omp_get_max_threads()
    saved_torch = torch.get_num_threads() if torch else None
    GOMP.omp_set_num_threads(threads)
    if torch:
        torch.set_num_threads(threads)
    try:
        return f()
    finally:
        GOMP.omp_set_num_threads(saved)
        if torch:
            torch.set_num_threads(saved_torch)


def product_rows(torch, repeats):
    rows = []
    for name, a, b in cases():
        want = np.matmul(a.astype(np.complex128), b.astype(np.complex128))
        ta, tb = Tensor(a), Tensor(b)
        ga, gb = ta.GPU(1000), tb.GPU(1000)
        runs = {"engine host": lambda: Tensor.bmm(ta, tb, 0, 0),
                "engine emulated GPU": lambda: Tensor.bmm(ga, gb, 0, 0),
                "numpy matmul": lambda: np.matmul(a, b)}
        if torch:
            xa, xb = torch.from_numpy(a), torch.from_numpy(b)
            runs["torch bmm"] = lambda: torch.bmm(xa, xb)
        for label, run in runs.items():
            got = run()
            got = np.asarray(got.CPU() if label.endswith("GPU") else got)
            scale = np.matmul(np.abs(a).astype(np.float64), np.abs(b).astype(np.float64))
            assert np.all(np.abs(got - want) <= 40 * np.finfo(a.dtype).eps * scale), label
        for threads in (1, None):
            team = "default" if threads is None else "1 thread"
            times = {label: (best_time(run, repeats) if threads is None
                             else with_threads(1, torch, lambda run=run: best_time(run, repeats)))
                     for label, run in runs.items()}
            rows.append((name, team, times))
    return rows


# A fresh interpreter, so the OpenMP runtime reads the wait settings it is given.
LOOP = r"""
import json, resource, time
import numpy as np
from zazezad import _core
T = _core.Tensor
rng = np.random.default_rng(1)
small = T(rng.standard_normal(64).astype(np.float32))
a = T(rng.standard_normal((4, 2, 2)).astype(np.complex64))
b = T(rng.standard_normal((4, 2, 1)).astype(np.complex64))
big = T(rng.standard_normal(1_000_000).astype(np.float32))
# The BLAS libraries' start-up threads spin for about 0.1 s after they load;
# the loops measure the steady state after it.
time.sleep(0.3)
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
def measure(step, n):
    big.exp()
    c0, w0 = cpu(), time.perf_counter()
    for _ in range(n):
        step()
    wall = time.perf_counter() - w0
    return {"wall": wall, "ratio": (cpu() - c0) / wall}
def tiny():
    small.add(small)
    T.bmm(a, b, 0, 0)
def python_gap():
    big.exp()
    end = time.perf_counter() + 1e-3
    while time.perf_counter() < end:
        pass
print(json.dumps({"tiny": measure(tiny, 5000), "gaps": measure(python_gap, 500)}))
"""


def loop_rows():
    rows = []
    for label, extra in (("package setting", {}), ("runtime default spin", {"GOMP_SPINCOUNT": "300000"}),
                         ("one thread", {"OMP_NUM_THREADS": "1"})):
        env = {k: v for k, v in os.environ.items() if k not in ("GOMP_SPINCOUNT", "OMP_WAIT_POLICY")}
        env.update(extra, PYTHONPATH=os.getcwd())
        done = subprocess.run([sys.executable, "-c", LOOP], env=env, capture_output=True, text=True, check=True)
        rows.append((label, json.loads(done.stdout)))
    return rows


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    try:
        import torch
    except ImportError:
        torch = None
        print("PyTorch is not installed (it comes as Debian's package python3-torch): its column is skipped")
    print("best of %d, %d cores, load %.1f; NumPy keeps its own threads in every row"
          % (repeats, os.cpu_count(), os.getloadavg()[0]))
    for name, team, times in product_rows(torch, repeats):
        engine = times["engine host"]
        line = "%-32s %-8s host %8.3f ms  emulated GPU %8.3f ms  numpy %8.3f ms (x%.2f)" % (
            name, team, engine * 1e3, times["engine emulated GPU"] * 1e3, times["numpy matmul"] * 1e3,
            engine / times["numpy matmul"])
        if "torch bmm" in times:
            line += "  torch %8.3f ms (x%.2f)" % (times["torch bmm"] * 1e3, engine / times["torch bmm"])
        print(line)
    for label, result in loop_rows():
        print("%-22s 5,000 x (add of 64 + bmm of 4 x 2x2@2x1): CPU/wall %.2f over %.3f s; "
              "500 x (exp of 10^6 + 1 ms of Python): CPU/wall %.2f over %.3f s"
              % (label, result["tiny"]["ratio"], result["tiny"]["wall"], result["gaps"]["ratio"],
                 result["gaps"]["wall"]))


if __name__ == "__main__":
    main()
