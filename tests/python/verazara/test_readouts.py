import numpy as np
import pytest

import verazara as vz
from reference_statevector import LSB_FIRST, marginal, pauli_matrix


def test_ordering_rule_is_the_same_for_every_readout(machine):
    q, c = machine.qAlloc_many(3), machine.cAlloc_many(3)
    prog = vz.QProg() << vz.X(q[1])
    assert machine.prob_run_list(prog, q, -1) == [0, 0, 1.0, 0, 0, 0, 0, 0]
    assert machine.prob_run_dict(prog, q, -1) == {format(j, "03b"): float(j == 2) for j in range(8)}
    assert list(machine.prob_run_dict(prog, q, -1)) == sorted(format(j, "03b") for j in range(8))
    assert machine.get_prob_dict(q)["010"] == 1.0
    np.testing.assert_array_equal(abs(machine.get_qstate()), [0, 1])  # only q[1] was touched
    assert machine.prob_run_list(prog, [q[2], q[1]]) == [0, 0, 1.0, 0]
    shots = vz.QProg() << prog << vz.measure_all(q, c)
    assert machine.run_with_configuration(shots, c, 50) == {"010": 50}
    assert machine.run_with_configuration(shots, [c[1], c[0]], 7) == {"01": 7}
    assert machine.directly_run(shots) == {"c0": False, "c1": True, "c2": False}


def test_probabilities_are_marginals_of_the_state(machine):
    q = machine.qAlloc_many(3)
    prog = vz.QProg() << vz.RY(q[0], 0.4) << vz.CNOT(q[0], q[2]) << vz.RX(q[1], 1.1) << vz.H(q[2])
    machine.prob_run_list(prog, q)
    state = machine.get_qstate()
    for subset in ([0], [2, 0], [1, 2, 0]):
        got = machine.prob_run_list(prog, [q[i] for i in subset])
        np.testing.assert_allclose(got, marginal(np.abs(state) ** 2, subset, 3, order=LSB_FIRST), atol=1e-15)
        assert all(type(p) is float for p in got)
    assert machine.prob_run_list(prog, q[1]) == machine.get_prob_list(q[1])
    assert list(machine.prob_run_dict(prog, q[2])) == ["0", "1"]


def test_probability_edge_cases(machine):
    q = machine.qAlloc_many(2)
    prog = vz.QProg() << vz.H(q[0])
    assert machine.prob_run_list(prog, []) == [1.0]
    assert machine.prob_run_dict(prog, []) == {"": 1.0}
    assert machine.prob_run_list(prog, q[1]) == pytest.approx([1.0, 0.0], abs=1e-15)  # never touched
    with pytest.raises(ValueError):
        machine.prob_run_list(prog, [q[0], q[0]])
    with pytest.raises(ValueError):
        machine.prob_run_list(prog, q, 2)


def test_exact_readouts_refuse_measured_programs(machine):
    q, c = machine.qAlloc_many(1), machine.cAlloc_many(1)
    prog = vz.QProg() << vz.H(q[0]) << (vz.GateCircuit() << vz.Measure(q[0], c[0]))
    for call in (lambda: machine.prob_run_list(prog, q), lambda: machine.prob_run_dict(prog, q),
                 lambda: machine.get_expectation(prog, vz.PauliOperator("Z0"), q)):
        with pytest.raises(ValueError):
            call()
    reset = vz.QProg() << vz.Reset(q[0])
    with pytest.raises(ValueError):
        machine.prob_run_list(reset, q)


def test_readouts_before_any_run_raise(machine):
    q = machine.qAlloc_many(1)
    for call in (machine.get_qstate, lambda: machine.get_prob_list(q), lambda: machine.get_prob_dict(q)):
        with pytest.raises(RuntimeError):
            call()


EXPECTATION_CASES = [
    {"Z0": 1.0},
    {"X0 X1": 0.5, "Y2": -1.25, "": 0.75},
    {"Z0 Z1 Z2": 2.0, "Y0 X2": 0.3, "X1": -0.7, "Y1 Z2": 1.1},
]


@pytest.mark.parametrize("terms", EXPECTATION_CASES)
def test_expectation_of_pauli_sums_matches_dense(machine, terms):
    q = machine.qAlloc_many(3)
    prog = vz.QProg()
    prog << vz.RY(q[0], 0.3) << vz.RX(q[1], -0.9) << vz.H(q[2]) << vz.CNOT(q[2], q[0]) << vz.RZ(q[2], 0.6)
    prog << vz.RXX(q[1], q[2], 0.8) << vz.S(q[1])
    machine.prob_run_list(prog, q)
    state = machine.get_qstate()
    op = vz.PauliOperator(terms)
    want = sum(c * np.vdot(state, pauli_matrix(f, 3, order=LSB_FIRST) @ state).real for f, c in op.toHamiltonian(True))
    for observable in (op, op.toHamiltonian(True), list(op.toHamiltonian(True))):
        got = machine.get_expectation(prog, observable, q)
        assert type(got) is float
        assert got == pytest.approx(want, abs=1e-13)


def test_expectation_index_is_position_in_the_given_list(machine):
    q = machine.qAlloc_many(3)
    prog = vz.QProg() << vz.X(q[2])
    assert machine.get_expectation(prog, vz.PauliOperator("Z0"), [q[2], q[0]]) == -1.0
    assert machine.get_expectation(prog, vz.PauliOperator("Z1 X0", 2.0), [q[2], q[0]]) == 0.0
    assert machine.get_expectation(prog, vz.PauliOperator("Z1"), [q[2], q[1]]) == 1.0  # untouched qubit
    with pytest.raises(ValueError):
        machine.get_expectation(prog, vz.PauliOperator("Z2"), [q[2], q[0]])


def test_exact_readouts_are_bit_identical_across_calls_and_machines(machine):
    other = vz.GPUQVM()
    other.init_qvm()
    values = []
    for m in (machine, machine, other):
        q = m.qAlloc_many(2)
        prog = vz.QProg() << vz.RY(q[0], 0.123456789) << vz.CNOT(q[0], q[1]) << vz.RX(q[1], 1e-4)
        values.append((m.get_expectation(prog, vz.PauliOperator("Z0 Z1", 0.5), q), m.prob_run_list(prog, q)))
    assert values[0] == values[1] == values[2]


def test_get_qstate_covers_touched_qubits_in_address_order(machine):
    q = machine.qAlloc_many(5)
    prog = vz.QProg() << vz.H(q[3]) << vz.X(q[1])
    machine.directly_run(prog)
    state = machine.get_qstate()
    assert state.dtype == np.complex128 and state.shape == (4,)
    np.testing.assert_allclose(state, [0, 1 / np.sqrt(2), 0, 1 / np.sqrt(2)], atol=1e-15)
    state[:] = 0
    assert abs(machine.get_qstate()).sum() > 0  # a new array every call


def test_more_than_25_simulated_qubits_is_refused():
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(26)
    with pytest.raises(RuntimeError):
        m.prob_run_list(vz.hadamard_circuit(q), q[0])
