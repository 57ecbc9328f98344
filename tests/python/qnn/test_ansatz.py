"""The hardware-efficient ansatz: its checks, its pair lists and the circuit it builds."""
from collections import OrderedDict

import numpy as np
import pytest

import verazara as vz
import zazezad.qnn
from zazezad.qnn import ansatz
from zazezad.qnn.ansatz import HardwareEfficientAnsatz
from zazezad.tensor import QTensor, tensor
from qnn_doubles import op_rows
from machine_states import machine_state
from reference_statevector import LSB_FIRST, ROTATIONS, StateVector

GATES = ["rx", "RY", "rz"]
LONG_RULES = ("entangle_rules can only be 'all', 'linear', or a list of tuple of the qubits that the "
              "entanglement gate act on.")


@pytest.fixture
def register():
    machine = vz.CPUQVM()
    machine.init_qvm()
    return machine, machine.qAlloc_many(4)


def gate_rows(circuit):
    return [(name, addr, angles) for name, addr, angles, _ in op_rows(circuit)]


def test_package_names_the_class():
    assert zazezad.qnn.HardwareEfficientAnsatz is HardwareEfficientAnsatz


def test_worked_example(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, GATES, qubits, entangle_gate="cnot", entangle_rules="linear", depth=1)
    assert a.get_para_num() == 24 and type(a.get_para_num()) is int
    assert a._entangle_rules == [(0, 1), (1, 2), (2, 3)] and a._entangle_gate == "cnot"
    assert a._single_rot_gate_list is GATES and a._qubits is qubits and a.n_qubits == 4 and a._depth == 1
    w = np.arange(24.0)
    circuit = a.create_ansatz(w)
    subs = circuit.children()
    assert [len(s.children()) for s in subs] == [12, 3, 12]
    expected = []
    for layer in (0, 1):
        for q in range(4):
            for k, name in enumerate(("RX", "RY", "RZ")):
                expected.append((name, (q,), (float((layer * 4 + q) * 3 + k),)))
        if layer == 0:
            expected += [("CNOT", (0, 1), ()), ("CNOT", (1, 2), ()), ("CNOT", (2, 3), ())]
    assert gate_rows(circuit) == expected


def test_docstring_example_has_every_angle_one(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, GATES, qubits)
    rows = gate_rows(a.create_ansatz(tensor.ones([a.get_para_num()])))
    assert {angles for name, _, angles in rows if name != "CNOT"} == {(1.0,)}


