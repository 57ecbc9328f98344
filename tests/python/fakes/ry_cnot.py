"""The one circuit the kit doubles simulate: every qubit q gets RY(x[q]) then RY(w[q]),
then a CNOT ladder 0 -> 1 -> ... -> n-1; the result is the 2^n probabilities with
qubit 0 as the least significant bit of an outcome index."""
import numpy as np

from reference_statevector import LSB_FIRST, StateVector, ry


def probabilities(x, w):
    x = np.asarray(x, dtype=np.float64).reshape(-1)
    w = np.asarray(w, dtype=np.float64).reshape(-1)
    n = x.size
    sv = StateVector(n)
    for q in range(n):
        sv.one(ry(w[q]) @ ry(x[q]), q)
    for q in range(n - 1):
        sv.cnot(q, q + 1)
    return np.abs(sv.amplitudes(order=LSB_FIRST)) ** 2
