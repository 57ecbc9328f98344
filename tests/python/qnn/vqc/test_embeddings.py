"""Basis, amplitude, angle and IQP embeddings and the rotation circuits of the simulator."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64, kint64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

from machine_states import machine_of
from reference_statevector import random_states


def flat(machine):
    return machine.states.to_numpy().reshape(machine.states.shape[0], -1)


def basis(index, n):
    v = np.zeros(2 ** n, dtype=complex)
    v[index] = 1
    return v


def pairs(values):
    return np.array([complex(re, im) for re, im in values])


# ---- basis state and basis embedding

@pytest.mark.parametrize("pattern, wires, index", [
    ([1, 1, 0], [0, 1, 2], 0b110),
    ([[1, 1, 0]], [0, 1, 2], 0b110),
    ([1, 0], [2, 0], 0b001),
    ([2, 1, 0.5], [0, 1, 2], 0b010),
    ([1.0, 0, 1.0], [0, 1, 2], 0b101),
])
def test_basis_state_flips_the_wires_whose_bit_is_one(pattern, wires, index, gate_log):
    machine = SimMachine(3)
    gc.VQC_BasisState(QTensor(pattern), wires, machine)
    np.testing.assert_allclose(flat(machine)[0], basis(index, 3), atol=1e-6)
    # The identity runs on every other listed wire.
    assert len(gate_log) == len(wires)
    assert all(name in ("paulix", "i") for name in gate_log.names())


def test_basis_state_acts_on_every_row_without_reset_and_undoes_itself():
    start = random_states(3, 3, seed=4)
    machine = machine_of(start)
    pattern = QTensor([1, 0, 1], dtype=kint64)
    gc.VQC_BasisState(pattern, [0, 1, 2], machine)
    flipped = start.reshape(3, 2, 2, 2)[:, ::-1, :, ::-1].reshape(3, -1)
    np.testing.assert_allclose(flat(machine), flipped, atol=1e-12)
    gc.VQC_BasisState(pattern, [0, 1, 2], machine)
    np.testing.assert_allclose(flat(machine), start, atol=1e-12)


@pytest.mark.parametrize("pattern", [np.ones((2, 3)), np.array(1.0), np.ones((1, 1, 3))])
def test_basis_state_refuses_other_shapes(pattern):
    machine = SimMachine(3)
    before = machine.states
    with pytest.raises(ValueError) as info:
        gc.VQC_BasisState(QTensor(pattern), [0, 1, 2], machine)
    assert str(info.value) == ("valid input of VQC_BasisEmbedding should be 1-dim tensor or 2-dim tensor of "
                               "[1, len(wires)].")
    assert machine.states is before


def test_basis_state_needs_one_bit_per_wire():
    with pytest.raises(AssertionError):
        gc.VQC_BasisState(QTensor([1, 0, 1]), [0, 1], SimMachine(3))


@pytest.mark.parametrize("bits", [[1, 0, 1], [[1, 0, 1]], np.array([1, 0, 1]), QTensor([1, 0, 1])])
def test_basis_embedding_writes_the_bits_on_all_wires(bits):
    machine = SimMachine(3)
    machine.reset_states(2)
    gc.VQC_BasisEmbedding(bits, machine)
    np.testing.assert_allclose(flat(machine), [basis(5, 3)] * 2, atol=1e-6)


def test_basis_embedding_refuses_two_rows():
    with pytest.raises(ValueError, match="valid input of VQC_BasisEmbedding"):
        gc.VQC_BasisEmbedding([[1, 0], [0, 1]], SimMachine(2))


# ---- amplitude embedding

@pytest.mark.parametrize("features, n, expected", [
    ([3.0, 4.0], 1, [[0.6, 0.8]]),
    ([1.0, 1.0, 1.0], 2, [np.array([1, 1, 1, 0]) / np.sqrt(3)]),
    ([[3.0, 4.0], [0.0, 2.0]], 2, [[0.6, 0.8, 0, 0], [0, 1, 0, 0]]),
])
def test_amplitude_embedding_normalises_and_pads(features, n, expected):
    machine = SimMachine(n)
    gc.VQC_AmplitudeEmbedding(QTensor(features), machine)
    np.testing.assert_allclose(flat(machine), expected, atol=1e-6)
    assert machine.states.shape[0] == len(expected)


def test_amplitude_embedding_refuses_too_many_values():
    machine = SimMachine(2)
    before = machine.states
    with pytest.raises(ValueError, match="^ input length should <= 2\\*\\* num_wires$"):
        gc.VQC_AmplitudeEmbedding(QTensor([1.0, 2, 3, 4, 5]), machine)
    assert machine.states is before


# ---- angle embedding

ANGLE_X = pairs([(0.398068, 0), (0, -0.2174655), (0, -0.7821081), (-0.4272676, 0)])
ANGLE_XY = pairs([(-0.0240995, 0.6589843), (0.4207355, 0.2476033), (0.4042482, -0.2184162), (0, -0.3401631)])
ANGLE_XYZ = pairs([(0.659407, 0.0048471), (0.4870554, -0.0332093), (0.4569675, 0.047989), (0.340018, 0.0099326)])


def test_angle_embeddings_compose_without_reset():
    machine = SimMachine(2)
    features = QTensor([2.2, 1])
    for rotation, expected in (("X", ANGLE_X), ("Y", ANGLE_XY), ("Z", ANGLE_XYZ)):
        gc.VQC_AngleEmbedding(features, [0, 1], machine, rotation)
        np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-6)


def test_angle_embedding_of_several_rows_resets_to_their_count():
    features = np.array([[0.1, 0.2], [1.0, -0.5], [2.0, 0.3], [-1.2, 2.2]], dtype=np.float32)
    machine = SimMachine(2)
    gc.VQC_AngleEmbedding(QTensor([2.2, 1]), [0, 1], machine)
    gc.VQC_AngleEmbedding(QTensor(features), [0, 1], machine, "Y")
    assert machine.states.shape == [4, 2, 2]
    for row, (a, b) in zip(flat(machine), features):
        expected = np.kron([np.cos(a / 2), np.sin(a / 2)], [np.cos(b / 2), np.sin(b / 2)])
        np.testing.assert_allclose(row, expected, atol=1e-6)
    # One row then rotates all four alike.
    gc.VQC_AngleEmbedding(QTensor([[0.7, 0.0]]), [0, 1], machine, "Y")
    for row, (a, b) in zip(flat(machine), features):
        expected = np.kron([np.cos((a + 0.7) / 2), np.sin((a + 0.7) / 2)], [np.cos(b / 2), np.sin(b / 2)])
        np.testing.assert_allclose(row, expected, atol=1e-6)


def test_angle_embedding_follows_the_wire_order_and_leaves_later_wires(gate_log):
    gc.VQC_AngleEmbedding(QTensor([0.3, 0.4]), [2, 0, 1], SimMachine(3), "Z")
    assert gate_log.gates() == [("rz", (2,)), ("rz", (0,))]


@pytest.mark.parametrize("features, rotation, error, message", [
    ([0.1, 0.2], 5, TypeError, "Argument 'rotation' has incorrect type (expected str, got int)"),
    ([0.1, 0.2], b"X", TypeError, "Argument 'rotation' has incorrect type (expected str, got bytes)"),
    ([0.1, 0.2], "x", ValueError, "angle embed gate should be 'X' 'Y' 'Z'"),
    ([0.1, 0.2], None, ValueError, "angle embed gate should be 'X' 'Y' 'Z'"),
    ([0.1, 0.2, 0.3], "X", ValueError, "input len should be smaller than qubits num"),
    (np.zeros((1, 1, 2)), "X", ValueError, "valid input of VQC_AngleEmbedding should be 1-dim or 2-dim."),
])
def test_angle_embedding_errors(features, rotation, error, message):
    machine = SimMachine(2)
    before = machine.states
    with pytest.raises(error) as info:
        gc.VQC_AngleEmbedding(QTensor(features), [0, 1], machine, rotation)
    assert str(info.value) == message
    assert machine.states is before


def test_angle_embedding_with_a_bad_rotation_has_reset_first():
    machine = SimMachine(2)
    with pytest.raises(ValueError, match="angle embed gate"):
        gc.VQC_AngleEmbedding(QTensor(np.ones((4, 1), dtype=np.float32)), [0, 1], machine, "x")
    np.testing.assert_allclose(flat(machine), [basis(0, 2)] * 4)


def test_str_subclass_is_not_a_rotation_name():
    class Name(str):
        pass

    with pytest.raises(TypeError, match="got Name"):
        gc.VQC_AngleEmbedding(QTensor([0.1]), [0], SimMachine(1), Name("X"))


# ---- IQP embedding

IQP = pairs([(0.0309356, -0.3521973), (0.3256442, 0.1376801), (0.3256442, 0.1376801), (0.2983474, 0.1897071),
             (0.0309356, 0.3521973), (-0.3170519, -0.1564546), (-0.3170519, -0.1564546),
             (-0.2310978, -0.2675701)])


def test_iqp_embedding_amplitudes_and_gate_order(gate_log):
    machine = SimMachine(3)
    gc.VQC_IQPEmbedding(QTensor([3.2, -2, -2]), machine)
    np.testing.assert_allclose(flat(machine)[0], IQP, atol=1e-6)
    layer = [g for q in range(3) for g in (("hadamard", (q,)), ("rz", (q,)))]
    for a, b in [(0, 1), (0, 2), (1, 2)]:
        layer += [("cnot", (b, a)), ("rz", (a,)), ("cnot", (b, a))]
    assert gate_log.gates() == layer
    products = [angles[0].real for name, _, angles in gate_log if name == "rz"][3:]
    np.testing.assert_allclose(products, [3.2 * -2, 3.2 * -2, 4.0], rtol=1e-6)


def test_iqp_repetitions_equal_repeated_calls():
    features = QTensor([0.4, -1.3])
    twice, calls = SimMachine(2), SimMachine(2)
    gc.VQC_IQPEmbedding(features, twice, rep=2)
    gc.VQC_IQPEmbedding(features, calls)
    gc.VQC_IQPEmbedding(features, calls)
    np.testing.assert_allclose(flat(twice), flat(calls), atol=1e-6)


def test_iqp_one_wire_has_no_cnot(gate_log):
    gc.VQC_IQPEmbedding(QTensor([0.5]), SimMachine(1), rep=2)
    assert gate_log.names() == ["hadamard", "rz"] * 2


def test_iqp_zero_repetitions_still_reset_and_check():
    machine = SimMachine(2)
    gc.VQC_IQPEmbedding(QTensor(np.ones((2, 2), dtype=np.float32)), machine, rep=0)
    np.testing.assert_allclose(flat(machine), [basis(0, 2)] * 2)
    with pytest.raises(AssertionError):
        gc.VQC_IQPEmbedding(QTensor([0.1, 0.2]), SimMachine(3), rep=0)


def test_iqp_batched_rows_are_embedded_separately():
    features = np.array([[0.3, -0.8], [1.5, 0.2]], dtype=np.float32)
    machine = SimMachine(2)
    gc.VQC_IQPEmbedding(QTensor(features), machine)
    for row, sample in zip(flat(machine), features):
        single = SimMachine(2)
        gc.VQC_IQPEmbedding(QTensor(sample), single)
        np.testing.assert_allclose(row, flat(single)[0], atol=1e-6)


def test_iqp_refuses_three_axes():
    with pytest.raises(ValueError) as info:
        gc.VQC_IQPEmbedding(QTensor(np.zeros((1, 1, 2))), SimMachine(2))
    assert str(info.value) == "valid input of IQP embedding should be 1-dim or 2-dim."


# ---- one sample at a time

def _example_code(fn):
    """The statements of the Example block of ``fn``'s documentation."""
    block = fn.__doc__.split("Example::", 1)[1]
    lines = [line for line in block.splitlines() if line.strip()]
    indent = min(len(line) - len(line.lstrip()) for line in lines)
    return "\n".join(line[indent:] for line in lines)


