import numpy as np
import pytest

import verazara as pm
from svm_doubles import RunRecorder, gate_lines


def kernel_circuit(cs, n, x, y):
    machine = pm.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(n)
    return machine, qubits, cs.QuantumKernel_Kelto(n_qbits=n).build_circuit(qubits, n, x, y)


def test_constructor_stores_its_four_values(cs):
    k = cs.QuantumKernel_Kelto()
    assert (k._batch_size, k._qlist, k._clist, k._n_qbits) == (900, None, None, None)
    k = cs.QuantumKernel_Kelto(5, "q", "c", 3)
    assert list(vars(k).items()) == [("_batch_size", 5), ("_qlist", "q"), ("_clist", "c"), ("_n_qbits", 3)]


def test_two_qubit_circuit_gates(cs):
    x, y = (0.1, 0.2), (0.3, 0.4)
    _, _, circuit = kernel_circuit(cs, 2, x, y)
    rows = gate_lines(circuit)
    assert len(rows) == 26
    assert rows[:4] == [("U2", (0,), (0.0, np.pi)), ("U1", (0,), (2.0 * x[0],)),
                        ("U2", (1,), (0.0, np.pi)), ("U1", (1,), (2.0 * x[1],))]
    assert rows[-2:] == [("U1", (1,), (-2.0 * y[1],)), ("U2", (1,), (0.0, np.pi))]
    middle = rows[11:15]
    assert middle == [("CNOT", (0, 1), ()), ("U1", (1,), (2.0 * (np.pi - x[0]) * (np.pi - x[1]),)),
                      ("U1", (1,), (-2.0 * (np.pi - y[0]) * (np.pi - y[1]),)), ("CNOT", (0, 1), ())]
    assert sum(name == "CNOT" for name, _, _ in rows) == 6


def test_three_qubits_give_qubit_two_only_single_qubit_layers(cs):
    _, _, circuit = kernel_circuit(cs, 3, (0.1, 0.2, 0.3), (0.4, 0.5, 0.6))
    rows = gate_lines(circuit)
    assert len(rows) == 34
    on_two = [r for r in rows if 2 in r[1]]
    assert len(on_two) == 8 and all(len(q) == 1 for _, q, _ in on_two)


def test_a_feature_of_pi_still_emits_its_zero_phase(cs):
    rows = gate_lines(kernel_circuit(cs, 2, (np.pi, 0.2), (0.3, 0.4))[2])
    assert len(rows) == 26 and rows[5] == ("U1", (1,), (0.0,))


def test_overlap_probability_in_an_exact_run(cs):
    machine, qubits, circuit = kernel_circuit(cs, 2, (0.1, 0.2), (0.3, 0.4))
    prog = pm.QProg()
    prog.insert(circuit)
    machine.directly_run(prog)
    assert round(machine.get_prob_dict(qubits)["00"], 6) == 0.103484


@pytest.mark.parametrize("x, y, check", [
    ((0.7, 1.3), (0.7, 1.3), lambda counts: counts == {"00": 1024}),
    ((0.1, 0.2), (0.3, 0.4), lambda counts: 60 < counts["00"] < 160),
    ((0.0, 0.0), (np.pi / 2, 0.0), lambda counts: "00" not in counts),
])
def test_run_circuit_counts(cs, x, y, check):
    counts = cs.QuantumKernel_Kelto(n_qbits=2).run_circuit(2, x, y)
    assert sum(counts.values()) == 1024 and all(len(key) == 2 for key in counts)
    assert check(counts)


def test_one_qubit_fails_at_the_first_entangling_block(cs):
    with pytest.raises(IndexError):
        cs.QuantumKernel_Kelto(n_qbits=1).run_circuit(1, (0.1, 0.2), (0.3, 0.4))


def test_orthogonal_samples_give_the_fallback_entry(cs):
    kernel = cs.QuantumKernel_Kelto(n_qbits=2).evaluate(np.array([[0.0, 0.0]]), np.array([[np.pi / 2, 0.0]]))
    assert kernel.tolist() == [[0.0001]]


def recorded(cs, answer=None, **kwargs):
    k = cs.QuantumKernel_Kelto(n_qbits=2, **kwargs)
    k.run_circuit = RunRecorder(answer)
    return k


def pair_indices(k, x, y):
    return [(x.tolist().index(list(a)), y.tolist().index(list(b))) for _, a, b in k.run_circuit.calls]


FOUR = np.array([[0.1, 0.2], [0.3, 0.4], [0.5, 0.6], [0.7, 0.8]])
THREE = np.array([[1.1, 1.2], [1.3, 1.4], [1.5, 1.6]])


def quarter(n, x, y):
    return {"00": 256, "01": 768}


