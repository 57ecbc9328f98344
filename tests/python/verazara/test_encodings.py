import numpy as np
import pytest

import verazara as vz


@pytest.mark.parametrize("data,width", [
    ([0.6, 0.8, 0.0, 0.0], 2), ([3.0, 4.0], 2), ([1.0, -2.0, 2.0], 2), (np.array([[0.5, -0.5, 0.5, 0.5]]), 2),
    ([0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0], 3), ([1.0], 1),
])
def test_amplitude_encode_prepares_the_normalised_vector(machine, data, width):
    q = machine.qAlloc_many(width)
    original = np.array(data, dtype=float).copy()
    circuit = vz.amplitude_encode(q, data)
    (gate,) = circuit.flatten()
    assert gate.name == "AMPLITUDE_ENCODE" and gate.qubits == tuple(q)
    want = np.zeros(1 << width)
    want[: original.size] = original.reshape(-1) / np.linalg.norm(original)
    assert gate.data == pytest.approx(tuple(want), abs=1e-15)
    machine.prob_run_list(vz.QProg() << circuit, q)
    np.testing.assert_allclose(machine.get_qstate(), want, atol=1e-15)
    np.testing.assert_array_equal(np.asarray(data, dtype=float).reshape(-1), original.reshape(-1))
    m = gate.matrix()
    np.testing.assert_allclose(m @ m, np.eye(1 << width), atol=1e-14)


def test_amplitude_encode_dagger_and_control(machine):
    q = machine.qAlloc_many(3)
    enc = vz.amplitude_encode(q[:2], [1.0, 2.0, 3.0])
    machine.prob_run_list(vz.QProg() << enc << enc.dagger(), q[:2])
    np.testing.assert_allclose(machine.get_qstate(), [1, 0, 0, 0], atol=1e-15)
    prog = vz.QProg() << vz.H(q[2]) << enc.control(q[2])
    machine.prob_run_list(prog, q)
    psi = np.array([1.0, 2.0, 3.0, 0.0]) / np.sqrt(14)
    want = np.concatenate([[1, 0, 0, 0], psi]) / np.sqrt(2)
    np.testing.assert_allclose(machine.get_qstate(), want, atol=1e-15)


@pytest.mark.parametrize("qubits,data,error", [
    (2, [0.0, 0.0], ValueError), (1, [1.0, 2.0, 3.0], ValueError), (2, [1j, 1.0], TypeError),
    (1, [], ValueError),
])
def test_amplitude_encode_errors(machine, qubits, data, error):
    q = machine.qAlloc_many(qubits)
    with pytest.raises(error):
        vz.amplitude_encode(q, data)


def test_amplitude_encode_on_no_qubits_is_empty():
    assert vz.amplitude_encode([], [-2.0]).flatten() == []


def _swap_test(a, b):
    m = vz.CPUQVM()
    m.init_qvm()
    width = max(1, int(np.ceil(np.log2(max(len(a), len(b))))))
    ra, rb, anc = m.qAlloc_many(width), m.qAlloc_many(width), m.qAlloc()
    prog = vz.QProg() << vz.amplitude_encode(ra, a) << vz.amplitude_encode(rb, b) << vz.H(anc)
    for x, y in zip(ra, rb):
        prog << vz.SWAP(x, y).control(anc)
    prog << vz.H(anc)
    return m.prob_run_dict(prog, anc, -1)["0"]


@pytest.mark.parametrize("a,b,p0", [
    ([0.6, 0.8], [0.6, 0.8], 1.0), ([1.0, 0.0], [0.0, 1.0], 0.5),
    ([1.0, 2.0, 2.0], [2.0, 1.0, 0.0, 2.0], 0.5 + 0.5 * (4 / 9) ** 2),
])
def test_swap_test_of_encoded_vectors(a, b, p0):
    assert _swap_test(a, b) == pytest.approx(p0, abs=1e-14)


def test_hhl_solves_a_singular_padded_system():
    m = vz.CPUQVM()
    m.init_qvm()
    before = m.qAlloc()
    A = np.array([[2.0, 1.0, 0, 0], [1.0, 3.0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]])
    b = np.array([1.0, -1.0, 0.0, 0.0])
    hhl = vz.HHLAlg(m)
    with pytest.raises(RuntimeError):
        hhl.get_qubit_for_b()
    circuit = hhl.get_hhl_circuit(A.reshape(-1), b)
    reg, anc = hhl.get_qubit_for_b(), hhl.get_ancillary_qubit()
    assert [x.addr for x in reg] == [1, 2] and anc.addr == 3 and before.addr == 0
    assert [g.name for g in circuit.flatten()] == ["HHL"]
    x = np.linalg.pinv(A) @ b
    probs = m.prob_run_list(vz.QProg() << circuit, reg + [anc])
    np.testing.assert_allclose(probs[4:], (x / np.linalg.norm(x)) ** 2, atol=1e-15)
    assert m.get_prob_dict(anc)["1"] == pytest.approx(1.0)
    machine_state = m.get_qstate()
    assert machine_state[4:] == pytest.approx(x / np.linalg.norm(x))  # signs kept, no phase
    m.prob_run_list(vz.QProg() << circuit << circuit.dagger(), reg + [anc])
    np.testing.assert_allclose(abs(m.get_qstate()[0]), 1.0, atol=1e-14)


@pytest.mark.parametrize("A,b", [([1.0, 0.0, 0.0], [1.0, 2.0, 3.0]), ([1.0, 2.0], [1.0, 2.0]),
                                 ([0.0, 0.0, 0.0, 0.0], [1.0, 1.0])])
def test_hhl_errors(machine, A, b):
    with pytest.raises(ValueError):
        vz.HHLAlg(machine).get_hhl_circuit(A, b)
