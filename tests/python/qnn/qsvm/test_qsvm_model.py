import re
import numpy as np
import pytest

import verazara as pm
from zazezad.qnn.qsvm import qsvm
from zazezad.qnn.qsvm.overlap_test import get_kernel_matrix
from zazezad.qnn.qsvm.qsvm import QSVM, InitSimMachine, _padding, cir_test, cir_train

pytestmark = pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # the model keeps NumPy matrices

X3 = [[1.0, 0.1], [0.9, 0.3], [0.1, 1.0]]
Y3 = [1, 1, -1]


class FakeMachine(pm.CPUQVM):
    """A CPU machine whose ancilla reading and control-qubit probability can be forced."""

    c0 = None
    prob_one = None

    def __init__(self):
        super().__init__()
        self.runs = 0

    def directly_run(self, prog):
        self.runs += 1
        result = super().directly_run(prog)
        return result if self.c0 is None else {"c0": self.c0}

    def get_prob_dict(self, qubits):
        probs = super().get_prob_dict(qubits)
        return probs if self.prob_one is None else {"0": 1 - self.prob_one, "1": self.prob_one}


@pytest.fixture
def machines(monkeypatch):
    """Every machine a holder asks for, with the kinds asked."""
    made = []

    def init(kind):
        machine = FakeMachine()
        machine.init_qvm()
        made.append((kind, machine))
        return machine

    monkeypatch.setattr(qsvm.pm, "init_quantum_machine", init)
    return made


def decision(x, y, c, query):
    """b + sum_k alpha_k <x_k|x> from the swap-test kernel, in NumPy."""
    x = np.asarray(x, float)
    m = len(x)
    kernel = np.asarray(get_kernel_matrix(x))
    a = np.block([[np.zeros((1, 1)), np.ones((1, m))], [np.ones((m, 1)), kernel + np.eye(m) / c]])
    solution = np.linalg.pinv(a) @ np.concatenate([[0.0], y])
    unit = x / np.linalg.norm(x, axis=1)[:, None]
    return solution[0] + solution[1:] @ (unit @ (np.asarray(query, float) / np.linalg.norm(query)))


def test_holder_configures_and_destroys_its_machine(monkeypatch):
    calls = []
    real = pm.CPUQVM.set_configure
    monkeypatch.setattr(pm.CPUQVM, "set_configure", lambda self, a, b: calls.append((a, b)) or real(self, a, b))
    holder = InitSimMachine()
    machine = holder.m_machine
    assert type(machine) is pm.CPUQVM and calls == [(64, 64)]
    assert vars(holder) == {"m_machine": machine}
    del holder
    assert machine.finalized
    assert type(InitSimMachine(machinetype=pm.SimMachineType.NOISE).m_machine) is pm.NoiseQVM


def test_holder_asks_for_a_cpu_machine_by_default(machines):
    InitSimMachine()
    InitSimMachine(machinetype=pm.SimMachineType.GPU)
    assert [kind for kind, _ in machines] == [pm.SimMachineType.CPU, pm.SimMachineType.GPU]


@pytest.fixture
def machine():
    m = pm.CPUQVM()
    m.init_qvm()
    return m


def names(circuit):
    return [type(c).__name__ if isinstance(c, pm.GateCircuit) else c.name for c in circuit.children()]


@pytest.mark.parametrize("width", [1, 2, 3])
def test_query_circuit_layout(machine, width):
    index, data = machine.qAlloc_many(width), machine.qAlloc_many(1)
    circuit = cir_test(index, data, [0.6, 0.8])
    assert names(circuit) == ["H"] * width + ["X"] * width + ["GateCircuit"] + ["X"] * width + ["GateCircuit"]
    inverse, plain = circuit.children()[width * 2], circuit.children()[-1]
    assert inverse.is_dagger and list(inverse.controls) == index
    assert not plain.is_dagger and plain.controls == ()


