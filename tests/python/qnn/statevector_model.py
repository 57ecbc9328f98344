"""A plain NumPy state vector that tests drive gate by gate, to check what SDK circuits prepare."""
import numpy as np

H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)
PAULI = {"X": X, "Y": Y, "Z": Z}


def rx(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


ROTATIONS = {"rx": rx, "ry": ry, "rz": rz}


class StateVector:
    """Qubit k is axis k of a (2,) * n array, starting in |0...0>."""

    def __init__(self, n):
        self.state = np.zeros((2,) * n, dtype=complex)
        self.state[(0,) * n] = 1

    def one(self, matrix, q):
        self.state = np.moveaxis(np.tensordot(matrix, self.state, axes=([1], [q])), 0, q)
        return self

    def cnot(self, control, target):
        index = [slice(None)] * self.state.ndim
        index[control] = 1
        sub = self.state[tuple(index)]
        axis = target if target < control else target - 1
        self.state[tuple(index)] = np.flip(sub, axis=axis)
        return self

    def cz(self, a, b):
        index = [slice(None)] * self.state.ndim
        index[a] = 1
        index[b] = 1
        self.state[tuple(index)] *= -1
        return self

    def expectation(self, term):
        """<psi| P |psi> of a Pauli text such as "Z0 X1" (qubit indices within the register)."""
        applied = StateVector.__new__(StateVector)
        applied.state = self.state.copy()
        for factor in term.split():
            applied.one(PAULI[factor[0]], int(factor[1:]))
        return float(np.vdot(self.state, applied.state).real)

    def sdk_order(self):
        """The amplitudes in the SDK's read-out order: qubit 0 is the least significant bit."""
        return self.state.transpose(list(range(self.state.ndim))[::-1]).reshape(-1)


def machine_state(machine, circuit):
    """The amplitudes ``machine`` prepares from ``circuit`` (every allocated qubit touched)."""
    import verazara as vz
    machine.directly_run(vz.QProg() << circuit)
    return machine.get_qstate()


def central_difference(f, x, eps=1e-5):
    """d f / d x of a scalar function of an array, by central differences."""
    x = np.array(x, dtype=np.float64)
    grad = np.zeros_like(x)
    for i in np.ndindex(x.shape):
        up, down = x.copy(), x.copy()
        up[i] += eps
        down[i] -= eps
        grad[i] = (f(up) - f(down)) / (2 * eps)
    return grad
