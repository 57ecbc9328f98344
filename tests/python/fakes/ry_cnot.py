"""The one circuit the kit doubles simulate: every qubit q gets RY(x[q]) then RY(w[q]),
then a CNOT ladder 0 -> 1 -> ... -> n-1; the result is the 2^n probabilities with
qubit 0 as the least significant bit of an outcome index."""
import numpy as np


def _ry(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s], [s, c]])


def probabilities(x, w):
    x = np.asarray(x, dtype=np.float64).reshape(-1)
    w = np.asarray(w, dtype=np.float64).reshape(-1)
    n = x.size
    state = np.zeros((2,) * n)  # axis q is qubit q
    state[(0,) * n] = 1
    for q in range(n):
        gate = _ry(w[q]) @ _ry(x[q])
        state = np.moveaxis(np.tensordot(gate, state, axes=([1], [q])), 0, q)
    for q in range(n - 1):
        on = [slice(None)] * n
        on[q] = 1  # control set; slicing drops axis q, so the target is axis q of the slice
        state[tuple(on)] = np.flip(state[tuple(on)], axis=q).copy()
    probs = state ** 2
    return np.transpose(probs, list(reversed(range(n)))).reshape(-1)