def test_query_state(machine):
    index, data = machine.qAlloc_many(2), machine.qAlloc_many(1)
    machine.directly_run(pm.QProg() << cir_test(index, data, [3.0, 4.0]))
    state = machine.get_qstate().reshape(2, 4)  # [data bit, index value]
    np.testing.assert_allclose(state[:, 0], [0.5, 0.0], atol=1e-15)  # the bias slot holds |0>
    for value in (1, 2, 3):
        np.testing.assert_allclose(state[:, value], [0.3, 0.4], atol=1e-15)


@pytest.mark.parametrize("width,rows,flipped", [
    (3, 5, [[1, 2], [0, 2], [2], [0, 1], [1]]),  # patterns 001, 010, 011, 100, 101
    (2, 3, [[1], [0], []]),
    (2, 4, [[1], [0], [], [0, 1]]),  # value 4 is read as 00: the bias slot
    (1, 1, [[]]),
])
def test_training_patterns(machine, width, rows, flipped):
    index, data = machine.qAlloc_many(width), machine.qAlloc_many(1)
    circuit = cir_train(index, data, [[1.0, float(k)] for k in range(rows)])
    children = circuit.children()
    assert len(children) == sum(2 * len(f) + 1 for f in flipped)
    position = 0
    for f in flipped:  # the flips, the controlled encoding, the same flips again
        before, encoding = children[position:position + len(f)], children[position + len(f)]
        after = children[position + len(f) + 1:position + 2 * len(f) + 1]
        assert [index.index(g.qubits[0]) for g in before] == f == [index.index(g.qubits[0]) for g in after]
        assert isinstance(encoding, pm.GateCircuit) and list(encoding.controls) == index
        position += 2 * len(f) + 1


def test_training_state_puts_row_k_on_index_k_plus_1(machine):
    index, data = machine.qAlloc_many(2), machine.qAlloc_many(1)
    rows = [[1.0, 0.0], [0.6, 0.8], [0.0, -1.0]]
    machine.directly_run(pm.QProg() << pm.hadamard_circuit(index) << cir_train(index, data, rows))
    state = machine.get_qstate().reshape(2, 4)
    np.testing.assert_allclose(state[:, 0], [0.5, 0.0], atol=1e-15)
    for k, row in enumerate(rows):
        np.testing.assert_allclose(state[:, k + 1], np.array(row) / 2, atol=1e-15)
    assert cir_train(index, data, []).children() == []


@pytest.mark.parametrize("m,pad", [(2, 0), (4, 0), (5, 3), (3, 1), (1048575, 1), (2097151, 0)])
def test_padding_is_a_tolerance_test(m, pad):
    assert _padding(m) == pad


def model(x, y, c=0.6):
    return QSVM(x, y, c)


@pytest.mark.parametrize("x,y,size", [
    ([[1.0, 0.5]], [1], 2), (X3, Y3, 4), (X3 + [[0.2, 0.9]], Y3 + [-1], 8), (X3 * 2, Y3 * 2, 8),
])
def test_system_matrix(x, y, size):
    svm = model(x, y)
    a, b = svm.get_matrix()
    m = len(x)
    assert isinstance(a, np.matrix) and isinstance(b, np.matrix)
    assert a.shape == (size, size) and b.shape == (size, 1)
    want = np.zeros((size, size))
    want[0, 1:m + 1] = want[1:m + 1, 0] = 1
    want[1:m + 1, 1:m + 1] = svm.kernel + np.eye(m) / 0.6
    np.testing.assert_allclose(a, want, atol=0)
    np.testing.assert_array_equal(b.getA()[:, 0], [0] + y + [0] * (size - m - 1))


@pytest.mark.parametrize("c", [2, 2.0, "2"])
def test_regularisation_passes_through_float(c):
    svm = model(X3, Y3, c)
    np.testing.assert_allclose(svm.get_matrix()[0][1:, 1:], svm.kernel + 0.5 * np.eye(3), atol=0)