@pytest.mark.parametrize("y", [None, FOUR.copy()])
def test_symmetric_matrix_runs_the_upper_pairs(cs, y):
    k = recorded(cs, quarter)
    kernel = k.evaluate(FOUR, y)
    assert pair_indices(k, FOUR, FOUR) == [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    # 0.75 I + 0.25 J is already positive semi-definite: the projection keeps it.
    np.testing.assert_allclose(kernel, 0.75 * np.eye(4) + 0.25, rtol=0, atol=1e-12)
    assert kernel.dtype == np.float64


def test_unsymmetric_matrix_runs_every_pair_row_major(cs):
    k = recorded(cs, lambda n, x, y: {"00": len(k.run_circuit.calls), "11": 1024 - len(k.run_circuit.calls)})
    kernel = k.evaluate(FOUR, THREE)
    assert pair_indices(k, FOUR, THREE) == [(i, j) for i in range(4) for j in range(3)]
    assert kernel.tolist() == (np.arange(1, 13).reshape(4, 3) / 1024).tolist()


@pytest.mark.parametrize("x, y, shape, runs", [
    ([0.1, 0.2], None, (1, 1), 0),
    ([0.1, 0.2], THREE, (1, 3), 3),
    ([[0.1, 0.2], [0.3, 0.4]], [[1.0, 1.1]], (2, 1), 2),
])
def test_one_dimensional_and_list_inputs(cs, x, y, shape, runs):
    k = recorded(cs, quarter)
    kernel = k.evaluate(x, y)
    assert kernel.shape == shape and len(k.run_circuit.calls) == runs
    if y is None:
        assert kernel.tolist() == [[1.0]]


@pytest.mark.parametrize("x, y, message", [
    (np.zeros((2, 2, 2)), None, "x_vec must be a 1D or 2D array"),
    (np.zeros((2, 2, 2)), np.zeros((2, 2, 2)), "x_vec must be a 1D or 2D array"),
    (np.zeros((2, 2)), np.zeros((2, 2, 2)), "y_vec must be a 1D or 2D array"),
    (np.zeros((5, 2)), np.zeros((3, 3)),
     "x_vec and y_vec have incompatible dimensions.\nx_vec has 2 dimensions, but y_vec has 3."),
])
def test_input_errors(cs, x, y, message):
    k = recorded(cs)
    with pytest.raises(ValueError) as info:
        k.evaluate(x, y)
    assert str(info.value) == message and k.run_circuit.calls == []


def test_equal_rows_are_one_without_a_run(cs):
    x = np.array([[0.1, 0.2], [0.3, 0.4], [0.1, 0.2]])
    k = recorded(cs, quarter)
    kernel = k.evaluate(x)
    assert [c[1:] for c in k.run_circuit.calls] == [((0.1, 0.2), (0.3, 0.4)), ((0.3, 0.4), (0.1, 0.2))]
    assert kernel[0, 2] == pytest.approx(1.0, abs=1e-12) and kernel[2, 0] == pytest.approx(1.0, abs=1e-12)
    k = recorded(cs, quarter)
    kernel = k.evaluate(FOUR, np.array([[9.0, 9.0], [0.5, 0.6]]))
    assert kernel[2, 1] == 1.0 and len(k.run_circuit.calls) == 7
    assert kernel[0, 0] == 0.25


@pytest.mark.parametrize("answer, expected", [
    (lambda n, x, y: {"01": 1000, "11": 24}, 0.0001),
    (lambda n, x, y: {"00": 0, "11": 1024}, 0.0),
])
def test_read_counts(cs, answer, expected):
    assert recorded(cs, answer).evaluate(FOUR[:1], THREE[:1]).tolist() == [[expected]]


def test_a_non_numeric_count_propagates(cs):
    with pytest.raises(TypeError):
        recorded(cs, lambda n, x, y: {"00": "many", "11": 3}).evaluate(FOUR[:1], THREE[:1])


@pytest.mark.parametrize("options, error", [
    (dict(n_qbits=None), TypeError),
    (dict(n_qbits=2, batch_size=0), ValueError),
    (dict(n_qbits=2, batch_size=-1), ValueError),
])
def test_unusable_kernels_fail_before_any_run(cs, options, error):
    k = cs.QuantumKernel_Kelto(**options)
    k.run_circuit = RunRecorder()
    with pytest.raises(error) as info:
        k.evaluate(FOUR)
    assert k.run_circuit.calls == []
    if error is ValueError:
        assert str(info.value) == "batch_size should be a positive integer"


def test_batches_keep_the_run_order(cs):
    x = np.arange(10.0).reshape(5, 2)
    small, large = recorded(cs, quarter, batch_size=2), recorded(cs, quarter)
    a = small.evaluate(x[:1], x[1:] + 0.5)
    b = large.evaluate(x[:1], x[1:] + 0.5)
    assert small.run_circuit.calls == large.run_circuit.calls and len(small.run_circuit.calls) == 4
    assert a.tolist() == b.tolist()


def test_projection_keeps_a_psd_kernel(cs):
    x = np.arange(10.0).reshape(5, 2)
    kernel = recorded(cs, lambda n, x, y: {"11": 1024}).evaluate(x)
    expected = 0.9999 * np.eye(5) + 0.0001
    np.testing.assert_allclose(kernel, expected, rtol=0, atol=1e-12)


def test_projection_drops_negative_eigenvalues(cs):
    counts = iter([922, 102, 922])  # pairs (0, 1), (0, 2), (1, 2)
    k = recorded(cs, lambda n, x, y: (lambda c: {"00": c, "11": 1024 - c})(next(counts)))
    kernel = k.evaluate(FOUR[:3])
    raw = np.array([[1, 922, 102], [922, 1, 922], [102, 922, 1]]) / 1024
    np.fill_diagonal(raw, 1.0)
    d, u = np.linalg.eigh(raw)
    assert d.min() < 0
    assert kernel.dtype == np.float64
    np.testing.assert_allclose(kernel, u @ np.diag(np.maximum(0, d)) @ u.T, rtol=0, atol=1e-12)
    assert np.linalg.eigvalsh(kernel).min() > -1e-12
