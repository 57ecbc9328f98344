"""Gates and containers made natively: argument handling of the gate functions,
`<<`, reference cycles through gates, and the one-call expectation of a plain
program against the general path (same values, same failures, same run count)."""

import gc
import weakref

import numpy as np
import pytest

import verazara as vz


@pytest.mark.parametrize("call,message", [
    (lambda q: vz.RX(q[0]), "missing required argument 'theta'"),
    (lambda q: vz.RX(q[0], 0.1, 0.2), "takes 2 positional arguments but 3 were given"),
    (lambda q: vz.H(q[0], q[1]), "takes 1 positional argument but 2 were given"),
    (lambda q: vz.RX(q[0], angle=0.1), "unexpected keyword argument 'angle'"),
    (lambda q: vz.CNOT(q[0], control=q[1]), "multiple values for argument 'control'"),
    (lambda q: vz.U3(q[0], 0.1, lam=0.2), "missing required argument 'phi'"),
])
def test_gate_function_argument_errors(machine, call, message):
    q = machine.qAlloc_many(2)
    with pytest.raises(TypeError, match=message):
        call(q)


def test_keyword_and_positional_calls_make_the_same_gate(machine):
    q = machine.qAlloc_many(3)
    by_position = vz.U3(q[2], 0.1, 0.2, 0.3)
    by_keyword = vz.U3(lam=0.3, q=q[2], phi=0.2, theta=0.1)
    assert by_keyword._record == by_position._record == (vz.U3(q[2], 0, 0, 0)._code, 0, 1, 0, 3, 2)
    assert by_keyword.params == by_position.params and by_keyword.qubits == (q[2],)
    cnot = vz.CNOT(target=q[0], control=q[1])
    assert cnot.qubits == (q[1], q[0]) and cnot._record[-2:] == (1, 0)


def test_shift_refuses_a_left_operand_that_is_not_a_container(machine):
    q = machine.qAlloc_many(1)
    prog = vz.QProg()
    for left in (5, vz.H(q[0])):
        with pytest.raises(TypeError, match="unsupported operand"):
            left << prog
    assert prog.children() == []


def test_machine_in_a_cycle_through_its_gates_is_collected():
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(2)
    m.get_expectation(vz.QProg() << vz.H(q[0]) << vz.CNOT(q[0], q[1]), vz.PauliOperator("Z0"), q)
    # the machine's last run holds the gates, which hold the qubits, which hold the machine
    gone = weakref.ref(m)
    del m, q
    gc.collect()
    assert gone() is None


def _program(q, angle):
    return (vz.QProg() << vz.RY(q[0], angle) << vz.RY(q[1], angle) << vz.CNOT(q[0], q[2]) << vz.RX(q[2], angle)
            << vz.H(q[1]).control(q[0]))


def _plain_and_general(case, max_simulated=None):
    """The case's outcome (value, or exception type and text, with the run count
    it adds) for the plain program and for the same program reading a var, which
    takes the general path, each on a fresh machine."""
    outcomes = []
    for angle in (0.45, vz.var(0.45)):
        machine = vz.CPUQVM()
        machine.init_qvm()
        if max_simulated is not None:
            machine._max_simulated = max_simulated
        q = machine.qAlloc_many(4)
        prog, observable, readout = case(machine, q, _program(q, angle))
        try:
            outcome = machine.get_expectation(prog, observable, readout)
        except Exception as exc:  # noqa: BLE001 - compared across the two paths
            outcome = (type(exc), str(exc))
        outcomes.append((outcome, machine.run_count))
    return outcomes


def _free(machine, q):
    machine.qFree(q)
    return q


CASES = {
    "value": lambda m, q, p: (p, vz.PauliOperator({"Z0 Z2": 0.5, "X1": 2.0, "Y3": 1.0}), q),
    "tuple read-out": lambda m, q, p: (p, vz.PauliOperator("Z0 X1"), (q[2], q[1])),
    "one qubit read-out": lambda m, q, p: (p, vz.PauliOperator("Z0"), q[2]),
    "untouched qubit": lambda m, q, p: (p, vz.PauliOperator({"Z0 Z1": 1.0, "X0": 3.0}), [q[3], q[0]]),
    "freed program qubit": lambda m, q, p: (p, vz.PauliOperator("Z0"), [q[0], _free(m, q[2]) and q[3]]),
    "freed read-out qubit": lambda m, q, p: (p, vz.PauliOperator("Z0"), [_free(m, q[3])]),
    "read-out listed twice": lambda m, q, p: (p, vz.PauliOperator("Z0"), [q[1], q[1]]),
    "read-out not a qubit": lambda m, q, p: (p, vz.PauliOperator("Z0"), [q[0], 3]),
    "Pauli index beyond": lambda m, q, p: (p, vz.PauliOperator("Z0 Z2"), [q[0], q[1]]),
    "same qubit twice": lambda m, q, p: (p << vz.CNOT(q[1], q[1]), vz.PauliOperator("Z0"), q),
    "Hamiltonian pairs": lambda m, q, p: (p, [({1: "X", 2: "Z"}, 0.25), ({0: "Y", 2: "Y"}, -1.5)], q),
}


@pytest.mark.parametrize("case", list(CASES.values()), ids=list(CASES))
def test_one_call_expectation_matches_the_general_path(case):
    plain, general = _plain_and_general(case)
    assert plain == general


def test_more_qubits_than_the_machine_simulates_fails_alike():
    plain, general = _plain_and_general(lambda m, q, p: (p, vz.PauliOperator("Z0"), q), max_simulated=2)
    assert plain == general and plain[0] == (RuntimeError, "more than 2 qubits to simulate")


@pytest.mark.parametrize("theta,down,up", [
    (3.141592653589793, -1j, 1j), (-3.141592653589793, 1j, -1j), (2 * 3.141592653589793, -1, -1), (0.0, 1, 1),
])
def test_rz_at_quarter_turns_is_exact(machine, theta, down, up):
    q = machine.qAlloc_many(1)
    m = vz.RZ(q[0], theta).matrix()
    assert m[0, 0] == down and m[1, 1] == up and m[0, 1] == m[1, 0] == 0


def test_rz_phases_are_conjugate(machine):
    q = machine.qAlloc_many(1)
    for theta in (0.3, -1.7, 2.9, 1e-9, 123.4):
        m = vz.RZ(q[0], theta).matrix()
        assert m[0, 0] == m[1, 1].conjugate() and abs(m[1, 1] - complex(np.cos(theta / 2), np.sin(theta / 2))) < 1e-15