@pytest.mark.parametrize("embed, one_sample", [
    (gc.VQC_AngleEmbedding, lambda f, m: gc.VQC_AngleEmbedding(f, [0, 1], m, "X")),
    (gc.VQC_IQPEmbedding, lambda f, m: gc.VQC_IQPEmbedding(f, m)),
], ids=["angle", "iqp"])
def test_one_sample_embeds_on_the_current_state_as_documented(embed, one_sample):
    doc = embed.__doc__
    assert "does not reset" in doc and "reset_states(1)" in doc
    code = _example_code(embed)
    assert code.count("qm.reset_states(1)") == 1
    scope = {}
    exec(code, scope)
    qm, last = scope["qm"], scope["sample"]
    fresh = SimMachine(qm.num_wires)
    one_sample(last, fresh)
    np.testing.assert_allclose(flat(qm), flat(fresh), atol=1e-6)
    # without the reset the last sample lands on the state the one before left
    one_sample(last, qm)
    assert not np.allclose(flat(qm), flat(fresh), atol=1e-3)


# ---- precision of the features

@pytest.mark.parametrize("embed", [
    lambda f, m: gc.VQC_AngleEmbedding(f, [0, 1], m),
    lambda f, m: gc.VQC_IQPEmbedding(f, m),
])
def test_double_features_need_a_double_machine(embed):
    features = QTensor([[0.2, 0.9], [1.1, -0.4]], dtype=kfloat64)
    with pytest.raises(ValueError, match="^Quantum Gate's matrix is kcomplex128, while SimMachine's states is "
                                         "kcomplex64$"):
        embed(features, SimMachine(2))
    machine = SimMachine(2, dtype=kcomplex128)
    embed(features, machine)
    assert machine.states.shape[0] == 2


