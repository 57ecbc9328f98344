"""The operations the QAOA solver, the swap-test kernel and the quantum SVM rely on,
in the forms those callers use them."""
import numpy as np
import pytest

import verazara as vz

RX_HALF_PI = np.array([[1, -1j], [-1j, 1]]) / np.sqrt(2)


def _state(machine, circuit):
    machine.directly_run(vz.QProg() << circuit)
    return machine.get_qstate()


@pytest.mark.parametrize("flipped,index", [([0], 1), ([1], 2), ([2], 4), ([0, 2], 5), ([0, 1, 2], 7)])
def test_basis_order_is_little_endian_in_state_and_outcomes(machine, flipped, index):
    q = machine.qAlloc_many(3)
    circuit = vz.GateCircuit()
    for i in range(3):
        # every qubit is touched, so the state has all 2^3 amplitudes
        circuit << (vz.X(q[i]) if i in flipped else vz.RX(q[i], 0.0))
    want = np.zeros(8)
    want[index] = 1
    np.testing.assert_allclose(np.abs(_state(machine, circuit)), want, atol=1e-15)
    probs = machine.prob_run_dict(vz.QProg() << circuit, q, -1)
    assert probs[format(index, "03b")] == pytest.approx(1.0)
    for i in range(3):
        assert machine.get_prob_dict(q[i])["1"] == pytest.approx(float(i in flipped))


@pytest.mark.parametrize("container", [vz.GateCircuit, vz.QProg])
def test_shift_appends_in_place_and_returns_the_same_object(machine, container):
    q = machine.qAlloc_many(2)
    c = container()
    assert (c << vz.H(q[0]) << vz.CNOT(q[0], q[1])) is c
    assert c.insert(vz.X(q[1])) is c
    assert [g.name for g in c.flatten()] == ["H", "CNOT", "X"]


def test_one_classical_bit_reads_back_as_c0_and_directly_run_measures_mid_circuit(machine):
    q = machine.qAlloc_many(2)
    c = machine.cAlloc_many(1)
    assert len(c) == 1
    prog = vz.QProg() << vz.X(q[0]) << vz.Measure(q[0], c[0]) << vz.CNOT(q[0], q[1])
    assert machine.directly_run(prog) == {"c0": True}
    np.testing.assert_allclose(np.abs(machine.get_qstate()), [0, 0, 0, 1], atol=1e-15)


def test_get_prob_dict_takes_a_bare_qubit(machine):
    q = machine.qAlloc_many(2)
    machine.directly_run(vz.QProg() << vz.RX(q[0], 2 * np.arcsin(np.sqrt(0.3))) << vz.H(q[1]))
    probs = machine.get_prob_dict(q[0])
    assert list(probs) == ["0", "1"]
    assert probs["1"] == pytest.approx(0.3)
    run = machine.prob_run_dict(vz.QProg() << vz.H(q[1]), q[1], -1)
    assert run == pytest.approx({"0": 0.5, "1": 0.5})


@pytest.mark.parametrize("gate,matrix", [
    (lambda q: vz.RX(q, np.pi / 2), RX_HALF_PI),
    (lambda q: vz.RZ(q, np.pi / 2), np.diag([np.exp(-1j * np.pi / 4), np.exp(1j * np.pi / 4)])),
    (lambda q: vz.H(q), np.array([[1, 1], [1, -1]]) / np.sqrt(2)),
    (lambda q: vz.X(q), np.array([[0, 1], [1, 0]])),
])
def test_rotation_conventions(gate, matrix):
    # RX(t) = exp(-i t X / 2) and RZ(t) = exp(-i t Z / 2): the QAOA angles' signs depend on them
    np.testing.assert_allclose(gate(_one_qubit()).matrix(), matrix, atol=1e-15)


def _one_qubit():
    m = vz.CPUQVM()
    m.init_qvm()
    return m.qAlloc()


