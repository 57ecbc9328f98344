"""The basic and strongly entangling templates of the simulator: layers, rings, ranges, angles."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64
from zazezad.nn import Module
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import C_DTYPE, Z_DTYPE
from zazezad.tensor import QTensor

Basic = gc.VQC_BasicEntanglerTemplate
Strong = gc.VQC_StronglyEntanglingTemplate


def layout(template):
    return [[(type(g).__name__, g.wires) for g in layer] for layer in template.vqc]


def ring(pairs):
    return [("CNOT", list(p)) for p in pairs]


def test_basic_example_two_layers_of_rz_and_a_ring(gate_log):
    template = Basic(2, 4, "rz")
    assert len(template.parameters()) == 8
    template(q_machine=SimMachine(4))
    layer = [("rz", (q,)) for q in range(4)] + [("cnot", p) for p in [(0, 1), (1, 2), (2, 3), (3, 0)]]
    assert gate_log.gates() == layer + layer
    angles = [a[0].real for name, _, a in gate_log if name == "rz"]
    np.testing.assert_allclose(angles, [p.to_numpy().item() for p in template.parameters()], rtol=1e-6)


@pytest.mark.parametrize("n, rotation, expected", [
    (1, "RX", [("RX", [0])]),
    (1, "rz", [("RZ", [0])]),
    (2, "Ry", [("RY", [0]), ("RY", [1])] + ring([(0, 1)])),
    (3, "rx", [("RX", [q]) for q in range(3)] + ring([(0, 1), (1, 2), (2, 0)])),
    (4, "RY", [("RY", [q]) for q in range(4)] + ring([(0, 1), (1, 2), (2, 3), (3, 0)])),
    (4, "U1", ring([(0, 1), (1, 2), (2, 3), (3, 0)])),
    (3, "rxx", ring([(0, 1), (1, 2), (2, 0)])),
])
def test_basic_layer_by_wire_count_and_rotation(n, rotation, expected):
    template = Basic(2, n, rotation)
    assert layout(template) == [expected, expected]
    # Same structure, separate gate objects.
    assert template.vqc[0][0] is not template.vqc[1][0]


def test_basic_rotation_name_is_case_insensitive():
    assert layout(Basic(1, 3, "RX")) == layout(Basic(1, 3, "Rx")) == layout(Basic(1, 3, "rx"))


def test_basic_two_wire_cnot_keeps_the_default_dtype():
    template = Basic(1, 2, "rx", dtype=Z_DTYPE)
    rx0, rx1, cnot = template.vqc[0]
    assert rx0.dtype == Z_DTYPE and rx0.params.dtype == kfloat64
    assert cnot.dtype is C_DTYPE
    assert all(g.dtype == Z_DTYPE for g in Basic(1, 3, "rx", dtype=Z_DTYPE).vqc[0])
    # The constant matrix still follows the machine.
    template(q_machine=SimMachine(2, dtype=kcomplex128))


def test_basic_attributes_and_no_dtype():
    template = Basic(3, 2, "Rz", initial=0.5)
    assert (template.n_layers, template.num_qubits, template.rotation) == (3, 2, "Rz")
    assert "dtype" not in template.__dict__
    assert [p.to_numpy().item() for p in template.parameters()] == [0.5] * 6


def test_basic_rotation_without_lower_case_fails_at_construction():
    with pytest.raises(AttributeError):
        Basic(1, 1, None)
    assert len(Basic(1, 0, None).vqc[0]) == 0


@pytest.mark.parametrize("cls", [Basic, Strong])
def test_no_layers_leave_the_states_alone(cls):
    template = cls(0, 3)
    assert len(template.vqc) == 0
    machine = SimMachine(3)
    before = machine.states
    assert template(q_machine=machine) is before


def test_strong_example_three_layers_on_four_wires(gate_log):
    template = Strong(3, 4)
    assert template.ranges == [1, 2, 3]
    assert len(template.parameters()) == 36
    template.forward(SimMachine(4))
    rotations = [(name, (q,)) for q in range(4) for name in ("rz", "ry", "rz")]
    rings = [[(0, 1), (1, 2), (2, 3), (3, 0)], [(0, 2), (1, 3), (2, 0), (3, 1)], [(0, 3), (1, 0), (2, 1), (3, 2)]]
    assert gate_log.gates() == [g for r in rings for g in rotations + [("cnot", p) for p in r]]


def test_strong_two_layers_three_wires():
    template = Strong(2, 3)
    assert template.ranges == [1, 2]
    rotations = [(cls, [q]) for q in range(3) for cls in ("RZ", "RY", "RZ")]
    assert layout(template) == [rotations + ring([(0, 1), (1, 2), (2, 0)]),
                                rotations + ring([(0, 2), (1, 0), (2, 1)])]
    assert template.imprimitive is gc.CNOT


@pytest.mark.parametrize("layers, n, ranges", [
    (1, 1, [0]), (3, 2, [1, 1, 1]), (5, 4, [1, 2, 3, 1, 2]), (0, 3, []),
])
def test_strong_default_ranges(layers, n, ranges):
    template = Strong(layers, n)
    assert template.ranges == ranges
    if n == 1:
        assert layout(template) == [[("RZ", [0]), ("RY", [0]), ("RZ", [0])]] * layers


def test_strong_given_ranges_are_kept_as_given():
    ranges = (-1, 5)
    template = Strong(2, 4, ranges=ranges)
    assert template.ranges is ranges
    assert [g.wires for g in template.vqc[0][12:]] == [[0, 3], [1, 0], [2, 1], [3, 2]]
    assert [g.wires for g in template.vqc[1][12:]] == [[0, 1], [1, 2], [2, 3], [3, 0]]


@pytest.mark.parametrize("layers, n, ranges, message", [
    (3, 4, [1, 2], "Range sequence must be of length 3; got 2"),
    (2, 3, [1], "Range sequence must be of length 2; got 1"),
    (2, 3, [0, 0, 0], "Range sequence must be of length 2; got 3"),
    (1, 4, [4], "Ranges must not be zero nor divisible by the number of qubits; got 4"),
    (1, 4, [0], "Ranges must not be zero nor divisible by the number of qubits; got 0"),
    (2, 4, [1, 8], "Ranges must not be zero nor divisible by the number of qubits; got 8"),
    (1, 3, [3], "Ranges must not be zero nor divisible by the number of qubits; got 3"),
    (1, 1, [1], "Ranges must not be zero nor divisible by the number of qubits; got 1"),
])
def test_strong_range_errors(layers, n, ranges, message):
    with pytest.raises(ValueError) as info:
        Strong(layers, n, ranges=ranges)
    assert str(info.value) == message


def test_strong_zero_wires_with_ranges_divides_by_zero():
    with pytest.raises(ZeroDivisionError):
        Strong(1, 0, ranges=[1])


def test_strong_ranges_changed_later_do_not_change_the_gates():
    template = Strong(1, 3)
    template.ranges[0] = 2
    assert [g.wires for g in template.vqc[0][9:]] == [[0, 1], [1, 2], [2, 0]]


@pytest.mark.parametrize("cls, args, count", [(Basic, (2, 3, "ry"), 6), (Strong, (2, 3), 18)])
def test_initial_starts_every_rotation_in_its_own_parameter(cls, args, count):
    template = cls(*args, initial=QTensor([12.0]))
    params = template.parameters()
    assert len(params) == count and len({id(p) for p in params}) == count
    assert all(p.to_numpy().item() == 12.0 for p in params)


TEMPLATES_WITH_INITIAL = [
    ("VQC_StronglyEntanglingTemplate", lambda initial: Strong(2, 4, initial=initial)),
    ("VQC_BasicEntanglerTemplate", lambda initial: Basic(2, 3, "ry", initial=initial)),
    ("VQC_HardwareEfficientAnsatz", lambda initial: gc.VQC_HardwareEfficientAnsatz(2, ["rx"], initial=initial)),
    ("VQC_QuantumEmbedding", lambda initial: gc.VQC_QuantumEmbedding(1, 2, 1, 1, initial=initial)),
]


@pytest.mark.parametrize("initial, given", [
    (QTensor(np.zeros((2, 4, 3), np.float32)), "a QTensor of shape [2, 4, 3]"),
    (QTensor([[0.1], [0.2]]), "a QTensor of shape [2, 1]"),
    ([0.5], "a list"),
])
@pytest.mark.parametrize("owner, build", TEMPLATES_WITH_INITIAL, ids=[t[0] for t in TEMPLATES_WITH_INITIAL])
def test_initial_that_is_not_one_value_is_refused_before_any_gate(owner, build, initial, given, capsys):
    with pytest.raises(ValueError) as err:
        build(initial)
    assert str(err.value).startswith(owner + ": initial is one start value for every rotation")
    assert str(err.value).endswith("shape [1, 1]; got " + given)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("initial", [0.25, QTensor([0.25]), QTensor([[[0.25]]])])
@pytest.mark.parametrize("owner, build", TEMPLATES_WITH_INITIAL, ids=[t[0] for t in TEMPLATES_WITH_INITIAL])
def test_one_start_value_fills_every_trainable_angle(owner, build, initial, capsys):
    params = build(initial).parameters()
    assert params and all(p.shape == [1, 1] and p.requires_grad for p in params)
    np.testing.assert_allclose([p.to_numpy().item() for p in params], 0.25)
    assert capsys.readouterr().out == ""


def test_strong_dtype_reaches_every_gate_and_is_stored():
    template = Strong(1, 2, dtype=Z_DTYPE)
    assert template.dtype == Z_DTYPE
    assert all(g.dtype == Z_DTYPE for g in template.vqc[0])
    states = template(q_machine=SimMachine(2, dtype=kcomplex128))
    assert states.dtype == kcomplex128


def test_templates_are_trainable_inside_a_model():
    class Model(Module):
        def __init__(self):
            super().__init__()
            self.basic = Basic(2, 2)
            self.strong = Strong(1, 2)

    assert len(Model().parameters()) == 4 + 6


def test_rotations_act_with_their_own_angles():
    # One RY layer on |00> with angles a, b and the CNOT [0, 1].
    template = Basic(1, 2, "ry")
    a, b = (p.to_numpy().item() for p in template.parameters())
    machine = SimMachine(2)
    template(q_machine=machine)
    ca, sa, cb, sb = np.cos(a / 2), np.sin(a / 2), np.cos(b / 2), np.sin(b / 2)
    expected = [ca * cb, ca * sb, sa * sb, sa * cb]
    np.testing.assert_allclose(machine.states.to_numpy().reshape(-1), expected, atol=1e-6)