@pytest.mark.parametrize("d,n", [(4, 2), (5, 3), (1, 0), (2, 1)])
def test_attributes(d, n):
    x = [[1.0 + i] * d for i in range(2)]
    svm = QSVM(x, [1, -1])
    assert list(vars(svm)) == ["X_origin", "n", "X", "lable", "M", "C", "kernel"]
    assert (svm.X_origin is x, svm.n, svm.M, svm.C) == (True, n, 2, 0.6)
    assert svm.lable.shape == (1, 2) and svm.kernel.shape == (2, 2)
    np.testing.assert_allclose(svm.kernel, np.ones((2, 2)), atol=1e-7)


def test_labels_as_a_column_fail_to_stack():
    with pytest.raises(ValueError):
        QSVM(X3, [[1], [1], [-1]]).get_matrix()


@pytest.mark.parametrize("prob_one,want", [(0.5, 0), (0.5 + 1e-12, -1), (0.5 - 1e-12, 1), (0.9, -1), (0.0, 1)])
def test_prediction_from_the_control_probability(machines, prob_one, want):
    FakeMachine.prob_one = prob_one
    try:
        got = model(X3, Y3).predict([1.0, 0.2])
    finally:
        FakeMachine.prob_one = None
    assert got == want and type(got) is int


def test_a_failing_inversion_gives_up_after_1000_runs(machines):
    svm = model(X3, Y3)
    FakeMachine.c0 = False
    try:
        with pytest.raises(RuntimeError, match="^QSVM predict: the HHL ancilla did not read 1 in 1000 runs$"):
            svm.predict([1.0, 0.2])
    finally:
        FakeMachine.c0 = None
    (_, machine), = machines
    assert machine.runs == 1000 and machine.finalized


def test_each_prediction_has_a_machine_of_its_own(machines):
    svm = model(X3, Y3)
    assert [svm.predict([1.0, 0.2]), svm.predict([0.2, 1.0])] == [1, -1]
    assert len(machines) == 2 and machines[0][1] is not machines[1][1]
    assert all(m.finalized and m.runs == 1 for _, m in machines)  # one run each on the stand-in


@pytest.mark.parametrize("x,y,queries", [
    (X3, Y3, [([1, 0.2], 1), ([0.2, 1], -1), ([0.6, 0.6], 1)]),
    (X3 + [[0.2, 0.9]], Y3 + [-1], [([1, 0.2], 1), ([0.2, 1], -1), ([0.6, 0.6], None), ([0.3, 0.8], None)]),
    ([[1.0, 0.0, 0.2], [0.1, 1.0, 0.0], [0.0, 0.3, 1.0]], [1, -1, -1], [([0.9, 0.1, 0.1], None),
                                                                        ([0.1, 0.2, 0.9], None)]),
])
def test_predictions_follow_the_decision_value(x, y, queries):
    svm = model(x, y)
    for query, want in queries:
        got = svm.predict(query)
        value = decision(x, y, 0.6, query)
        assert abs(value) > 1e-6
        assert got == np.sign(value)
        if want is not None:
            assert got == want


@pytest.mark.parametrize("labels, named", [
    ([0, 1, 1], "0"), ([1, 2, 1], "2"), ([-1.0, 0.5, 1.0], "0.5"), ([True, False, True], "True"),
    (["a", "b", "a"], "'a'"), ([float("nan"), 1, -1], "nan"), (np.array([0, 1, 0]), "0"),
])
def test_labels_other_than_minus_one_and_one_are_refused(labels, named, monkeypatch):
    computed = []
    monkeypatch.setattr("zazezad.qnn.qsvm.overlap_test.get_kernel_matrix", lambda x: computed.append(x))
    with pytest.raises(ValueError, match=r"QSVM: labels should be -1 or 1, got .*" + re.escape(named)):
        QSVM(X3, labels)
    assert computed == []


@pytest.mark.parametrize("labels", [[1, -1, 1], np.array([1.0, -1.0, 1.0]), [np.int64(-1), 1, np.float32(1)]])
def test_minus_one_and_one_in_any_number_type_train(labels):
    svm = QSVM(X3, labels)
    np.testing.assert_array_equal(svm.get_matrix()[1].getA()[1:4, 0], np.asarray(labels, dtype=np.float64))
