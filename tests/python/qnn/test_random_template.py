"""The random template: a seeded layout of Pauli rotations, one per weight, with CNOT chains between layers."""
import numpy as np
import pytest

import verazara as vz
from zazezad.qnn import RandomTemplate
from qnn_doubles import op_rows
from machine_states import machine_state
from reference_statevector import H, LSB_FIRST, ROTATIONS, StateVector, central_difference


def started(n):
    machine = vz.CPUQVM()
    machine.init_qvm()
    return machine, machine.qAlloc_many(n)


def rows_of(template, qubits):
    return op_rows(vz.QProg() << template.create_circuit(qubits))


def split_layers(rows, n):
    """The rotations of each layer, checking that exactly the CNOT chain q -> q + 1 separates layers."""
    chain = [("CNOT", (q, q + 1), (), ()) for q in range(n - 1)]
    layers, current, i = [], [], 0
    while i < len(rows):
        if rows[i][0] == "CNOT":
            assert rows[i:i + n - 1] == chain
            layers.append(current)
            current, i = [], i + n - 1
        else:
            current.append(rows[i])
            i += 1
    layers.append(current)
    return layers


def model_state(rows, n, weights):
    """H on every wire, then the listed gates with the angles taken from ``weights`` in order."""
    sv = StateVector(n)
    for q in range(n):
        sv.one(H, q)
    angles = iter(np.asarray(weights).reshape(-1))
    for name, targets, _, _ in rows:
        if name == "CNOT":
            sv.cnot(*targets)
        else:
            sv.one(ROTATIONS[name.lower()](next(angles)), targets[0])
    return sv


@pytest.mark.parametrize("layers, per_layer, n", [(1, 3, 2), (2, 4, 4), (4, 2, 4), (3, 5, 3), (2, 2, 1)])
def test_each_weight_drives_one_pauli_rotation(layers, per_layer, n):
    weights = np.random.default_rng(layers * 7 + n).uniform(0, 2 * np.pi, (layers, per_layer))
    machine, qubits = started(n)
    rows = rows_of(RandomTemplate(weights, n, seed=5), qubits)
    split = split_layers(rows, n) if n > 1 else [rows[i * per_layer:(i + 1) * per_layer] for i in range(layers)]
    assert len(split) == layers
    for l, layer in enumerate(split):
        assert len(layer) == per_layer
        for k, (name, targets, angles, controls) in enumerate(layer):
            assert name in ("RX", "RY", "RZ") and controls == ()
            assert len(targets) == 1 and 0 <= targets[0] < n
            assert angles == pytest.approx([weights[l, k]], abs=0)


@pytest.mark.parametrize("shape, n", [((2, 4), 4), ((3, 3), 3), ((1, 5), 2)])
def test_prepared_state_matches_numpy_model(shape, n):
    weights = np.random.default_rng(sum(shape)).uniform(-np.pi, np.pi, shape)
    machine, qubits = started(n)
    template = RandomTemplate(weights, n)
    circuit = vz.GateCircuit()
    for q in qubits:
        circuit << vz.H(q)
    circuit << template.create_circuit(qubits)
    rows = op_rows(vz.QProg() << template.create_circuit(qubits))
    np.testing.assert_allclose(machine_state(machine, circuit), model_state(rows, n, weights).amplitudes(order=LSB_FIRST),
                               atol=1e-10)


def test_layout_follows_shape_qubits_and_seed_only():
    machine, qubits = started(4)
    layout = lambda t: [(r[0], r[1]) for r in rows_of(t, qubits)]  # noqa: E731
    a = RandomTemplate(np.zeros((3, 4)), 4, seed=12)
    b = RandomTemplate(np.ones((3, 4)), 4)
    assert layout(a) == layout(b)
    assert layout(a) != layout(RandomTemplate(np.zeros((3, 4)), 4, seed=13))
    assert a.create_circuit(qubits) is not a.create_circuit(qubits)


def test_global_generator_is_untouched():
    np.random.seed(3)
    expected = np.random.uniform(size=4)
    np.random.seed(3)
    RandomTemplate(np.zeros((4, 4)), 4).create_circuit(started(4)[1])
    np.testing.assert_array_equal(np.random.uniform(size=4), expected)


def test_half_pi_shift_is_the_exact_derivative():
    weights = np.random.default_rng(9).uniform(0, 2 * np.pi, (3, 3))
    machine, qubits = started(3)
    rows = rows_of(RandomTemplate(weights, 3), qubits)

    def z_sum(w):
        sv = model_state(rows, 3, w)
        return sum(sv.expectation("Z%d" % q) for q in range(3))

    shifted = np.zeros_like(weights)
    for idx in np.ndindex(weights.shape):
        plus, minus = weights.copy(), weights.copy()
        plus[idx] += np.pi / 2
        minus[idx] -= np.pi / 2
        shifted[idx] = (z_sum(plus) - z_sum(minus)) / 2
    np.testing.assert_allclose(shifted, central_difference(z_sum, weights), atol=1e-8)


@pytest.mark.parametrize("weights", [np.zeros(4), np.zeros((2, 2, 2)), 0.5])
def test_weights_must_be_two_dimensional(weights):
    with pytest.raises(ValueError, match="2 dim"):
        RandomTemplate(weights, 4)
