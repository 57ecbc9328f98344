import numpy as np
import pytest

import verazara as vz
from reference_statevector import LSB_FIRST, X, embed


def _qaoa_energy(beta, gamma):
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(2)
    prog = vz.QProg() << vz.hadamard_circuit(q) << vz.CNOT(q[0], q[1]) << vz.RZ(q[1], gamma) << vz.CNOT(q[0], q[1])
    prog << vz.RX(q[0], -2 * beta) << vz.RX(q[1], -2 * beta)
    m.directly_run(prog)
    return float(np.dot(abs(m.get_qstate()) ** 2, [0, -1, -1, 0]))


@pytest.mark.parametrize("beta,gamma,energy", [(np.pi / 8, np.pi / 2, -1.0), (np.pi / 8, -np.pi / 2, 0.0),
                                               (0.0, 0.0, -0.5), (0.3, 0.7, -0.5 - 0.5 * np.sin(1.2) * np.sin(0.7))])
def test_qaoa_single_edge(beta, gamma, energy):
    assert _qaoa_energy(beta, gamma) == pytest.approx(energy, abs=1e-14)


def _kernel_circuit(q, n, x, y):
    pi = np.pi
    c = vz.GateCircuit()

    def layer(s, sign):
        for i in range(n):
            if sign > 0:
                c.insert(vz.U2(q[i], 0, pi)).insert(vz.U1(q[i], 2.0 * s[i]))
            else:
                c.insert(vz.U1(q[i], -2.0 * s[i])).insert(vz.U2(q[i], 0, pi))

    def phase(s, factor):
        return vz.U1(q[1], factor * (pi - s[0]) * (pi - s[1]))

    layer(x, 1)
    c << vz.CNOT(q[0], q[1]) << phase(x, 2.0) << vz.CNOT(q[0], q[1])
    layer(x, 1)
    c << vz.CNOT(q[0], q[1]) << phase(x, 2.0) << phase(y, -2.0) << vz.CNOT(q[0], q[1])
    layer(y, -1)
    c << vz.CNOT(q[0], q[1]) << phase(y, -2.0) << vz.CNOT(q[0], q[1])
    layer(y, -1)
    return c


def _dense_of(circuit, n):
    u = np.eye(1 << n, dtype=complex)
    for g in circuit.flatten():
        m = g.matrix()
        targets = [g.qubits[-1].addr] if g.name == "CNOT" else [x.addr for x in g.qubits]
        controls = [g.qubits[0].addr] if g.name == "CNOT" else []
        u = embed(X if g.name == "CNOT" else m, targets, controls, n, order=LSB_FIRST) @ u
    return u


@pytest.mark.parametrize("x,y,p00", [((0.1, 0.2), (0.3, 0.4), 0.1034841), ((0.0, 0.0), (np.pi / 2, 0.0), None)])
def test_kernel_circuit(x, y, p00):
    m = vz.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(2), m.cAlloc_many(2)
    circuit = _kernel_circuit(q, 2, x, y)
    assert len(circuit.flatten()) == 26
    prob = m.prob_run_dict(vz.QProg() << (vz.GateCircuit() << circuit), q)["00"]
    assert prob == pytest.approx(abs(_dense_of(circuit, 2)[0, 0]) ** 2, abs=1e-14)
    if p00 is None:
        assert prob < 1e-28
    else:
        assert prob == pytest.approx(p00, abs=5e-8)
    counts = m.run_with_configuration(vz.QProg() << circuit << vz.measure_all(q, c), c, 1024)
    assert sum(counts.values()) == 1024


def test_perceptron_state_signs():
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(5)
    m.directly_run(vz.QProg() << vz.hadamard_circuit(q[:4]) << vz.Z(q[3]))
    state = m.get_qstate()
    assert state.shape == (16,)
    assert list(np.nonzero(state.real < 0)[0]) == list(range(8, 16))


@pytest.mark.parametrize("t1,t2", [(0.3, 0.3), (0.2, 1.9), (0.0, np.pi), (2.5, 0.4)])
def test_kmeans_swap_test(t1, t2):
    m = vz.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(3), m.cAlloc_many(3)
    prog = vz.QProg() << vz.H(q[0]) << vz.H(q[1]) << vz.H(q[2])
    prog << vz.U3(q[1], t1, np.pi, np.pi) << vz.U3(q[2], t2, np.pi, np.pi)
    prog << vz.SWAP(q[1], q[2]).control(q[0]) << vz.H(q[0])
    want = (1 - np.cos((t1 - t2) / 2) ** 2) / 2
    assert m.prob_run_list(prog, q[0])[1] == pytest.approx(want, abs=1e-14)
    prog << vz.Measure(q[0], c[0]) << vz.Reset(q[0]) << vz.Reset(q[1]) << vz.Reset(q[2])
    counts = m.run_with_configuration(prog, c, 1024)
    assert set(counts) <= {"000", "001"} and sum(counts.values()) == 1024
