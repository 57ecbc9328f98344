"""A plain NumPy state vector of the default generator circuit, in the SDK's key order."""
import numpy as np

from reference_statevector import H, LSB_FIRST, StateVector, ry


def generator_probabilities(param, n, rep, start=0):
    """Probability of basis index j, j spelled in the keys with qubit 0 rightmost."""
    sv = StateVector(n)
    p = start
    for q in range(n):
        sv.one(H, q)
    for q in range(n):
        sv.one(ry(param[p]), q)
        p += 1
    for _ in range(rep):
        sv.cz(n - 1, 0)
        for q in range(n - 1):
            sv.cz(q, q + 1)
        for q in range(n):
            sv.one(ry(param[p]), q)
            p += 1
    return np.abs(sv.amplitudes(order=LSB_FIRST)) ** 2


def central_jacobian(param, n, rep, h=1e-5):
    """[outputs, weights] by central differences of the model."""
    param = np.asarray(param, dtype=np.float64)
    columns = []
    for k in range(len(param)):
        up, down = param.copy(), param.copy()
        up[k] += h
        down[k] -= h
        columns.append((generator_probabilities(up, n, rep) - generator_probabilities(down, n, rep)) / (2 * h))
    return np.stack(columns, axis=1)
