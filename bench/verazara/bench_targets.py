"""The simulator's two speed figures, each against its bound, in one run:

- a one-qubit gate on a 20-qubit state against the copy bound: a pass reads and
  writes the state once (2 x 16 MiB), so its floor is the time NumPy takes to
  copy a state of the same size, measured in the same rounds; printed as the
  fraction of the bound reached (copy time / gate time; 1.0 is the bound);
- building and running a 4-qubit, 20-gate program with one expectation.

Rounds interleave the sides and medians are compared. Run from the repository root:
    PYTHONPATH=. /usr/bin/python3 bench/verazara/bench_targets.py [rounds]
"""

import os
import statistics
import sys
import time

import numpy as np

import verazara as vz
from bench_simcore import small_program

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 9
WIDE = 20
EXTRA_GATES = 40
SMALL_PROGRAM_CALLS = 500


def seconds(f, number=1):
    start = time.perf_counter()
    for _ in range(number):
        f()
    return (time.perf_counter() - start) / number


def gate_against_copy(target):
    """(seconds per gate, seconds per copy): a gate's time is the difference
    between runs with and without EXTRA_GATES more gates, so state setup and
    return cancel out."""
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(WIDE)
    base = vz.QProg() << vz.RZ(q[WIDE - 1], 0.1)  # every run simulates all WIDE qubits
    for k in range(WIDE - 1):
        base << vz.RZ(q[k], 0.1)
    longer = vz.QProg() << base
    for _ in range(EXTRA_GATES):
        longer << vz.RY(q[target], 0.37)
    source = np.full(1 << WIDE, 0.5 + 0.5j)
    copy = np.empty_like(source)
    gate, plain, copies = [], [], []
    for _ in range(ROUNDS):
        copies.append(seconds(lambda: np.copyto(copy, source), 5))
        gate.append(seconds(lambda: m.prob_run_list(longer, [])))
        plain.append(seconds(lambda: m.prob_run_list(base, [])))
    per_gate = (statistics.median(gate) - statistics.median(plain)) / EXTRA_GATES
    return per_gate, statistics.median(copies)


def small_program_seconds():
    build_and_run = small_program()
    build_and_run()
    return statistics.median(seconds(build_and_run, SMALL_PROGRAM_CALLS) for _ in range(ROUNDS))


def main():
    print("load average %.1f on %d cores; %d rounds; OMP_NUM_THREADS=%s"
          % (os.getloadavg()[0], os.cpu_count(), ROUNDS, os.environ.get("OMP_NUM_THREADS", "unset")))
    state_bytes = (1 << WIDE) * 16
    for target in (0, 7, WIDE - 1):
        per_gate, per_copy = gate_against_copy(target)
        print("RY on qubit %2d of %d: %7.3f ms   copy %7.3f ms (%5.1f GB/s)   fraction of the copy bound %.2f"
              "  (target >= 0.80)" % (target, WIDE, per_gate * 1e3, per_copy * 1e3, 2 * state_bytes / per_copy / 1e9,
                                      per_copy / per_gate))
    print("4-qubit 20-gate program, build + run + expectation: %.1f us  (target <= 15)"
          % (small_program_seconds() * 1e6))


if __name__ == "__main__":
    main()
