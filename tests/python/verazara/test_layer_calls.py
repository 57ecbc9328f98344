"""The SDK calls the circuit layers make, with what the layers rely on."""
import numpy as np
import pytest

import verazara as vz
import verazara.veRazara
from verazara.Visualization import circuit_draw


def fresh_machine():
    m = vz.CPUQVM()
    m.init_qvm()
    return m


def test_allocation_needs_init_qvm_first():
    m = vz.CPUQVM()
    with pytest.raises(RuntimeError, match="not initialised"):
        m.qAlloc_many(1)
    m.init_qvm()
    assert len(m.qAlloc_many(1)) == 1


@pytest.mark.parametrize("n", [0, 1, 7])
def test_registers_are_lists_of_n(n):
    m = fresh_machine()
    qubits, cbits = m.qAlloc_many(n), m.cAlloc_many(n)
    assert type(qubits) is list and type(cbits) is list and len(qubits) == len(cbits) == n
    assert all(isinstance(q, vz.Qubit) for q in qubits) and all(isinstance(c, vz.CBit) for c in cbits)
    assert [q.addr for q in qubits] == list(range(n))


@pytest.mark.parametrize("make", [vz.GateCircuit, vz.QProg])
def test_insert_appends_gates_circuits_and_measurements_in_order(make):
    m = fresh_machine()
    q, c = m.qAlloc_many(2), m.cAlloc_many(1)
    sub = vz.GateCircuit()
    sub.insert(vz.X(q[1]))
    sub.insert(vz.Z(q[1]))
    host = make()
    host.insert(vz.H(q[0]))
    host.insert(sub)
    host.insert(vz.Measure(q[0], c[0]))
    children = host.children()
    assert len(children) == 3 and type(children[1]) is vz.GateCircuit and len(children[1].children()) == 2
    assert [type(op).__name__ == "Measure" or op.name for op, _, _ in host.walk()] == ["H", "X", "Z", True]


def probability_of_one(gates, qubit_index=0, n=1):
    m = fresh_machine()
    q = m.qAlloc_many(n)
    prog = vz.QProg()
    for gate in gates(q):
        prog.insert(gate)
    return m.prob_run_dict(prog, q[qubit_index], -1)["1"]


theta = 0.8


@pytest.mark.parametrize("angle_type", [np.float32, np.float64, float])
@pytest.mark.parametrize("gates, p_one", [
    (lambda q, a: [vz.RX(q[0], a)], np.sin(theta / 2) ** 2),
    (lambda q, a: [vz.RY(q[0], a)], np.sin(theta / 2) ** 2),
    (lambda q, a: [vz.RZ(q[0], a)], 0.0),
    (lambda q, a: [vz.H(q[0]), vz.RZ(q[0], a), vz.H(q[0])], np.sin(theta / 2) ** 2),
])
def test_rotations_take_numpy_scalar_angles(angle_type, gates, p_one):
    angle = angle_type(theta)
    expected = np.sin(float(angle) / 2) ** 2 if p_one else 0.0
    assert probability_of_one(lambda q: gates(q, angle)) == pytest.approx(expected, abs=1e-7)


@pytest.mark.parametrize("gates, index, p_one", [
    (lambda q: [vz.X(q[0])], 0, 1.0),
    (lambda q: [vz.H(q[0]), vz.Z(q[0]), vz.H(q[0])], 0, 1.0),
    (lambda q: [vz.H(q[0]), vz.H(q[0])], 0, 0.0),
    (lambda q: [vz.X(q[0]), vz.CNOT(q[0], q[1])], 1, 1.0),
    (lambda q: [vz.X(q[1]), vz.CNOT(q[0], q[1])], 0, 0.0),
    (lambda q: [vz.X(q[1]), vz.CNOT(q[0], q[1])], 1, 1.0),
])
def test_fixed_gates_and_cnot_direction(gates, index, p_one):
    assert probability_of_one(gates, index, 2) == pytest.approx(p_one, abs=1e-12)


