"""Perceptron construction, zero-noise extrapolation and expressibility sampling, each against a
plain NumPy computation of the same values in the same run (ratio = package / NumPy; above 1:
the package is slower)."""
import itertools
import time

import numpy as np
import verazara as pm

from zazezad.qnn.mitigating import zne_with_poly_extrapolate, poly_extrapolate
from zazezad.qnn.pm_op_wrapper import CNOT, EXP, RX, RY, RZ, qnode
from zazezad.qnn.qp.neuron_model import CombinationMap, QuantumNeuron
from zazezad.utils.utils import default_noise_config


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return value, time.perf_counter() - start


def numpy_sign_keys():
    """The sign vector of every hypergraph state: the product of the sign gates on each basis index."""
    basis = np.arange(16)
    bits = (basis[:, None] >> np.arange(4)) & 1  # bit q of index k belongs to qubit q
    tables = CombinationMap().get_combinations()
    factors = []
    for table in tables:
        signs = []
        for vector in table:
            s = np.ones(16, dtype=np.int64)
            if table is tables[0]:
                for q, on in enumerate(vector):
                    if on == 1:
                        s *= 1 - 2 * bits[:, q]
            else:
                for entry in vector:
                    if isinstance(entry, list):
                        qubits = [int(q) for q in entry] if table is not tables[3] else [0, 1, 2, 3]
                        s *= 1 - 2 * np.prod(bits[:, qubits], axis=1)
            signs.append(s)
        factors.append(signs)
    keys = set()
    for c3, c2, cz, z in itertools.product(factors[3], factors[2], factors[1], factors[0]):
        keys.add(tuple(((c3 * c2 * cz * z) > 0).astype(int)))
    return keys


def bench_neuron():
    neuron, ours = timed(QuantumNeuron)
    keys, base = timed(numpy_sign_keys)
    assert keys == set(neuron.input_state_cir_dict)
    print("QuantumNeuron() (65536 circuits, 32768 runs): %.2f s vs NumPy keys %.2f s, ratio %.1f"
          % (ours, base, ours / base))


GATES = [("RX", 0), ("RY", 1), ("CNOT", (0, 1)), ("RZ", 2), ("RX", 3), ("CNOT", (1, 2)), ("RY", 0), ("RZ", 1),
         ("CNOT", (2, 3)), ("RX", 2), ("RY", 3), ("CNOT", (3, 0)), ("RZ", 0), ("RX", 1), ("RY", 2), ("CNOT", (0, 2)),
         ("RZ", 3), ("RX", 0), ("RY", 1), ("RZ", 2)]


def circuit(x, qlists, machine):
    prog = pm.QProg()
    wrappers = {"RX": RX, "RY": RY, "RZ": RZ}
    for k, (name, where) in enumerate(GATES):
        if name == "CNOT":
            prog.insert(CNOT()(qlists, list(where)))
        else:
            prog.insert(wrappers[name]()(qlists, where, x * (k + 1) / 10))
    return EXP()(machine, "Z0", prog, qlists, [0])


def _one(u, q, n=4):
    full = np.array([[1.0]])
    for k in range(n - 1, -1, -1):
        full = np.kron(full, u if k == q else np.eye(2))
    return full


def _cnot(c, t, n=4):
    idx = np.arange(2 ** n)
    m = np.zeros((2 ** n, 2 ** n))
    m[np.where((idx >> c) & 1 == 1, idx ^ (1 << t), idx), idx] = 1
    return m


def _rot(name, a):
    c, s = np.cos(a / 2), np.sin(a / 2)
    if name == "RX":
        return np.array([[c, -1j * s], [-1j * s, c]])
    if name == "RY":
        return np.array([[c, -s], [s, c]], dtype=complex)
    return np.diag([np.exp(-0.5j * a), np.exp(0.5j * a)])


def numpy_zne(x, factors, p=0.01):
    flips = [_one(np.array([[0, 1], [1, 0]]), q) for q in range(4)]
    ops = []
    for k, (name, where) in enumerate(GATES):
        if name == "CNOT":
            ops.append((_cnot(*where), list(where)))
        else:
            ops.append((_one(_rot(name, x * (k + 1) / 10), where), [where]))
    z0 = _one(np.diag([1, -1]), 0)
    values = []
    for s in factors:
        whole, frac = int(np.floor((s - 1) / 2)), int((s - 1) - np.floor((s - 1) / 2) * 2)
        tail = int(round(frac * len(ops) / 2))
        seq = list(ops)
        for _ in range(whole):
            seq += [(u.conj().T, q) for u, q in reversed(ops)] + ops
        seq += [(u.conj().T, q) for u, q in reversed(ops[len(ops) - tail:])] + ops[len(ops) - tail:]
        rho = np.zeros((16, 16), complex)
        rho[0, 0] = 1
        for u, qubits in seq:
            rho = u @ rho @ u.conj().T
            for q in qubits:
                rho = (1 - p) * rho + p * flips[q] @ rho @ flips[q]
        values.append(np.real(np.trace(z0 @ rho)))
    return poly_extrapolate(factors, values, 2)


def bench_zne():
    m = pm.NoiseQVM()
    m.init_qvm()
    q = m.qAlloc_many(4)
    default_noise_config(m, q)
    node = qnode()(circuit)
    node(0.7, q, m)
    factors = [1, 2, 3, 4, 5, 6]
    ours_value, ours = timed(lambda: zne_with_poly_extrapolate(node, factors, q, m, 2))
    base_value, base = timed(lambda: numpy_zne(0.7, factors))
    assert abs(ours_value - base_value) < 1e-9, (ours_value, base_value)
    print("zne_with_poly_extrapolate, 4 qubits, 20 gates, six factors: %.1f ms vs NumPy density matrices %.1f ms, "
          "ratio %.2f" % (ours * 1e3, base * 1e3, ours / base))


def bench_expressibility():
    from zazezad.qnn.ansatz import HardwareEfficientAnsatz
    from zazezad.qnn.circuit_expressibility.expressivity_eval import fidelity_of_cir

    def numpy_fidelities(s):
        def state(w):
            w = w.reshape(3, 3, 3)
            psi = np.zeros(8, complex)
            psi[0] = 1
            for d in range(3):
                for i in range(3):
                    for j, name in enumerate(("RX", "RY", "RZ")):
                        psi = _one(_rot(name, w[d, i, j]), i, 3) @ psi
                if d < 2:
                    for i in range(2):
                        psi = _cnot(i, i + 1, 3) @ psi
            return psi
        return [abs(np.vdot(state(np.random.uniform(0, 2 * np.pi, 27)), state(np.random.uniform(0, 2 * np.pi, 27))))
                ** 2 for _ in range(s // 2)]

    _, ours = timed(lambda: fidelity_of_cir(HardwareEfficientAnsatz, 3, 2, 400))
    _, base = timed(lambda: numpy_fidelities(400))
    print("fidelity_of_cir, 3 qubits, depth 2, s = 400: %.2f s vs NumPy %.2f s, ratio %.2f" % (ours, base, ours / base))


if __name__ == "__main__":
    bench_neuron()
    bench_zne()
    bench_expressibility()
