import numpy as np
import pytest

import zazezad.qnn.tensornetwork_simulation as tc
import reference_statevector as ref

H_MATRIX = np.array([[1, 1], [1, -1]], dtype=complex) * ref.SQ2


def u3_matrix(theta, phi, lbd):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s * np.exp(1j * lbd)], [s * np.exp(1j * phi), c * np.exp(1j * (phi + lbd))]])


CNOT_LOCAL = ref.embed(ref.X, [1], [0], 2, order=ref.LSB_FIRST)  # local qubit 0 controls local qubit 1

# (backend method, arguments, dense matrix, target qubits); a two-qubit row lists
# (control, target) and uses the controlled-X on those two.
GATES = [
    ("rx", (0, 0.7), ref.rotation(ref.X, 0.7), [0]),
    ("ry", (1, -1.3), ref.rotation(ref.Y, -1.3), [1]),
    ("rz", (2, 2.1), ref.rotation(ref.Z, 2.1), [2]),
    ("H", (1,), H_MATRIX, [1]),
    ("x", (2,), ref.X, [2]),
    ("y", (0,), ref.Y, [0]),
    ("z", (1,), ref.Z, [1]),
    ("i", (2,), np.eye(2), [2]),
    ("U", (0, 0.4, 1.1, -0.6), u3_matrix(0.4, 1.1, -0.6), [0]),
    ("cnot", (2, 0), CNOT_LOCAL, [2, 0]),
    ("cnot", (0, 1), CNOT_LOCAL, [0, 1]),
]


def build(n, rows):
    circuit = tc.Circuit(n)
    state = np.zeros(1 << n, dtype=complex)
    state[0] = 1
    for name, args, matrix, targets in rows:
        getattr(circuit, name)(*args)
        state = ref.embed(matrix, targets, [], n, order=ref.LSB_FIRST) @ state
    return circuit, state


def test_every_gate_matches_the_dense_reference():
    # A Hadamard layer first, so that every later gate acts on a non-trivial state.
    rows = [("H", (q,), H_MATRIX, [q]) for q in range(3)] + GATES
    circuit, state = build(3, rows)
    for qubits in ([0, 1, 2], [2, 0], [1], [2, 1, 0]):
        expected = ref.marginal(np.abs(state) ** 2, qubits, 3, order=ref.LSB_FIRST)
        np.testing.assert_allclose(tc.run_prob_list(circuit, qubits), expected, atol=1e-12)
    for text, factors in [("Z0 X2", {0: "Z", 2: "X"}), ("Y1", {1: "Y"}), ("X0 Y1 Z2", {0: "X", 1: "Y", 2: "Z"})]:
        expected = np.vdot(state, ref.pauli_matrix(factors, 3, order=ref.LSB_FIRST) @ state).real
        assert tc.get_expectation(circuit, text) == pytest.approx(expected, abs=1e-12)


def test_bell_pair_and_result_types():
    c = tc.Circuit(2)
    c.H(0)
    c.cnot(0, 1)
    probs = tc.run_prob_list(c, [0, 1])
    assert all(type(p) is float for p in probs)
    np.testing.assert_allclose(probs, [0.5, 0, 0, 0.5], atol=1e-12)
    value = tc.get_expectation(c, "Z0 Z1")
    assert type(value) is float and value == pytest.approx(1.0, abs=1e-12)
    assert tc.get_expectation(c, "") == pytest.approx(1.0)
    assert tc.get_expectation(c, "Z0") == pytest.approx(0.0, abs=1e-12)


def test_first_listed_qubit_is_the_low_bit():
    c = tc.Circuit(3)
    c.x(2)  # |q2 q1 q0> = |100>
    assert tc.run_prob_list(c, [2, 0]) == [0.0, 1.0, 0.0, 0.0]
    assert tc.run_prob_list(c, [0, 2]) == [0.0, 0.0, 1.0, 0.0]
    assert tc.run_prob_list(c, []) == [1.0]