def test_all_pairs_and_depth_two(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, GATES, qubits, entangle_rules="all")
    assert a._entangle_rules == [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    cnots = [addr for name, addr, _ in gate_rows(a.create_ansatz(np.zeros(24))) if name == "CNOT"]
    assert cnots == a._entangle_rules
    deep = HardwareEfficientAnsatz(4, GATES, qubits, depth=2)
    rows = gate_rows(deep.create_ansatz(np.arange(36.0)))
    angles = [angles[0] for name, _, angles in rows if name != "CNOT"]
    assert deep.get_para_num() == 36 and angles == list(np.arange(36.0))
    assert [len(s.children()) for s in deep.create_ansatz(np.zeros(36)).children()] == [12, 3, 12, 3, 12]


@pytest.mark.parametrize("args, error, message", [
    (dict(single_rot_gate_list=("rx",)), TypeError, "single rot gate list requires a list, but get ('rx',)"),
    (dict(single_rot_gate_list=["rx", 3]), TypeError, "gate should be str"),
    (dict(single_rot_gate_list=["rx", "Rw"]), ValueError, "single rotation gate required, but get Rw"),
    (dict(depth=0), ValueError, "depth requires a positive int, but get 0"),
    (dict(depth=-1), ValueError, "depth requires a positive int, but get -1"),
    (dict(depth=2.0), ValueError, "depth requires a positive int, but get 2.0"),
    (dict(entangle_gate="swap"), ValueError, "entangle gate supports cnot and cz gate, but get swap"),
    (dict(entangle_gate=None), ValueError, "entangle gate supports cnot and cz gate, but get None"),
    (dict(entangle_rules="ALL"), ValueError, LONG_RULES),
    (dict(entangle_rules=((0, 1),)), ValueError, "entangle_rules can only be 'all' or 'linear'"),
    (dict(entangle_rules=None), ValueError, "entangle_rules can only be 'all' or 'linear'"),
    (dict(entangle_rules=[(0, 1), [1, 2]]), TypeError, "Element of entangle_rules need a tuple, but get [1, 2]"),
    (dict(entangle_rules=[(0, 1, 2)]), ValueError, "entanglement only act on two qubits, but get (0, 1, 2)"),
    # the gate list is checked first, then depth, then the gate, then the pairs
    (dict(single_rot_gate_list="rx", depth=0, entangle_gate=1), TypeError,
     "single rot gate list requires a list, but get rx"),
    (dict(depth=0, entangle_gate=1, entangle_rules=None), ValueError, "depth requires a positive int, but get 0"),
    (dict(entangle_gate="x", entangle_rules=None), ValueError, "entangle gate supports cnot and cz gate, but get x"),
])
def test_refusals(register, args, error, message):
    _, qubits = register
    arguments = dict(n_qubits=4, single_rot_gate_list=GATES, qubits=qubits) | args
    with pytest.raises(error) as info:
        HardwareEfficientAnsatz(**arguments)
    assert str(info.value) == message and type(info.value) is error


def test_mixed_case_gate_is_stored_as_passed_and_builds_cz_in_pair_order(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, ["ry"], qubits, entangle_gate="Cz", entangle_rules=[(2, 0), (1, 3)])
    assert a._entangle_gate == "Cz"
    rows = gate_rows(a.create_ansatz(np.zeros(8)))
    assert [(name, addr) for name, addr, _ in rows if name == "CZ"] == [("CZ", (2, 0)), ("CZ", (1, 3))]


def test_pair_lists(register):
    _, qubits = register
    single = vz.CPUQVM()
    single.init_qvm()
    one = single.qAlloc_many(1)
    for rules in ("linear", "all"):
        a = HardwareEfficientAnsatz(1, GATES, one, entangle_rules=rules)
        assert a._entangle_rules == []
        assert [len(s.children()) for s in a.create_ansatz(np.zeros(6)).children()] == [3, 0, 3]
    given = [(2, 0), (2, 0)]
    a = HardwareEfficientAnsatz(4, GATES, qubits, entangle_rules=given)
    assert a._entangle_rules == given and a._entangle_rules is not given
    reversed_pair = HardwareEfficientAnsatz(4, GATES, qubits, entangle_rules=[(1, 0)])
    cnot = [row for row in op_rows(reversed_pair.create_ansatz(np.zeros(24))) if row[0] == "CNOT"]
    assert cnot == [("CNOT", (1, 0), (), ())]


def test_empty_gate_list_builds_only_entangling_gates(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, [], qubits, depth=2)
    assert a.get_para_num() == 0
    circuit = a.create_ansatz(np.zeros(0))
    assert [len(s.children()) for s in circuit.children()] == [0, 3, 0, 3, 0]
    assert {name for name, _, _ in gate_rows(circuit)} == {"CNOT"}


@pytest.mark.parametrize("weights, error, message", [
    (np.zeros([24, 1]), ValueError, "parameter data in quantum circuits should not more than 1 dim"),
    (np.zeros(23), AssertionError, "HardwareEfficientAnsatz.create_ansatz: weights should hold get_para_num() = 24 "
                                   "angles, got 23"),
    (list(np.zeros(24)), AttributeError, None),
    (OrderedDict(w=np.zeros(24)), AttributeError, None),
])
def test_weight_refusals(register, weights, error, message):
    _, qubits = register
    with pytest.raises(error) as info:
        HardwareEfficientAnsatz(4, GATES, qubits).create_ansatz(weights)
    if message is not None:
        assert str(info.value) == message


def test_weights_are_copied_and_tensors_build_the_same_circuit(register):
    _, qubits = register
    a = HardwareEfficientAnsatz(4, GATES, qubits)
    w = np.random.default_rng(3).uniform(0, 2 * np.pi, 24)
    circuit = a.create_ansatz(w)
    before = gate_rows(circuit)
    w[:] = 0
    assert gate_rows(circuit) == before
    assert gate_rows(a.create_ansatz(w)) != before
    w = np.linspace(0.1, 2.4, 24)
    assert gate_rows(a.create_ansatz(QTensor(w))) == gate_rows(a.create_ansatz(w))


def test_validation_of_ordered_dictionaries():
    values = OrderedDict(a=QTensor(np.array([1.0, 2.0])), b=np.array([3.0]))
    converted = ansatz._validate_kelto_weights(values)
    assert list(converted) == ["a", "b"] and converted is not values
    np.testing.assert_array_equal(converted["a"], [1.0, 2.0])
    assert converted["b"] is not values["b"]


def model_state(n, gates, rules, depth, w, entangle="cnot"):
    w = w.reshape(depth + 1, n, len(gates))
    sv = StateVector(n)
    for d in range(depth + 1):
        for q in range(n):
            for k, name in enumerate(gates):
                sv.one(ROTATIONS[name.lower()](w[d, q, k]), q)
        if d < depth:
            for a, b in rules:
                sv.cnot(a, b) if entangle == "cnot" else sv.cz(a, b)
    return sv.amplitudes(order=LSB_FIRST)


@pytest.mark.parametrize("gates, rules, depth, entangle", [
    (GATES, "linear", 1, "CNOT"),
    (["RZ", "rx"], "all", 2, "cnot"),
    (["ry", "rz", "RY"], [(3, 1), (0, 2)], 3, "cz"),
])
def test_state_matches_numpy_model(register, gates, rules, depth, entangle):
    machine, qubits = register
    a = HardwareEfficientAnsatz(4, gates, qubits, entangle, rules, depth)
    w = np.random.default_rng(depth).uniform(0, 2 * np.pi, a.get_para_num())
    np.testing.assert_allclose(machine_state(machine, a.create_ansatz(w)),
                               model_state(4, gates, a._entangle_rules, depth, w, entangle.lower()), atol=1e-10)


def test_the_expressibility_samplers_call(register):
    """The sampler passes the class, keywords and a 1-D tensor of uniform angles."""
    machine, qubits = register
    a = HardwareEfficientAnsatz(4, ["rx", "RY", "rz"], qubits, entangle_gate="cnot", entangle_rules="linear",
                                depth=2)
    angles = np.random.default_rng(5).uniform(0, 2 * np.pi, a.get_para_num())
    circuit = a.create_ansatz(QTensor(angles))
    assert gate_rows(circuit) == gate_rows(a.create_ansatz(angles))
    state = machine_state(machine, circuit)
    np.testing.assert_allclose(state, model_state(4, GATES, a._entangle_rules, 2, angles), atol=1e-10)


def test_gpu_weights_are_refused(register, gpu_export_refused):
    _, qubits = register
    weights = QTensor(np.zeros(24)).toGPU(gpu_export_refused)
    with pytest.raises(ValueError, match=r"^tensor --> numpy device not supported, toCPU\(\) first\.$"):
        HardwareEfficientAnsatz(4, GATES, qubits).create_ansatz(weights)