# ---- rotation circuits

RY_PI = [0.0, np.pi, 0.0]


@pytest.mark.parametrize("angles, expected", [
    ([0.0, 0.0, 0.0], lambda v: v),
    ([0.8, 0.0, 0.0], lambda v: np.diag([np.exp(-0.4j), np.exp(0.4j)]) @ v),
    ([0.0, 0.0, 0.8], lambda v: np.diag([np.exp(-0.4j), np.exp(0.4j)]) @ v),
])
def test_rot_circuit_identities(angles, expected):
    start = random_states(1, 1, seed=2)
    machine = machine_of(start)
    gc.VQC_RotCircuit(machine, 0, QTensor(angles, dtype=kfloat64))
    np.testing.assert_allclose(flat(machine)[0], expected(start[0]), atol=1e-12)


def test_rot_circuit_pi_about_y_flips_zero(gate_log):
    machine = SimMachine(2)
    gc.VQC_RotCircuit(machine, [1], QTensor([0.1, np.pi, 0.3]))
    assert gate_log.names() == ["rz", "ry", "rz"]
    np.testing.assert_allclose(np.abs(flat(machine)[0]), [0, 1, 0, 0], atol=1e-6)
    np.testing.assert_allclose([a[0].real for _, _, a in gate_log], [0.3, np.pi, 0.1], rtol=1e-6)


