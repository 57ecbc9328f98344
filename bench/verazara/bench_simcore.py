"""Timings of the verazara simulator against a plain NumPy state vector.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/verazara/bench_simcore.py
"""

import time

import numpy as np

import verazara as vz

WIDE = 20
TARGET = 7
EXTRA_GATES = 40
THETA = 0.37


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def per_gate_native_seconds():
    """One RY on a 20-qubit state: the difference between programs with and
    without EXTRA_GATES more RY gates, so state setup and return cancel out."""
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(WIDE)
    base = vz.hadamard_circuit(q)
    longer = vz.QProg() << base
    for _ in range(EXTRA_GATES):
        longer << vz.RY(q[TARGET], THETA)
    short = vz.QProg() << base
    t_long = best_of(lambda: m.prob_run_list(longer, []), 5)
    t_short = best_of(lambda: m.prob_run_list(short, []), 5)
    return (t_long - t_short) / EXTRA_GATES


def per_gate_numpy_seconds():
    c, s = np.cos(THETA / 2), np.sin(THETA / 2)
    matrix = np.array([[c, -s], [s, c]], dtype=complex)
    state = np.full(1 << WIDE, 2 ** (-WIDE / 2), dtype=complex)
    view = state.reshape(1 << (WIDE - TARGET - 1), 2, 1 << TARGET)
    return best_of(lambda: np.matmul(matrix, view), 7)


def small_program():
    """A call that builds and runs a 4-qubit, 20-gate program with one expectation read-out."""
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(4)
    z = vz.PauliOperator("Z0 Z1")

    def build_and_run():
        prog = vz.QProg()
        for k in range(4):
            prog << vz.H(q[k]) << vz.RY(q[k], 0.1 * k) << vz.RZ(q[k], 0.2)
        for k in range(4):
            prog << vz.CNOT(q[k], q[(k + 1) % 4]) << vz.RX(q[k], 0.3)
        return m.get_expectation(prog, z, q)

    return build_and_run


def small_program_seconds():
    build_and_run = small_program()
    rounds = 2000
    return best_of(lambda: [build_and_run() for _ in range(rounds)], 3) / rounds


def machine_setup_seconds():
    def setup():
        m = vz.CPUQVM()
        m.init_qvm()
        m.qAlloc_many(4)
        m.cAlloc_many(4)

    rounds = 5000
    return best_of(lambda: [setup() for _ in range(rounds)], 3) / rounds


def shot_run_seconds():
    m = vz.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(4), m.cAlloc_many(4)
    prog = vz.QProg() << vz.hadamard_circuit(q) << vz.CNOT(q[0], q[1]) << vz.measure_all(q, c)
    return best_of(lambda: m.run_with_configuration(prog, c, 1024), 50)


def main():
    native = per_gate_native_seconds()
    numpy_gate = per_gate_numpy_seconds()
    moved = 2 * (1 << WIDE) * 16  # each amplitude read and written once
    print("20-qubit RY gate:   verazara %8.3f ms   numpy %8.3f ms   ratio numpy/verazara %.2f"
          % (native * 1e3, numpy_gate * 1e3, numpy_gate / native))
    print("bytes per second:   verazara %8.2f GB/s numpy %8.2f GB/s" % (moved / native / 1e9, moved / numpy_gate / 1e9))
    print("4-qubit 20-gate program, build + run + expectation: %.1f us" % (small_program_seconds() * 1e6))
    print("machine creation + init + allocation: %.1f us" % (machine_setup_seconds() * 1e6))
    print("1024-shot run of a 4-qubit program: %.1f us" % (shot_run_seconds() * 1e6))


if __name__ == "__main__":
    main()
