import numpy as np
import pytest

import verazara as pm
from zazezad.qnn.qsvm import overlap_test
from zazezad.qnn.qsvm.overlap_test import construct_swap_test_circuit, get_kernel_matrix, kerneltrans, \
    swap_test_result

pytestmark = pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # results are NumPy matrices


class CountingMachine(pm.CPUQVM):
    made = []

    def __init__(self):
        super().__init__()
        self.inits = 0
        self.forced_p0 = None
        CountingMachine.made.append(self)

    def initQVM(self):
        self.inits += 1
        super().initQVM()

    def prob_run_dict(self, prog, qubits, select_max=-1):
        probs = super().prob_run_dict(prog, qubits, select_max)
        return probs if self.forced_p0 is None else self.forced_p0


@pytest.fixture
def counting(monkeypatch):
    CountingMachine.made = []
    monkeypatch.setattr(overlap_test.pm, "CPUQVM", CountingMachine)
    return CountingMachine.made


def overlap(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return abs(a @ b) / np.linalg.norm(a) / np.linalg.norm(b)


def test_swap_test_circuit_layout():
    m = pm.CPUQVM()
    m.initQVM()
    a, b, anc = m.qAlloc_many(2), m.qAlloc_many(3), m.qAlloc()
    gates = construct_swap_test_circuit(a, b, anc).flatten()
    assert [(g.name, [q.addr for q in g.qubits], [q.addr for q in g.controls]) for g in gates] == [
        ("H", [5], []), ("SWAP", [0, 2], [5]), ("SWAP", [1, 3], [5]), ("H", [5], [])]


@pytest.mark.parametrize("a,b,want", [
    ([0.6, 0.8], [0.6, 0.8], 1.0),
    ([1.0, 0.0], [0.0, 1.0], 0.0),
    ([0.5, 0.5, 0.5, 0.5], [0.5, -0.5, 0.5, -0.5], 0.0),
    ([1.0, 2.0, 3.0], [3.0, -1.0, 0.5], overlap([1, 2, 3], [3, -1, 0.5])),
    ([1.0, 0.1], [-0.9, -0.3], overlap([1.0, 0.1], [0.9, 0.3])),  # the magnitude of the overlap
    ([3.0, 4.0], [6.0, 8.0], 1.0),
    ([2.0], [-5.0], 1.0),
    (np.arange(1.0, 6.0), np.arange(5.0, 0.0, -1.0), overlap(np.arange(1, 6), np.arange(5, 0, -1))),
])
def test_swap_test_value(a, b, want):
    got = swap_test_result(a, b)
    assert type(got) is np.float64 and not np.isnan(got)
    assert got == pytest.approx(want, abs=1e-7)


@pytest.mark.parametrize("p0,want", [(0.5 - 1e-12, 0.0), (0.5, 0.0), (0.0, 0.0), (0.625, 0.5), (1.0, 1.0)])
def test_swap_test_value_from_the_ancilla_probability(counting, p0, want):
    machine = CountingMachine()
    machine.forced_p0 = {"0": p0, "1": 1 - p0}
    got = swap_test_result([1.0, 0.0], [0.0, 1.0], machine)
    assert got == want and not np.isnan(got)


def test_missing_zero_outcome_is_a_key_error(counting):
    machine = CountingMachine()
    machine.forced_p0 = {"1": 1.0}
    with pytest.raises(KeyError):
        swap_test_result([1.0, 0.0], [0.0, 1.0], machine)


@pytest.mark.parametrize("d,qubits", [(1, 1), (2, 3), (3, 5), (4, 5), (5, 7), (8, 7)])
def test_register_sizes_and_reinitialisation(counting, d, qubits):
    machine = CountingMachine()
    machine.initQVM()
    machine.qAlloc_many(4)
    swap_test_result(np.ones(d), np.ones(d), machine=machine)
    assert machine.allocated_qubit_count() == qubits  # the earlier allocation was dropped
    swap_test_result(np.ones(d), np.ones(d), machine)
    assert machine.inits == 3 and machine.allocated_qubit_count() == qubits


def test_zero_length_vector_overflows_after_initialising(counting):
    machine = CountingMachine()
    with pytest.warns(RuntimeWarning), pytest.raises(OverflowError):
        swap_test_result([], [], machine)
    assert machine.inits == 1 and machine.allocated_qubit_count() == 0


X3 = [[1.0, 0.1], [0.9, 0.3], [0.1, 1.0]]


@pytest.mark.parametrize("x,v", [(X3, [0.3, 0.4]), (np.array(X3), np.mat([[2.0, -1.0]])), ([[1.0, 2.0, 3.0]], [1, 1, 1])])
def test_classical_kernel_column_is_the_raw_product(x, v):
    got = kerneltrans(x, v)
    assert isinstance(got, np.matrix) and got.shape == (len(x), 1)
    np.testing.assert_array_equal(got, np.mat(x) * np.mat(v).T)
    np.testing.assert_array_equal(kerneltrans(x, v, "c"), got)


def test_quantum_kernel_column_uses_one_machine(counting):
    got = kerneltrans(X3, [0.3, 0.4], method="q")
    assert isinstance(got, np.matrix) and got.shape == (3, 1)
    np.testing.assert_allclose(got.getA()[:, 0], [overlap(r, [0.3, 0.4]) for r in X3], atol=1e-7)
    assert len(counting) == 1 and counting[0].inits == 3


@pytest.mark.parametrize("method", ["quantum", "classical", "Q", "C", None, ""])
def test_unknown_method(counting, method):
    with pytest.raises(NameError, match="^Method is not recognized$"):
        kerneltrans(X3, X3[0], method)
    with pytest.raises(NameError, match="^Method is not recognized$"):
        get_kernel_matrix(X3, method)
    assert get_kernel_matrix(np.zeros((0, 2)), method).shape == (0, 0)
    assert counting == []


def test_kernel_matrices(counting):
    x = np.array(X3 + [[-0.5, 0.5]])
    classical = get_kernel_matrix(x, "c")
    assert isinstance(classical, np.matrix) and classical.dtype == np.float64
    # Matrix products come from BLAS, whose kernels (chosen for the processor) may
    # round the sum of each pair of products differently.
    np.testing.assert_allclose(classical, x @ x.T, rtol=1e-15, atol=0)
    quantum = get_kernel_matrix(x)
    np.testing.assert_allclose(quantum, [[overlap(a, b) for b in x] for a in x], atol=1e-7)
    np.testing.assert_allclose(np.diag(quantum), 1.0, atol=1e-7)
    assert len(counting) == 4 and all(m.inits == 4 for m in counting)  # one machine per column
    assert get_kernel_matrix(np.zeros((0, 3)), "c").shape == (0, 0)
    assert get_kernel_matrix(np.zeros((0, 3))).shape == (0, 0)
