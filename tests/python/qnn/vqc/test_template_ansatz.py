"""The simulator's hardware-efficient ansatz: its layers, gate order, angles and argument checks."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat32, kfloat64
from zazezad.nn import Module, ModuleList
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import C_DTYPE, D_DTYPE, Z_DTYPE

Ansatz = gc.VQC_HardwareEfficientAnsatz


def layer_kinds(ansatz):
    return [type(layer).__name__ for layer in ansatz.qcir]


def rotation_angles(ansatz):
    return [g.params for layer in ansatz.qcir if isinstance(layer, gc._single_rot) for g in layer.vqc]


def test_example_applies_eighteen_rotations_and_two_cnot_layers_in_order(gate_log):
    ansatz = Ansatz(3, ["rx", "ry"], "CNOT", "linear", depth=2)
    assert ansatz._p_num == 18
    assert len(ansatz.parameters()) == 18
    rotations = [("rx", (0,)), ("ry", (0,)), ("rx", (1,)), ("ry", (1,)), ("rx", (2,)), ("ry", (2,))]
    cnots = [("cnot", (0, 1)), ("cnot", (1, 2))]
    machine = SimMachine(3)
    states = ansatz(q_machine=machine)
    assert gate_log.gates() == rotations + cnots + rotations + cnots + rotations
    assert states is machine.states
    # Each rotation applies its own angle, in the order of the ansatz's parameters.
    applied = [angles[0].real for name, _, angles in gate_log if name != "cnot"]
    np.testing.assert_allclose(applied, [p.to_numpy().item() for p in ansatz.parameters()], rtol=1e-6)


@pytest.mark.parametrize("depth, kinds", [
    (1, ["_single_rot", "_entangle", "_single_rot"]),
    (3, ["_single_rot", "_entangle"] * 3 + ["_single_rot"]),
])
def test_depth_gives_alternating_layers(depth, kinds):
    ansatz = Ansatz(2, ["rz"], depth=depth)
    assert isinstance(ansatz.qcir, ModuleList)
    assert layer_kinds(ansatz) == kinds


def test_four_wires_three_rotations_linear_depth_two():
    ansatz = Ansatz(4, ["rx", "RY", "rz"], "cnot", "linear", depth=2)
    assert len(ansatz.qcir) == 5
    for layer in ansatz.qcir[0::2]:
        assert [(type(g).__name__, g.wires) for g in layer.vqc] == [
            (cls, [q]) for q in range(4) for cls in ("RX", "RY", "RZ")]
    for layer in ansatz.qcir[1::2]:
        assert [(type(g).__name__, g.wires) for g in layer.vqc] == [("CNOT", [0, 1]), ("CNOT", [1, 2]),
                                                                     ("CNOT", [2, 3])]
    assert ansatz._p_num == 36 and len(ansatz.parameters()) == 36
    # Every rotation layer owns its gates: no angle is shared between layers.
    assert len({id(p) for p in ansatz.parameters()}) == 36


@pytest.mark.parametrize("n, gate, rules, expected_cls, pairs", [
    (3, "CZ", "all", "CZ", [[0, 1], [0, 2], [1, 2]]),
    (4, "cnot", "all", "CNOT", [[0, 1], [0, 2], [0, 3], [1, 2], [1, 3], [2, 3]]),
    (3, "Cz", [(2, 0)], "CZ", [[2, 0]]),
    (3, "cnot", [(0, 1), (0, 1)], "CNOT", [[0, 1], [0, 1]]),
    (4, "cnot", [(0, 5)], "CNOT", [[0, 5]]),
    (1, "cnot", "linear", None, []),
    (1, "cnot", "all", None, []),
])
def test_entangling_layers_follow_the_rules(n, gate, rules, expected_cls, pairs):
    ansatz = Ansatz(n, ["rx"], gate, rules, depth=2)
    for layer in ansatz.qcir[1::2]:
        assert [g.wires for g in layer.vqc] == pairs
        assert all(type(g).__name__ == expected_cls for g in layer.vqc)
    assert all(isinstance(rule, tuple) for rule in ansatz._entangle_rules)


def test_rule_list_is_copied_and_rotation_list_kept():
    rules, rotations = [(1, 0)], ["rx"]
    ansatz = Ansatz(2, rotations, entangle_rules=rules)
    assert ansatz._entangle_rules == [(1, 0)] and ansatz._entangle_rules is not rules
    assert ansatz._single_rot_gate_list is rotations
    assert ansatz.qcir[1].entangle_rules is ansatz._entangle_rules


def test_initial_starts_every_angle_and_dtype_reaches_every_gate():
    ansatz = Ansatz(2, ["rx", "rz"], "cz", "all", depth=2, initial=0.75, dtype=Z_DTYPE)
    angles = rotation_angles(ansatz)
    assert len(angles) == 12
    assert all(a.dtype == kfloat64 and a.to_numpy().item() == 0.75 for a in angles)
    assert all(g.dtype == Z_DTYPE for layer in ansatz.qcir for g in layer.vqc)
    # A complex128 machine takes the float64 angles.
    ansatz(q_machine=SimMachine(2, dtype=kcomplex128))


@pytest.mark.parametrize("dtype, angle_dtype", [(None, kfloat32), (C_DTYPE, kfloat32), (D_DTYPE, kfloat64),
                                                (Z_DTYPE, kfloat64)])
def test_dtype_selects_the_angle_precision(dtype, angle_dtype):
    ansatz = Ansatz(2, ["ry"], dtype=dtype)
    assert {a.dtype for a in rotation_angles(ansatz)} == {angle_dtype}
    assert ansatz.dtype is dtype


def test_single_precision_angles_on_a_double_precision_machine_are_refused():
    with pytest.raises(ValueError, match="Quantum Gate's matrix is kcomplex64"):
        Ansatz(2, ["ry"])(q_machine=SimMachine(2, dtype=kcomplex128))


def test_calling_twice_applies_twice_and_equals_forward():
    ansatz = Ansatz(2, ["rx", "ry"], depth=1)
    once, twice = SimMachine(2), SimMachine(2)
    ansatz(q_machine=once)
    ansatz.forward(twice)
    np.testing.assert_allclose(once.states.to_numpy(), twice.states.to_numpy(), atol=1e-7)
    ansatz(q_machine=once)
    assert not np.allclose(once.states.to_numpy(), twice.states.to_numpy(), atol=1e-4)


def test_empty_rotation_list_applies_only_entanglers(gate_log):
    ansatz = Ansatz(3, [], depth=1)
    assert ansatz._p_num == 0 and ansatz.parameters() == []
    ansatz(q_machine=SimMachine(3))
    assert gate_log.gates() == [("cnot", (0, 1)), ("cnot", (1, 2))]


def test_repeated_rotation_names_own_separate_angles():
    ansatz = Ansatz(1, ["rx", "rx"], depth=1)
    assert [type(g).__name__ for g in ansatz.qcir[0].vqc] == ["RX", "RX"]
    assert len(ansatz.parameters()) == 4


@pytest.mark.parametrize("kwargs, error, message", [
    # the rotation list first, even with a bad depth
    (dict(single_rot_gate_list=("rx",), depth=0), TypeError,
     "single rot gate list requires a list, but get <class 'tuple'>"),
    (dict(single_rot_gate_list=["rx", 3]), TypeError, "gate should be str"),
    (dict(single_rot_gate_list=["RXX"], depth=0), ValueError, "single rotation gate required, but get RXX"),
    (dict(depth=0), ValueError, "depth requires a positive int, but get 0"),
    (dict(depth=0, entangle_gate=None), ValueError, "depth requires a positive int, but get 0"),
    (dict(depth=-1), ValueError, "depth requires a positive int, but get -1"),
    (dict(depth=2.0), ValueError, "depth requires a positive int, but get 2.0"),
    (dict(entangle_gate=None), ValueError, "_entangle gate supports cnot and cz gate, but get None"),
    (dict(entangle_gate=1), ValueError, "_entangle gate supports cnot and cz gate, but get 1"),
    (dict(entangle_gate="swap", entangle_rules="Linear"), ValueError,
     "_entangle gate supports cnot and cz gate, but get swap"),
    (dict(entangle_rules="Linear"), ValueError,
     "entangle_rules can only be 'all', 'linear', or a list of tuple of the qubits that the entanglement "
     "gate act on."),
    (dict(entangle_rules=[[0, 1]]), TypeError, "Element of entangle_rules need a tuple, but get <class 'list'>"),
    (dict(entangle_rules=[(0, 1, 2)]), ValueError, "entanglement only act on two qubits, but get (0, 1, 2)"),
    (dict(entangle_rules=((0, 1),)), ValueError, "entangle_rules can only be 'all' or 'linear'"),
    (dict(entangle_rules=None), ValueError, "entangle_rules can only be 'all' or 'linear'"),
])
def test_construction_checks_in_order(kwargs, error, message):
    args = dict(n_qubits=4, single_rot_gate_list=["rx"])
    args.update(kwargs)
    with pytest.raises(error) as info:
        Ansatz(**args)
    assert str(info.value) == message


def test_depth_true_counts_as_one():
    assert layer_kinds(Ansatz(2, ["rx"], depth=True)) == ["_single_rot", "_entangle", "_single_rot"]


def test_build_entangle_with_a_bad_name():
    layer = gc._entangle("cnot", [], None)
    assert layer._build_entangle("swap", [], None) == []
    with pytest.raises(ValueError, match="^Not valid entangle_gate$"):
        layer._build_entangle("swap", [(0, 1)], None)
    with pytest.raises(ValueError, match="^Not valid entangle_gate$"):
        gc._entangle("iswap", [(0, 1)], None)


def test_build_entangle_reads_the_first_two_items_of_each_rule():
    gates = gc._entangle("cz", [], None)._build_entangle("CZ", [[3, 1, 9]], Z_DTYPE)
    assert [(type(g).__name__, g.wires, g.dtype) for g in gates] == [("CZ", [3, 1], Z_DTYPE)]
    assert gates[0].params is None


def test_rotation_layer_with_an_unknown_name_stops_at_the_missing_gate():
    layer = gc._single_rot(["rx", "u1"], 2, None, None)
    assert [type(g).__name__ for g in layer.vqc] == ["RX", "RX"]
    with pytest.raises(IndexError):
        layer(q_machine=SimMachine(2))


def test_layers_take_a_name():
    assert gc._single_rot(["rx"], 1, None, None, name="rot").name == "rot"
    assert gc._entangle("cnot", [], None, name="ent").name == "ent"


def test_angles_are_parameters_of_a_holding_model():
    class Model(Module):
        def __init__(self):
            super().__init__()
            self.ansatz = Ansatz(3, ["rx", "ry"], depth=2)

    assert len(Model().parameters()) == 18


def test_check_single_rot_gate_list_accepts_any_case_and_empty():
    assert gc._check_single_rot_gate_list(["RX", "rY", "rz"]) is None
    assert gc._check_single_rot_gate_list([]) is None