@pytest.mark.parametrize("control_set, swapped", [(False, False), (True, True)])
def test_set_control_with_one_qubit_controls_the_whole_circuit(control_set, swapped):
    m = fresh_machine()
    q = m.qAlloc_many(3)
    swap = vz.GateCircuit()
    swap.insert(vz.SWAP(q[1], q[2]))
    swap.insert(vz.X(q[1]))
    assert swap.set_control(q[0]) is None
    prog = vz.QProg()
    if control_set:
        prog.insert(vz.X(q[0]))
    prog.insert(vz.X(q[2]))
    prog.insert(swap)
    # Controlled: swap |01> to |10>, then flip qubit 1 back; otherwise nothing moves.
    assert m.prob_run_dict(prog, q[2], -1)["1"] == pytest.approx(0.0 if swapped else 1.0)
    assert m.prob_run_dict(prog, q[1], -1)["1"] == pytest.approx(0.0)


@pytest.mark.parametrize("text, value", [("Z0", -1.0), ("Z1", 0.0), ("Z0 Z1", 0.0), ("Z0 X1", -1.0), ("X1", 1.0), ("", 1.0)])
def test_pauli_texts_read_by_get_expectation(text, value):
    m = fresh_machine()
    q = m.qAlloc_many(2)
    prog = vz.QProg()
    prog.insert(vz.X(q[0]))
    prog.insert(vz.H(q[1]))
    got = m.get_expectation(prog, vz.PauliOperator(text, 1).toHamiltonian(True), q)
    assert type(got) is float and got == pytest.approx(value, abs=1e-12)


def test_pauli_operator_refuses_none():
    with pytest.raises(TypeError):
        vz.PauliOperator(None, 1)


def test_prob_run_dict_of_one_qubit_has_two_values_in_a_fixed_order():
    m = fresh_machine()
    q = m.qAlloc_many(2)
    prog = vz.QProg()
    prog.insert(vz.RY(q[0], np.float64(1.1)))
    seen = [m.prob_run_dict(prog, qubits, -1) for qubits in (q[0], [q[0]], q[0])]
    assert all(list(d) == ["0", "1"] for d in seen)
    assert all(list(d.values()) == list(seen[0].values()) for d in seen)
    assert list(seen[0].values()) == pytest.approx([np.cos(0.55) ** 2, np.sin(0.55) ** 2])


def shot_counts(seed, prepare):
    vz.set_shot_seed(seed)
    m = fresh_machine()
    q, c = m.qAlloc_many(1), m.cAlloc_many(1)
    prog = vz.QProg()
    for gate in prepare(q):
        prog.insert(gate)
    prog.insert(vz.Measure(q[0], c[0]))
    return m.run_with_configuration(prog, c, 100)


def test_shots_are_counted_under_bit_labels_and_reproducible():
    try:
        first = shot_counts(5, lambda q: [vz.H(q[0])])
        again = shot_counts(5, lambda q: [vz.H(q[0])])
        certain = shot_counts(5, lambda q: [vz.X(q[0])])
    finally:
        vz.set_shot_seed(0)
    assert set(first) == {"0", "1"} and sum(first.values()) == 100 and first == again
    assert all(type(n) is int for n in first.values())
    assert certain == {"1": 100}  # no entry for an outcome no shot gave


def test_star_imports_leave_the_layers_own_names_alone():
    exported = set(verazara.veRazara.__all__) | set(vz.__all__) | set(circuit_draw.__all__)
    assert not exported & {"np", "pm", "re", "zeros", "Module", "Parameter", "QTensor", "CoreTensor", "_core"}
    assert {"CPUQVM", "GateCircuit", "QProg", "H", "X", "Z", "RX", "RY", "RZ", "CNOT", "SWAP", "Measure",
            "PauliOperator", "set_shot_seed"} <= set(vz.__all__)
