"""A plain NumPy state vector of the default generator circuit, in the SDK's key order."""
import numpy as np

H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)


def ry(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s], [s, c]])


def apply_one(state, matrix, q, n):
    """Qubit q is bit q of the basis index."""
    view = state.reshape(2 ** (n - 1 - q), 2, 2 ** q)
    return np.einsum("ab,ibj->iaj", matrix, view).reshape(-1)


def apply_cz(state, a, b):
    index = np.arange(len(state))
    both = ((index >> a) & 1) & ((index >> b) & 1)
    return np.where(both == 1, -state, state)


def generator_probabilities(param, n, rep, start=0):
    """Probability of basis index j, j spelled in the keys with qubit 0 rightmost."""
    state = np.zeros(2 ** n)
    state[0] = 1.0
    p = start
    for q in range(n):
        state = apply_one(state, H, q, n)
    for q in range(n):
        state = apply_one(state, ry(param[p]), q, n)
        p += 1
    for _ in range(rep):
        state = apply_cz(state, n - 1, 0)
        for q in range(n - 1):
            state = apply_cz(state, q, q + 1)
        for q in range(n):
            state = apply_one(state, ry(param[p]), q, n)
            p += 1
    return np.abs(state) ** 2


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
