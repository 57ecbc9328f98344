"""Coupled-cluster circuits of the simulator: single and double excitations, their eight
layers and the UCCSD ansatz."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import Z_DTYPE
from zazezad.tensor import QTensor

HALF_PI = np.pi / 2


def flat(machine):
    return machine.states.to_numpy().reshape(machine.states.shape[0], -1)


def prepared(n, ones, dtype=None):
    machine = SimMachine(n) if dtype is None else SimMachine(n, dtype=dtype)
    for w in ones:
        gc.x(q_machine=machine, wires=w)
    return machine


def index(bits):
    return int("".join(str(b) for b in bits), 2)


# ---- single excitation

@pytest.mark.parametrize("wires, count", [([0, 1], 14), ([1, 0, 2], 18), ([0], 10), ([3, 0, 1, 2], 22)])
def test_single_excitation_gate_count(wires, count, gate_log):
    gc.VQC_FermionicSingleExcitation(QTensor([0.3]), wires, SimMachine(4))
    assert len(gate_log) == count


def test_single_excitation_gate_order_on_one_wire(gate_log):
    gc.VQC_FermionicSingleExcitation(QTensor([0.6]), [1], SimMachine(2))
    assert gate_log.gates() == [(name, (1,)) for name in (
        "rx", "hadamard", "rz", "rx", "hadamard", "hadamard", "rx", "rz", "hadamard", "rx")]
    angles = [a[0].real for name, _, a in gate_log if name != "hadamard"]
    np.testing.assert_allclose(angles, [-HALF_PI, 0.3, HALF_PI, -HALF_PI, -0.3, HALF_PI], rtol=1e-6)


def test_single_excitation_ladder_keeps_the_order_of_the_wires(gate_log):
    gc.VQC_FermionicSingleExcitation(QTensor([0.6]), [2, 0, 1], SimMachine(3))
    cnots = [wires for name, wires in gate_log.gates() if name == "cnot"]
    assert cnots == [(2, 0), (0, 1), (0, 1), (2, 0)] * 2
    assert gate_log.gates()[0] == ("rx", (2,)) and gate_log.gates()[1] == ("hadamard", (1,))


def test_single_excitation_of_the_empty_state_changes_nothing():
    machine = SimMachine(3)
    gc.VQC_FermionicSingleExcitation(QTensor([0.5]), [1, 0, 2], machine)
    np.testing.assert_allclose(ro.expval(machine, 0, gc.PauliZ()).to_numpy(), [[0.9999998]], atol=2e-7)


def test_single_excitation_moves_the_occupation():
    machine = prepared(2, [0])
    gc.VQC_FermionicSingleExcitation(QTensor([1.0]), [0, 1], machine)
    expected = np.zeros(4)
    expected[0b10], expected[0b01] = np.cos(0.5), np.sin(0.5)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-6)
    np.testing.assert_allclose(expected[[0b10, 0b01]], [0.8776, 0.4794], atol=5e-5)


@pytest.mark.parametrize("middle, sign", [(0, 1), (1, -1)])
def test_single_excitation_sign_follows_the_parity_in_between(middle, sign):
    machine = prepared(3, [1] + ([0] if middle else []), dtype=kcomplex128)
    gc.VQC_FermionicSingleExcitation(QTensor([0.5], dtype=kfloat64), [1, 0, 2], machine)
    expected = np.zeros(8)
    expected[index([middle, 1, 0])] = np.cos(0.25)
    expected[index([middle, 0, 1])] = sign * np.sin(0.25)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-12)


def test_single_excitation_weight_per_row():
    thetas = np.array([[0.4], [1.7], [-2.2]])
    machine = SimMachine(2, dtype=kcomplex128)
    machine.reset_states(3)
    gc.x(q_machine=machine, wires=0)
    gc.VQC_FermionicSingleExcitation(QTensor(thetas, dtype=kfloat64), [0, 1], machine)
    out = flat(machine)
    np.testing.assert_allclose(out[:, 0b10], np.cos(thetas[:, 0] / 2), atol=1e-12)
    np.testing.assert_allclose(out[:, 0b01], np.sin(thetas[:, 0] / 2), atol=1e-12)


# ---- the eight layers of the double excitation

# X where the layer changes basis by hadamard, Y where by rx(-pi/2); the sign of the angle.
LAYERS = {
    gc._layer1: ("XXYX", 1), gc._layer2: ("YXYY", 1), gc._layer3: ("XYYY", 1), gc._layer4: ("XXXY", 1),
    gc._layer5: ("YXXX", -1), gc._layer6: ("XYXX", -1), gc._layer7: ("YYYX", -1), gc._layer8: ("YYXY", -1),
}
LADDER = [[0, 1], [1, 2], [2, 3]]


def expected_layer(word, sign, theta, wires, ladder):
    def basis(back):
        return [("hadamard", (w,), None) if p == "X" else ("rx", (w,), HALF_PI if back else -HALF_PI)
                for w, p in zip(wires, word)]

    cnots = [("cnot", tuple(pair[:2]), None) for pair in ladder]
    return (basis(False) + cnots + [("rz", (wires[3],), sign * theta / 8)] + cnots[::-1] + basis(True))


def logged(log):
    return [(name, wires, None if a is None else round(a[0].real, 6)) for name, wires, a in log]


@pytest.mark.parametrize("layer", list(LAYERS), ids=lambda f: f.__name__)
def test_each_layer_follows_its_basis_pattern_and_sign(layer, gate_log):
    word, sign = LAYERS[layer]
    layer(QTensor([0.8]), 0, 1, 2, 3, LADDER, SimMachine(4))
    expected = expected_layer(word, sign, 0.8, (0, 1, 2, 3), LADDER)
    assert len(gate_log) == 15
    assert logged(gate_log) == [(n, w, None if a is None else round(a, 6)) for n, w, a in expected]


@pytest.mark.parametrize("layer", list(LAYERS), ids=lambda f: f.__name__)
def test_each_layer_rotates_zero_into_all_ones_by_a_sixteenth(layer):
    theta = 1.3
    machine = SimMachine(4, dtype=kcomplex128)
    layer(QTensor([theta], dtype=kfloat64), 0, 1, 2, 3, LADDER, machine)
    magnitudes = np.abs(flat(machine)[0])
    expected = np.zeros(16)
    expected[0], expected[15] = abs(np.cos(theta / 16)), abs(np.sin(theta / 16))
    np.testing.assert_allclose(magnitudes, expected, atol=1e-12)


def test_layer6_by_keyword_with_a_short_ladder_entry_and_repeated_wires(gate_log):
    gc._layer6(weight=QTensor([0.8]), s=0, r=0, q=1, p=2, set_cnot_wires=[[0, 1, 2]], q_machine=SimMachine(3))
    assert gate_log.gates() == [("hadamard", (0,)), ("rx", (0,)), ("hadamard", (1,)), ("hadamard", (2,)),
                                ("cnot", (0, 1)), ("rz", (2,)), ("cnot", (0, 1)),
                                ("hadamard", (0,)), ("rx", (0,)), ("hadamard", (1,)), ("hadamard", (2,))]


def test_layer_with_an_iterator_ladder_fails_at_the_backward_ladder(gate_log):
    with pytest.raises(TypeError):
        gc._layer2(QTensor([0.1]), 0, 1, 2, 3, iter(LADDER), SimMachine(4))
    assert gate_log.names()[-1] == "rz"


@pytest.mark.parametrize("layer", list(LAYERS), ids=lambda f: f.__name__)
def test_zero_weight_layers_leave_the_state(layer):
    from machine_states import machine_of
    from reference_statevector import random_states
    start = random_states(2, 4, seed=3)
    machine = machine_of(start)
    layer(0.0, 0, 1, 2, 3, LADDER, machine)
    np.testing.assert_allclose(flat(machine), start, atol=1e-12)


# ---- double excitation

def test_double_excitation_swaps_the_pair_in_120_gates(gate_log):
    machine = prepared(4, [0, 1])
    gc.VQC_FermionicDoubleExcitation(QTensor([1.0]), [0, 1], [2, 3], machine)
    assert len(gate_log) == 120 + 2
    expected = np.zeros(16)
    expected[0b1100], expected[0b0011] = np.cos(0.5), -np.sin(0.5)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-6)
    np.testing.assert_allclose(expected[[0b1100, 0b0011]], [0.8776, -0.4794], atol=5e-5)


def test_double_excitation_runs_the_eight_layers_on_one_ladder(gate_log):
    gc.VQC_FermionicDoubleExcitation(QTensor([0.4]), [0, 1, 2], [3, 4], SimMachine(5))
    cnots = [wires for name, wires in gate_log.gates() if name == "cnot"]
    ladder = [(0, 1), (1, 2), (2, 3), (3, 4)]
    assert cnots == (ladder + ladder[::-1]) * 8
    rz = [(wires, round(a[0].real, 6)) for name, wires, a in gate_log if name == "rz"]
    assert rz == [((4,), 0.05)] * 4 + [((4,), -0.05)] * 4


@pytest.mark.parametrize("wires1, wires2, ones, target", [
    ([0, 1, 2], [3, 4], [0, 2], [3, 4]),
    ([0, 1], [2, 3], [0, 1], [2, 3]),
])
def test_double_excitation_amplitudes(wires1, wires2, ones, target):
    n = max(wires1 + wires2) + 1
    machine = prepared(n, ones, dtype=kcomplex128)
    gc.VQC_FermionicDoubleExcitation(QTensor([1.0], dtype=kfloat64), wires1, wires2, machine)
    expected = np.zeros(2 ** n)
    expected[index([int(w in ones) for w in range(n)])] = np.cos(0.5)
    expected[index([int(w in target) for w in range(n)])] = -np.sin(0.5)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-12)


def test_double_excitation_back_from_the_excited_pair():
    machine = prepared(4, [2, 3], dtype=kcomplex128)
    gc.VQC_FermionicDoubleExcitation(0.7, [0, 1], [2, 3], machine)
    expected = np.zeros(16)
    expected[0b0011], expected[0b1100] = np.cos(0.35), np.sin(0.35)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-12)


def test_double_excitation_of_the_empty_state_changes_nothing():
    machine = SimMachine(5)
    gc.VQC_FermionicDoubleExcitation(QTensor([0.5]), [0, 1], [2, 3], machine)
    np.testing.assert_allclose(ro.expval(machine, 0, gc.PauliZ()).to_numpy(), [[0.9999998]], atol=2e-7)


def test_double_excitation_with_empty_wires_fails_before_any_gate(gate_log):
    with pytest.raises(IndexError):
        gc.VQC_FermionicDoubleExcitation(QTensor([0.5]), [], [2, 3], SimMachine(4))
    assert len(gate_log) == 0


# ---- UCCSD

SIX_WIRE_WEIGHTS = [2, 0.5, -0.2, 0.3, -2, 1, 3, 0]
SIX_WIRE_SINGLES = [[0, 1, 2], [0, 1, 2, 3, 4], [1, 2, 3], [1, 2, 3, 4, 5]]
SIX_WIRE_DOUBLES = [[[0, 1], [2, 3]], [[0, 1], [2, 3, 4, 5]], [[0, 1], [3, 4]], [[0, 1], [4, 5]]]


@pytest.mark.parametrize("dtype, weight_dtype, z_dtype, expected, tol", [
    (kcomplex128, kfloat64, Z_DTYPE, 0.963805, 5e-7),
    (None, None, None, 0.9638, 5e-5),
])
def test_uccsd_six_wire_example(dtype, weight_dtype, z_dtype, expected, tol):
    machine = SimMachine(6) if dtype is None else SimMachine(6, dtype=dtype)
    gc.VQC_UCCSD(QTensor(SIX_WIRE_WEIGHTS, dtype=weight_dtype), range(6), SIX_WIRE_SINGLES, SIX_WIRE_DOUBLES,
                 QTensor([1, 1, 0, 0, 0, 0]), machine)
    z = ro.expval(machine, 1, gc.PauliZ(dtype=z_dtype) if z_dtype else gc.PauliZ())
    assert abs(z.to_numpy().item() - expected) < tol


def test_uccsd_four_wire_double():
    machine = SimMachine(4, dtype=kcomplex128)
    gc.VQC_UCCSD(QTensor([0.9], dtype=kfloat64), [0, 1, 2, 3], [], [[[0, 1], [2, 3]]], QTensor([1, 1, 0, 0]),
                 machine)
    expected = np.zeros(16)
    expected[0b1100], expected[0b0011] = np.cos(0.45), -np.sin(0.45)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-12)


def test_uccsd_three_wire_single():
    machine = SimMachine(3, dtype=kcomplex128)
    gc.VQC_UCCSD(QTensor([0.9], dtype=kfloat64), [0, 1, 2], [[0, 1, 2]], [], QTensor([1, 0, 0]), machine)
    expected = np.zeros(8)
    expected[0b100], expected[0b001] = np.cos(0.45), np.sin(0.45)
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-12)


def test_uccsd_applies_doubles_first_with_the_weights_after_the_singles(gate_log):
    weights = QTensor([0.25, 0.75])
    gc.VQC_UCCSD(weights, [0, 1, 2, 3], [[0, 2]], [[[0, 1], [2, 3]]], QTensor([1, 1, 0, 0]), SimMachine(4))
    rz = [round(a[0].real, 6) for name, _, a in gate_log if name == "rz"]
    # The double (weight 0.75, angles +-0.75/8) runs first, then the single (+-0.25/2).
    assert rz == [0.09375] * 4 + [-0.09375] * 4 + [0.125, -0.125]
    assert gate_log.names()[:4] == ["paulix", "paulix", "i", "i"]


def test_uccsd_zero_weights_keep_the_reference_state():
    machine = SimMachine(6, dtype=kcomplex128)
    gc.VQC_UCCSD(QTensor([0.0] * 8, dtype=kfloat64), range(6), SIX_WIRE_SINGLES, SIX_WIRE_DOUBLES,
                 QTensor([1, 1, 0, 0, 0, 0]), machine)
    expected = np.zeros(64)
    expected[0b110000] = 1
    np.testing.assert_allclose(np.abs(flat(machine)[0]), expected, atol=1e-12)


@pytest.mark.parametrize("s_wires, d_wires, message", [
    ([], [], "s_wires and d_wires lists can not be both empty; got ph=[], pphh=[]"),
    (None, None, "s_wires and d_wires lists can not be both empty; got ph=None, pphh=None"),
    ([], [[[0, 1], [2, 3], [4, 5]]],
     "expected entries of d_wires to be of size 2; got [[0, 1], [2, 3], [4, 5]] of length 3"),
    ([[0, 1]], [[[0, 1], [2, 3]], [[0, 1]]], "expected entries of d_wires to be of size 2; got [[0, 1]] of length 1"),
])
def test_uccsd_errors_before_any_gate(s_wires, d_wires, message, gate_log):
    with pytest.raises(ValueError) as info:
        gc.VQC_UCCSD(QTensor([0.1, 0.2]), range(6), s_wires, d_wires, QTensor([1, 1, 0, 0, 0, 0]), SimMachine(6))
    assert str(info.value) == message
    assert len(gate_log) == 0
