import numpy as np
import pytest

import verazara as vz
from reference_statevector import LSB_FIRST, SQ2, X, Y, Z, embed, rotation

TH, PHI, LAM = 0.7, -1.1, 2.3
C, S_ = np.cos(TH / 2), np.sin(TH / 2)
XX = np.kron(X, X)

# name, builder over (qubits, params), operand count, params, hand-computed matrix
GATES = [
    ("H", vz.H, 1, (), SQ2 * np.array([[1, 1], [1, -1]])),
    ("X", vz.X, 1, (), X),
    ("Y", vz.Y, 1, (), Y),
    ("Z", vz.Z, 1, (), Z),
    ("S", vz.S, 1, (), np.diag([1, 1j])),
    ("T", vz.T, 1, (), np.diag([1, np.exp(1j * np.pi / 4)])),
    ("RX", vz.RX, 1, (TH,), np.array([[C, -1j * S_], [-1j * S_, C]])),
    ("RY", vz.RY, 1, (TH,), np.array([[C, -S_], [S_, C]])),
    ("RZ", vz.RZ, 1, (TH,), np.diag([np.exp(-0.5j * TH), np.exp(0.5j * TH)])),
    ("U1", vz.U1, 1, (TH,), np.diag([1, np.exp(1j * TH)])),
    ("U2", vz.U2, 1, (PHI, LAM),
     SQ2 * np.array([[1, -np.exp(1j * LAM)], [np.exp(1j * PHI), np.exp(1j * (PHI + LAM))]])),
    ("U3", vz.U3, 1, (TH, PHI, LAM),
     np.array([[C, -np.exp(1j * LAM) * S_], [np.exp(1j * PHI) * S_, np.exp(1j * (PHI + LAM)) * C]])),
    ("CNOT", vz.CNOT, 2, (), np.array([[1, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0]])),
    ("CZ", vz.CZ, 2, (), np.diag([1, 1, 1, -1])),
    ("SWAP", vz.SWAP, 2, (), np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]])),
    ("RXX", vz.RXX, 2, (TH,), C * np.eye(4) - 1j * S_ * XX),
]
GATE_IDS = [g[0] for g in GATES]


def _prepare(q):
    """A fixed circuit giving a generic complex 3-qubit state, and its dense unitary."""
    prep = vz.QProg()
    dense = np.eye(8, dtype=complex)
    for k, (a, b) in enumerate([(0.3, 1.2), (-0.8, 0.4), (2.0, -0.6)]):
        prep << vz.RY(q[k], a) << vz.RZ(q[k], b)
        dense = embed(rotation(Z, b) @ rotation(Y, a), [k], [], 3, order=LSB_FIRST) @ dense
    prep << vz.CNOT(q[0], q[2])
    dense = embed(X, [2], [0], 3, order=LSB_FIRST) @ dense
    return prep, dense


@pytest.mark.parametrize("name,build,arity,params,expected", GATES, ids=GATE_IDS)
def test_matrix_and_dagger_matrix(machine, name, build, arity, params, expected):
    q = machine.qAlloc_many(2)
    gate = build(*q[:arity], *params)
    assert gate.name == name and gate.qubits == tuple(q[:arity]) and gate.params == params
    np.testing.assert_allclose(gate.matrix(), expected, atol=1e-15)
    np.testing.assert_allclose(gate.dagger().matrix(), expected.conj().T, atol=1e-15)
    assert gate.matrix().dtype == np.complex128


@pytest.mark.parametrize("controlled", [False, True], ids=["plain", "controlled"])
@pytest.mark.parametrize("dagger", [False, True], ids=["", "dagger"])
@pytest.mark.parametrize("name,build,arity,params,expected", GATES, ids=GATE_IDS)
def test_action_on_a_generic_state(machine, name, build, arity, params, expected, controlled, dagger):
    q = machine.qAlloc_many(3)
    targets = [2, 0][:arity]  # operands in descending address order catch index mix-ups
    gate = build(*[q[t] for t in targets], *params)
    matrix = expected.conj().T if dagger else expected
    if dagger:
        gate = gate.dagger()
    if controlled:
        gate = gate.control(q[1])
    prep, dense = _prepare(q)
    prog = vz.QProg() << prep << gate
    machine.prob_run_list(prog, q)
    want = embed(matrix, targets, [1] if controlled else [], 3, order=LSB_FIRST) @ dense[:, 0]
    np.testing.assert_allclose(machine.get_qstate(), want, atol=1e-13)


def test_control_by_register_adds_to_existing_controls(machine):
    q = machine.qAlloc_many(4)
    gate = vz.X(q[3]).control(q[0]).control([q[1], q[2]])
    assert gate.controls == (q[0], q[1], q[2])
    for bits in range(8):
        prep = vz.QProg()
        for k in range(3):
            if (bits >> k) & 1:
                prep << vz.X(q[k])
        probs = machine.prob_run_list(prep << gate, q[3])
        assert probs[1] == (1.0 if bits == 7 else 0.0)