def test_append_adds_gates_in_order_and_self_append_doubles_once():
    a = tc.Circuit(2)
    a.ry(0, 0.3)
    b = tc.Circuit(1)
    b.rx(0, 0.9)
    a.append(b)
    ref_state = (ref.embed(ref.rotation(ref.X, 0.9), [0], [], 2, order=ref.LSB_FIRST)
                 @ ref.embed(ref.rotation(ref.Y, 0.3), [0], [], 2, order=ref.LSB_FIRST)[:, 0])
    expected = ref.marginal(np.abs(ref_state) ** 2, [0], 2, order=ref.LSB_FIRST)
    np.testing.assert_allclose(tc.run_prob_list(a, [0]), expected, atol=1e-12)
    c = tc.Circuit(1)
    c.rx(0, 0.4)
    c.append(c)
    twice = tc.Circuit(1)
    twice.rx(0, 0.8)
    np.testing.assert_allclose(tc.run_prob_list(c, [0]), tc.run_prob_list(twice, [0]), atol=1e-12)
    b.rx(0, 1.0)  # the appended gates were copied, not shared
    np.testing.assert_allclose(tc.run_prob_list(a, [0]), expected, atol=1e-12)


def test_every_query_contracts_the_current_gates():
    c = tc.Circuit(1)
    assert tc.run_prob_list(c, [0]) == [1.0, 0.0]
    c.x(0)
    assert tc.run_prob_list(c, [0]) == [0.0, 1.0]


@pytest.mark.parametrize("n, error", [(0, ValueError), (26, ValueError), (-1, ValueError),
                                      (2.0, TypeError), ("2", TypeError), (True, TypeError), (None, TypeError)])
def test_circuit_width_is_checked(n, error):
    with pytest.raises(error):
        tc.Circuit(n)


def test_widest_circuit_is_accepted():
    assert tc.Circuit(25).N == 25


@pytest.mark.parametrize("call, error", [
    (lambda c: c.rx(2, 0.1), ValueError),
    (lambda c: c.rx(-1, 0.1), ValueError),
    (lambda c: c.H(1.0), TypeError),
    (lambda c: c.x("0"), TypeError),
    (lambda c: c.ry(0, 1j), TypeError),
    (lambda c: c.rz(0, "0.1"), TypeError),
    (lambda c: c.rz(0, None), TypeError),
    (lambda c: c.U(0, 0.1, 0.2, 1 + 2j), TypeError),
    (lambda c: c.U(5, 0.1, 0.2, 0.3), ValueError),
    (lambda c: c.cnot(1, 1), ValueError),
    (lambda c: c.cnot(0, 2), ValueError),
    (lambda c: c.append("circuit"), TypeError),
    (lambda c: c.append(tc.Circuit(3)), ValueError),
])
def test_bad_gate_arguments_record_nothing(call, error):
    c = tc.Circuit(2)
    c.H(0)
    before = tc.run_prob_list(c, [0, 1])
    with pytest.raises(error):
        call(c)
    assert tc.run_prob_list(c, [0, 1]) == before


def test_numpy_scalars_are_accepted():
    c = tc.Circuit(2)
    c.rx(np.int64(1), np.float32(0.5))
    np.testing.assert_allclose(tc.run_prob_list(c, [1]), [np.cos(0.25) ** 2, np.sin(0.25) ** 2], atol=1e-7)


@pytest.mark.parametrize("qubits, error", [([0, 0], ValueError), ([2], ValueError), (["0"], TypeError)])
def test_bad_probability_lists(qubits, error):
    with pytest.raises(error):
        tc.run_prob_list(tc.Circuit(2), qubits)


@pytest.mark.parametrize("text, error", [("Z0 Z0", ValueError), ("Z2", ValueError), ("A0", ValueError),
                                         ("Z", ValueError), ("Zx", ValueError), ("z0", ValueError),
                                         (None, TypeError)])
def test_bad_pauli_products(text, error):
    with pytest.raises(error):
        tc.get_expectation(tc.Circuit(2), text)


def test_queries_take_backend_circuits_only():
    with pytest.raises(TypeError):
        tc.run_prob_list([0], [0])
    with pytest.raises(TypeError):
        tc.get_expectation(None, "Z0")
