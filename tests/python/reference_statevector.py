"""The NumPy reference state vector the simulators are checked against: one table of
one-qubit matrices, one set of rotations, dense operators, marginals and reduced density
matrices written the plain way.

Bit order is a parameter. MSB_FIRST puts qubit 0 in the most significant bit of a basis
index (the package simulator's order); LSB_FIRST puts it in the least significant bit (the
SDK stand-in's read-out order). A matrix acting on several targets indexes them in the same
order: targets[0] is its most (MSB_FIRST) or least (LSB_FIRST) significant bit."""
import numpy as np

MSB_FIRST = "msb_first"
LSB_FIRST = "lsb_first"

SQ2 = 1 / np.sqrt(2)
I = np.eye(2, dtype=complex)
H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)
MATRICES = {"I": I, "H": H, "X": X, "Y": Y, "Z": Z}


def rotation(pauli, theta):
    """exp(-i theta/2 P) of a Pauli matrix P."""
    return np.cos(theta / 2) * np.eye(pauli.shape[0]) - 1j * np.sin(theta / 2) * pauli


def rx(t):
    return rotation(X, t)


def ry(t):
    return rotation(Y, t)


def rz(t):
    return rotation(Z, t)


ROTATIONS = {"rx": rx, "ry": ry, "rz": rz}


def _bit(qubit, n, order):
    """The bit of a basis index that holds ``qubit`` of n."""
    if order == MSB_FIRST:
        return n - 1 - qubit
    if order == LSB_FIRST:
        return qubit
    raise ValueError(f"unknown bit order {order!r}")


def embed(matrix, targets, controls, n, *, order):
    """The 2**n matrix of ``matrix`` on ``targets``, active when every control qubit is 1."""
    dim = 1 << n
    k = len(targets)
    target_bits = [_bit(t, n, order) for t in targets]
    # Bit j of the matrix's own index belongs to target sub_bits[j].
    sub_bits = list(range(k)) if order == LSB_FIRST else list(range(k))[::-1]
    control_bits = [_bit(c, n, order) for c in controls]
    full = np.zeros((dim, dim), dtype=complex)
    for col in range(dim):
        if any(not (col >> c) & 1 for c in control_bits):
            full[col, col] = 1
            continue
        sub_col = sum(((col >> b) & 1) << s for s, b in zip(sub_bits, target_bits))
        rest = col
        for b in target_bits:
            rest &= ~(1 << b)
        for sub_row in range(1 << k):
            row = rest | sum(((sub_row >> s) & 1) << b for s, b in zip(sub_bits, target_bits))
            full[row, col] += matrix[sub_row, sub_col]
    return full


def apply(states, matrix, targets, n, *, order):
    """``states`` [..., 2**n] after ``matrix`` [2**k, 2**k] acts on ``targets`` (ordered as
    in `embed`); a stack [batch, 2**k, 2**k] gives each row of states [batch, 2**n] its own
    matrix. The targets' axes go to the front, one matrix product, and back: no 2**n matrix,
    so it serves registers `embed` is too large for."""
    lead = states.shape[:-1]
    first, k = len(lead), len(targets)
    # Axis j of the moved block is bit j of the matrix index, most significant first.
    listed = list(targets) if order == MSB_FIRST else list(targets)[::-1]
    axes = [first + _axis(t, n, order) for t in listed]
    front = list(range(first, first + k))
    moved = np.moveaxis(states.reshape(lead + (2,) * n), axes, front)
    product = matrix @ moved.reshape(lead + (1 << k, -1))
    return np.moveaxis(product.reshape(moved.shape), front, axes).reshape(states.shape)


def pauli_matrix(factors, n, *, order):
    """The dense matrix of a {qubit: letter} Pauli product on n qubits."""
    full = np.eye(1 << n, dtype=complex)
    for q, letter in factors.items():
        full = embed(MATRICES[letter], [q], [], n, order=order) @ full
    return full


def expectation(states, op):
    """<psi| op |psi> of each row of ``states`` [batch, 2**n]."""
    return np.einsum("bi,ij,bj->b", states.conj(), op, states).real


def random_states(batch, n, seed=0, normalise=True):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((batch, 2 ** n)) + 1j * rng.standard_normal((batch, 2 ** n))
    if normalise:
        v /= np.linalg.norm(v, axis=1, keepdims=True)
    return v


def _axis(qubit, n, order):
    """The axis of ``qubit`` once a 2**n index is reshaped to (2,) * n."""
    return n - 1 - _bit(qubit, n, order)


def marginal(probabilities, qubits, n, *, order):
    """[..., 2**k] over the listed qubits of probabilities [..., 2**n]; the first listed
    qubit is the most (MSB_FIRST) or least (LSB_FIRST) significant bit of the result."""
    lead = probabilities.shape[:-1]
    p = probabilities.reshape(lead + (2,) * n)
    p = p.sum(axis=tuple(len(lead) + _axis(q, n, order) for q in range(n) if q not in qubits))
    kept = sorted(_axis(q, n, order) for q in qubits)
    listed = [kept.index(_axis(q, n, order)) for q in qubits]
    if order == LSB_FIRST:
        listed = listed[::-1]
    p = np.transpose(p, list(range(len(lead))) + [len(lead) + i for i in listed])
    return p.reshape(lead + (-1,))


def reduced_density_matrix(states, n, kept, *, order):
    """[batch, 2**k, 2**k] of the kept qubits of states [batch, 2**n], in ascending order."""
    batch = states.shape[0]
    kept = sorted(kept)
    kept_axes = [_axis(q, n, order) for q in kept]
    if order == LSB_FIRST:
        kept_axes = kept_axes[::-1]
    traced_axes = [_axis(q, n, order) for q in range(n) if q not in kept]
    psi = states.reshape([batch] + [2] * n).transpose([0] + [a + 1 for a in kept_axes + traced_axes])
    psi = psi.reshape(batch, 2 ** len(kept), -1)
    return psi @ psi.conj().transpose(0, 2, 1)


def entropy(rho):
    evs = np.linalg.eigvalsh(rho)
    evs = evs[evs > 1e-12]
    return float(-np.sum(evs * np.log(evs)))


class StateVector:
    """A state vector tests drive gate by gate: qubit k is axis k of a (2,) * n array,
    starting in |0...0>."""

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
            applied.one(MATRICES[factor[0]], int(factor[1:]))
        return float(np.vdot(self.state, applied.state).real)

    def amplitudes(self, *, order):
        """The 2**n amplitudes with basis indices in the given bit order."""
        if order == MSB_FIRST:
            return self.state.reshape(-1)
        if order == LSB_FIRST:
            return self.state.transpose(list(range(self.state.ndim))[::-1]).reshape(-1)
        raise ValueError(f"unknown bit order {order!r}")


def central_difference(f, x, eps=1e-5):
    """d f / d x of a real scalar function of an array, by central differences; for a
    complex array, dL/dRe + i dL/dIm (the package's gradient of a complex value)."""
    x = np.array(x, dtype=np.complex128 if np.iscomplexobj(x) else np.float64)
    parts = (1, 1j) if np.iscomplexobj(x) else (1,)
    grad = np.zeros_like(x)
    for i in np.ndindex(x.shape):
        for part in parts:
            up, down = x.copy(), x.copy()
            up[i] += eps * part
            down[i] -= eps * part
            grad[i] += part * (f(up) - f(down)) / (2 * eps)
    return grad