def test_control_returns_new_objects(machine):
    q = machine.qAlloc_many(2)
    gate = vz.RX(q[0], 0.5)
    assert gate.control([]).controls == ()
    assert gate.control(q[1]) is not gate and gate.controls == () and not gate.is_dagger
    with pytest.raises(AttributeError):
        gate.name = "Y"


@pytest.mark.parametrize("build", [vz.CZ, vz.CNOT, vz.SWAP, lambda a, b: vz.RXX(a, b, 0.2)])
def test_same_qubit_twice_builds_but_run_fails(machine, build):
    q = machine.qAlloc_many(1)
    gate = build(q[0], q[0])
    with pytest.raises(ValueError, match="two-qubit gate %s acts on one qubit" % gate.name):
        machine.prob_run_list(vz.QProg() << gate, q)


def test_control_overlapping_a_target_fails_at_run(machine):
    q = machine.qAlloc_many(2)
    with pytest.raises(ValueError):
        machine.prob_run_list(vz.QProg() << vz.X(q[0]).control(q[0]), q)
    with pytest.raises(ValueError):
        machine.prob_run_list(vz.QProg() << vz.X(q[0]).control([q[1], q[1]]), q)


@pytest.mark.parametrize("angle,expected", [
    (1, 1.0), (True, 1.0), (np.int64(2), 2.0), (np.float32(0.1), float(np.float32(0.1))),
    (np.arctan(0.5), np.arctan(0.5)), (np.array([[0.25]]), 0.25),
])
def test_accepted_angles_are_converted_exactly(machine, angle, expected):
    q = machine.qAlloc()
    (value,) = vz.RY(q, angle).params
    assert type(value) is float and value == expected


# Every angle position of the parametrised gates, each given as a number that is not finite.
ANGLE_SLOTS = [
    ("RX", lambda q, a: vz.RX(q[0], a)), ("RZ", lambda q, a: vz.RZ(q[0], theta=a)),
    ("U1", lambda q, a: vz.U1(q[0], a)), ("U2", lambda q, a: vz.U2(q[0], 0.1, a)),
    ("U3", lambda q, a: vz.U3(q[0], 0.1, a, 0.2)), ("U3", lambda q, a: vz.U3(q[0], a, 0.1, 0.2)),
    ("RXX", lambda q, a: vz.RXX(q[0], q[1], a)),
]


@pytest.mark.parametrize("name,build", ANGLE_SLOTS)
@pytest.mark.parametrize("angle,shown", [
    (float("nan"), "nan"), (float("inf"), "inf"), (-np.inf, "-inf"), (np.float32("nan"), "nan"),
    (np.array([np.inf]), "inf"), (10 ** 400, None),
])
def test_angles_that_are_not_finite_are_refused_when_the_gate_is_built(machine, name, build, angle, shown):
    q = machine.qAlloc_many(2)
    if shown is None:  # an integer past the float range cannot become an angle at all
        with pytest.raises(OverflowError):
            build(q, angle)
        return
    with pytest.raises(ValueError, match=r"^%s angle must be finite, got %s$" % (name, shown)):
        build(q, angle)


@pytest.mark.parametrize("angle", [1j, "0.1", None, np.array([0.1, 0.2]), np.complex128(1)])
def test_refused_angles(machine, angle):
    q = machine.qAlloc()
    with pytest.raises(TypeError):
        vz.RZ(q, angle)


@pytest.mark.parametrize("operand", [0, None, "q0"])
def test_non_qubit_operand_is_refused(operand):
    with pytest.raises(TypeError):
        vz.H(operand)


def test_u2_zero_pi_is_hadamard(machine):
    q = machine.qAlloc()
    np.testing.assert_array_equal(vz.U2(q, 0, np.pi).matrix(), vz.H(q).matrix())


def test_circuit_dagger_inverts(machine):
    q = machine.qAlloc_many(3)
    prep, dense = _prepare(q)
    body = vz.GateCircuit()
    body << vz.H(q[0]) << vz.RXX(q[0], q[1], 0.4) << vz.U3(q[2], 0.3, 0.2, 0.1) << vz.T(q[1])
    body << vz.SWAP(q[1], q[2]).control(q[0]) << vz.S(q[0]).dagger() << vz.CZ(q[2], q[0])
    inner = vz.GateCircuit() << vz.RY(q[1], 1.3) << body
    machine.prob_run_list(vz.QProg() << prep << inner << inner.dagger(), q)
    np.testing.assert_allclose(machine.get_qstate(), dense[:, 0], atol=1e-13)
