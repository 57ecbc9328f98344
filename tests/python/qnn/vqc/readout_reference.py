"""NumPy references for the simulator read-out tests: random machines, Pauli matrices on
one wire, marginals and partial traces written the plain way."""
import numpy as np

from zazezad.dtype import kcomplex128
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

PAULI = {
    "i": np.eye(2),
    "x": np.array([[0, 1], [1, 0]]),
    "y": np.array([[0, -1j], [1j, 0]]),
    "z": np.diag([1, -1]),
    "h": np.array([[1, 1], [1, -1]]) / np.sqrt(2),
}


def random_states(batch, n, seed=0, normalise=True):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((batch, 2 ** n)) + 1j * rng.standard_normal((batch, 2 ** n))
    if normalise:
        v /= np.linalg.norm(v, axis=1, keepdims=True)
    return v


def machine_of(states, dtype=kcomplex128):
    """A machine holding the rows of ``states`` [batch, 2**n] as its batched state."""
    batch, size = states.shape
    n = int(np.log2(size))
    m = SimMachine(n, dtype=dtype)
    m.set_states(QTensor(states.reshape([batch] + [2] * n), dtype=dtype))
    return m


def on_wire(op, wire, n):
    """``op`` on ``wire`` of n wires, wire 0 the most significant bit."""
    out = np.eye(1)
    for w in range(n):
        out = np.kron(out, op if w == wire else np.eye(2))
    return out


def expectation(states, op):
    return np.einsum("bi,ij,bj->b", states.conj(), op, states).real


def marginal(probabilities, n, wires):
    """[batch, 2**k] over the listed wires, the first listed the most significant bit."""
    batch = probabilities.shape[0]
    p = probabilities.reshape([batch] + [2] * n)
    p = p.sum(axis=tuple(w + 1 for w in range(n) if w not in wires))
    kept = sorted(wires)
    p = np.transpose(p, [0] + [kept.index(w) + 1 for w in wires])
    return p.reshape(batch, -1)


def reduced_density_matrix(states, n, kept):
    """[batch, 2**k, 2**k] of the kept wires in ascending order."""
    batch = states.shape[0]
    kept = sorted(kept)
    traced = [w for w in range(n) if w not in kept]
    psi = states.reshape([batch] + [2] * n).transpose([0] + [w + 1 for w in kept] + [w + 1 for w in traced])
    psi = psi.reshape(batch, 2 ** len(kept), -1)
    return psi @ psi.conj().transpose(0, 2, 1)


def entropy(rho):
    evs = np.linalg.eigvalsh(rho)
    evs = evs[evs > 1e-12]
    return float(-np.sum(evs * np.log(evs)))