@pytest.mark.parametrize("params, message", [
    ([0.1, 0.2, 0.3], " Only support QTensor"),
    (QTensor([[0.1, 0.2, 0.3]]), " dim of paramters in Rot should be 1"),
    (QTensor([0.1, 0.2, 0.3, 0.4]), " numbers of paramters in Rot should be 3"),
])
def test_rot_circuit_errors(params, message):
    machine = SimMachine(1)
    before = machine.states
    with pytest.raises(ValueError) as info:
        gc.VQC_RotCircuit(machine, 0, params)
    assert str(info.value) == message
    assert machine.states is before


def test_controlled_rotation_matches_the_rotation_with_reversed_angles():
    phi, theta, omega = 0.7, -1.3, 2.1
    start = random_states(2, 2, seed=7)
    machine = machine_of(start)
    gc.VQC_CRotCircuit(QTensor([phi, theta, omega], dtype=kfloat64), 0, 1, machine)
    out = flat(machine)
    target = np.array([[np.exp(-0.5j * (phi + omega)) * np.cos(theta / 2),
                        -np.exp(0.5j * (phi - omega)) * np.sin(theta / 2)],
                       [np.exp(-0.5j * (phi - omega)) * np.sin(theta / 2),
                        np.exp(0.5j * (phi + omega)) * np.cos(theta / 2)]])
    expected = start.reshape(2, 2, 2).copy()
    expected[:, 1] = expected[:, 1] @ target.T
    np.testing.assert_allclose(out, expected.reshape(2, -1), atol=1e-12)
    # The control-1 block is the rotation circuit with the angles reversed.
    rotated = machine_of(start[:, 2:] / np.linalg.norm(start[:, 2:], axis=1, keepdims=True))
    gc.VQC_RotCircuit(rotated, 0, QTensor([omega, theta, phi], dtype=kfloat64))
    np.testing.assert_allclose(out[:, 2:] / np.linalg.norm(start[:, 2:], axis=1, keepdims=True), flat(rotated),
                               atol=1e-12)


@pytest.mark.parametrize("control, target", [(1.0, 0), (0, 1.0)])
def test_controlled_rotation_needs_int_wires(control, target):
    with pytest.raises(AssertionError):
        gc.VQC_CRotCircuit(QTensor([0.1, 0.2, 0.3]), control, target, SimMachine(2))


@pytest.mark.parametrize("params, message", [
    (QTensor([[0.1, 0.2, 0.3]]), " dim of paramters in Rot should be 1"),
    (QTensor([0.1, 0.2]), " numbers of paramters in Rot should be 3"),
])
def test_controlled_rotation_errors(params, message):
    with pytest.raises(ValueError) as info:
        gc.VQC_CRotCircuit(params, 0, 1, SimMachine(2))
    assert str(info.value) == message