def test_controlled_swap_and_dagger(machine):
    q = machine.qAlloc_many(3)
    # control given a bare qubit, a register and a list
    prog = vz.QProg() << vz.X(q[0]) << vz.X(q[2]) << vz.SWAP(q[0], q[1]).control(q[2])
    np.testing.assert_allclose(np.abs(_state(machine, prog)), np.eye(8)[0b110], atol=1e-15)
    enc = vz.amplitude_encode([q[0]], [0.6, 0.8])
    prog = vz.QProg() << vz.H(q[1]) << vz.H(q[2]) << enc.control([q[1], q[2]])
    state = _state(machine, prog)
    np.testing.assert_allclose(state[[6, 7]], np.array([0.6, 0.8]) / 2, atol=1e-15)
    np.testing.assert_allclose(state[[0, 2, 4]], [0.5, 0.5, 0.5], atol=1e-15)
    undone = vz.QProg() << enc << enc.dagger() << vz.hadamard_circuit(q) << vz.hadamard_circuit(q)
    np.testing.assert_allclose(np.abs(_state(machine, undone)), np.eye(8)[0], atol=1e-15)


def test_amplitude_encode_loads_a_short_vector_padded(machine):
    q = machine.qAlloc_many(2)
    state = _state(machine, vz.amplitude_encode(q, [3.0, 0.0, 4.0]))
    np.testing.assert_allclose(state, [0.6, 0, 0.8, 0], atol=1e-15)


def test_machine_kinds_and_lifecycle():
    m = vz.init_quantum_machine(vz.SimMachineType.CPU)
    m.set_configure(64, 64)
    assert len(m.qAlloc_many(3)) == 3 and m.allocated_qubit_count() == 3
    vz.destroy_quantum_machine(m)
    with pytest.raises(RuntimeError):
        m.qAlloc()
    cpu = vz.CPUQVM()
    for init in (cpu.initQVM, cpu.init_qvm):
        init()
        assert cpu.allocated_qubit_count() == 0  # every initialisation starts empty
        cpu.qAlloc_many(2)


@pytest.mark.parametrize("build,terms", [
    (lambda: vz.PauliOperator(0), [({}, 0.0)]),
    (lambda: vz.PauliOperator(0.5) - vz.PauliOperator("Z0 Z1", 0.5), [({}, 0.5), ({0: "Z", 1: "Z"}, -0.5)]),
    (lambda: (vz.PauliOperator("Z1 Z0", 0.5) - vz.PauliOperator(0.5)) * 3, [({0: "Z", 1: "Z"}, 1.5), ({}, -1.5)]),
])
def test_pauli_operator_algebra_and_term_list(build, terms):
    assert [(dict(t), c) for t, c in build().toHamiltonian(1)] == terms


def test_pauli_operator_in_place_subtraction():
    op = vz.PauliOperator(0)
    op -= vz.PauliOperator("Z0 Z2", 2.0)
    op -= vz.PauliOperator(1.0)
    assert [(list(t), c) for t, c in op.toHamiltonian(1)] == [([], -1.0), ([0, 2], -2.0)]


def test_hhl_solves_into_the_b_register_with_the_ancilla_set(machine):
    a = np.array([[2.0, 1.0], [1.0, 3.0]])
    b = [1.0, 0.0]
    hhl = vz.HHLAlg(machine)
    circuit = hhl.get_hhl_circuit(a.reshape(-1).tolist(), b, 0)
    reg, anc = hhl.get_qubit_for_b(), hhl.get_ancillary_qubit()
    c = machine.cAlloc_many(1)
    assert machine.directly_run(vz.QProg() << circuit << vz.Measure(anc, c[0])) == {"c0": True}
    x = np.linalg.solve(a, b)
    probs = machine.get_prob_dict(reg[0])
    assert probs["1"] == pytest.approx(x[1] ** 2 / (x ** 2).sum())
