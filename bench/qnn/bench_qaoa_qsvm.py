"""Timings of the QAOA energy and the swap-test kernel against NumPy state-vector
computations of the same values, in one run.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_qaoa_qsvm.py
"""
import contextlib
import io
import time

import numpy as np

from zazezad.qnn.qaoa.qaoa import QAOA, Hamiltonian_MaxCut
from zazezad.qnn.qsvm.overlap_test import get_kernel_matrix

RING = 10
DEPTH = 3
ROWS, FEATURES = 16, 4


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def numpy_qaoa_energy(spectrum, n, params):
    """Uniform state, then per layer the diagonal cost phase and an RX(-2 beta) on every qubit."""
    p = len(params) // 2
    psi = np.full(2 ** n, 2 ** (-n / 2), dtype=complex)
    for beta, gamma in zip(params[:p], params[p:]):
        psi = psi * np.exp(-1j * gamma * spectrum)
        mixer = np.array([[np.cos(beta), 1j * np.sin(beta)], [1j * np.sin(beta), np.cos(beta)]])
        for q in range(n):
            view = psi.reshape(2 ** (n - q - 1), 2, 2 ** q)
            psi = np.matmul(mixer, view).reshape(-1)
    return float(np.abs(psi) ** 2 @ spectrum)


def numpy_swap_kernel(x):
    """Each entry from a swap-test state vector: two encoded registers and an ancilla,
    the ancilla's probability of 0, then sqrt(2 p0 - 1)."""
    units = x / np.linalg.norm(x, axis=1)[:, None]
    k = np.zeros((len(x), len(x)))
    for i, a in enumerate(units):
        for j, b in enumerate(units):
            pair = np.outer(b, a)  # amplitude [second register, first register]
            swapped = pair.T
            p0 = np.sum(np.abs((pair + swapped) / 2) ** 2)
            k[j, i] = np.sqrt(max(2 * p0 - 1, 0.0))
    return k


def qaoa_case():
    edges = [(i, (i + 1) % RING) for i in range(RING)]
    with contextlib.redirect_stdout(io.StringIO()):
        solver = QAOA(RING, Hamiltonian_MaxCut(edges, [1] * RING))
    params = list(np.random.default_rng(1).uniform(0, 1, 2 * DEPTH))
    spectrum = np.array(solver.exp_list)
    ours = solver.expectation(params)
    reference = numpy_qaoa_energy(spectrum, RING, params)
    assert abs(ours - reference) < 1e-9, (ours, reference)
    t_ours = best_of(lambda: solver.expectation(params), 20)
    t_numpy = best_of(lambda: numpy_qaoa_energy(spectrum, RING, params), 20)
    return "QAOA.expectation, %d-qubit ring, depth %d" % (RING, DEPTH), t_ours, t_numpy


def kernel_case():
    x = np.random.default_rng(2).uniform(0.1, 1.0, (ROWS, FEATURES))
    reference = numpy_swap_kernel(x)
    assert np.allclose(get_kernel_matrix(x), reference, atol=1e-6)
    t_ours = best_of(lambda: get_kernel_matrix(x), 5)
    t_numpy = best_of(lambda: numpy_swap_kernel(x), 5)
    return "get_kernel_matrix swap tests, %d rows x %d features" % (ROWS, FEATURES), t_ours, t_numpy


def main():
    print("%-52s %12s %12s %8s" % ("case", "ours [ms]", "numpy [ms]", "ratio"))
    for name, ours, numpy_time in (qaoa_case(), kernel_case()):
        print("%-52s %12.3f %12.3f %8.2f" % (name, ours * 1e3, numpy_time * 1e3, ours / numpy_time))
    print("ratio = ours / NumPy (above 1: ours is slower)")


if __name__ == "__main__":
    main()
