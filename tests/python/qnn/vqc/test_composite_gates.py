"""Controlled Hadamard, controlled SWAP, controlled-controlled Z and quantum pooling."""
import itertools

import numpy as np
import pytest

from zazezad.dtype import kcomplex128
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

from machine_states import machine_of
from reference_statevector import random_states


def flat(machine):
    return machine.states.to_numpy().reshape(machine.states.shape[0], -1)


def basis_machine(bits):
    n = len(bits)
    state = np.zeros((1, 2 ** n), dtype=complex)
    state[0, int("".join(map(str, bits)), 2)] = 1
    return machine_of(state)


def permuted_matrix(matrix, wires, n):
    """``matrix`` over ``wires`` (first listed most significant) as a 2**n matrix, wire 0
    the most significant bit."""
    k = len(wires)
    full = np.zeros((2 ** n, 2 ** n), dtype=complex)
    for column in range(2 ** n):
        bits = [(column >> (n - 1 - w)) & 1 for w in range(n)]
        sub = int("".join(str(bits[w]) for w in wires), 2)
        for out in range(2 ** k):
            new = list(bits)
            for position, w in enumerate(wires):
                new[w] = (out >> (k - 1 - position)) & 1
            full[int("".join(map(str, new)), 2), column] += matrix[out, sub]
    return full


H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
CH = np.block([[np.eye(2), np.zeros((2, 2))], [np.zeros((2, 2)), H]])
CSWAP = np.eye(8)[[0, 1, 2, 3, 4, 6, 5, 7]]
CCZ = np.diag([1, 1, 1, 1, 1, 1, 1, -1])


@pytest.mark.parametrize("circuit, matrix, wires, n", [
    (gc.VQC_Controlled_Hadamard, CH, [0, 1], 2),
    (gc.VQC_Controlled_Hadamard, CH, [1, 0], 2),
    (gc.VQC_Controlled_Hadamard, CH, (2, 0), 3),
    (gc.VQC_CSWAPcircuit, CSWAP, [0, 1, 2], 3),
    (gc.VQC_CSWAPcircuit, CSWAP, (2, 0, 1), 3),
    (gc.VQC_CCZ, CCZ, [0, 1, 2], 3),
    (gc.VQC_CCZ, CCZ, [3, 1, 0], 4),
])
def test_composite_gate_is_its_matrix_on_a_batch(circuit, matrix, wires, n):
    start = random_states(3, n, seed=11)
    machine = machine_of(start)
    circuit(wires, machine)
    expected = start @ permuted_matrix(matrix, list(wires), n).T
    np.testing.assert_allclose(flat(machine), expected, atol=1e-12)
    # Each is its own inverse.
    circuit(wires, machine)
    np.testing.assert_allclose(flat(machine), start, atol=1e-12)


@pytest.mark.parametrize("bits, expected", [
    ([1, 0], {0b10: 1 / np.sqrt(2), 0b11: 1 / np.sqrt(2)}),
    ([0, 0], {0b00: 1}),
    ([0, 1], {0b01: 1}),
])
def test_controlled_hadamard_on_basis_states(bits, expected):
    machine = basis_machine(bits)
    gc.VQC_Controlled_Hadamard([0, 1], machine)
    want = np.zeros(4)
    for index, amplitude in expected.items():
        want[index] = amplitude
    np.testing.assert_allclose(flat(machine)[0], want, atol=1e-12)


def test_controlled_hadamard_with_wires_reversed_controls_on_wire_one():
    machine = basis_machine([0, 1])
    gc.VQC_Controlled_Hadamard([1, 0], machine)
    np.testing.assert_allclose(flat(machine)[0], [0, 1 / np.sqrt(2), 0, 1 / np.sqrt(2)], atol=1e-12)
    machine = basis_machine([1, 0])
    gc.VQC_Controlled_Hadamard([1, 0], machine)
    np.testing.assert_allclose(flat(machine)[0], [0, 0, 1, 0], atol=1e-12)


@pytest.mark.parametrize("bits, swapped", [
    ([1, 0, 1], [1, 1, 0]), ([1, 1, 0], [1, 0, 1]), ([0, 0, 1], [0, 0, 1]), ([0, 1, 0], [0, 1, 0]),
])
def test_cswap_on_basis_states(bits, swapped):
    machine = basis_machine(bits)
    gc.VQC_CSWAPcircuit((0, 1, 2), machine)
    np.testing.assert_allclose(flat(machine)[0], flat(basis_machine(swapped))[0], atol=1e-12)


@pytest.mark.parametrize("wires", list(itertools.permutations([0, 1, 2])))
def test_ccz_negates_only_all_ones_of_the_uniform_state(wires):
    machine = SimMachine(3)
    for w in range(3):
        gc.hadamard(q_machine=machine, wires=w)
    gc.VQC_CCZ(list(wires), machine)
    expected = np.full(8, 1 / np.sqrt(8))
    expected[7] *= -1
    np.testing.assert_allclose(flat(machine)[0], expected, atol=1e-6)


@pytest.mark.parametrize("circuit, wires, message", [
    (gc.VQC_Controlled_Hadamard, [0, 1, 2], "Length of qubits for Controlled_Hadamard should be 2."),
    (gc.VQC_Controlled_Hadamard, [0], "Length of qubits for Controlled_Hadamard should be 2."),
    (gc.VQC_CSWAPcircuit, [0, 1], "length of qubits for CSWAP should be 3"),
    (gc.VQC_CSWAPcircuit, [0, 1, 2, 3], "length of qubits for CSWAP should be 3"),
    (gc.VQC_CCZ, [0, 1, 2, 3], "Length of qubits for CCZ should be 3."),
])
def test_wrong_wire_counts_are_refused_before_any_gate(circuit, wires, message, gate_log):
    machine = SimMachine(4)
    before = machine.states
    with pytest.raises(ValueError) as info:
        circuit(wires, machine)
    assert str(info.value) == message
    assert machine.states is before and len(gate_log) == 0


def test_double_precision_machine_takes_the_fixed_angles_exactly():
    start = random_states(1, 2, seed=5)
    machine = machine_of(start, dtype=kcomplex128)
    gc.VQC_Controlled_Hadamard([0, 1], machine)
    np.testing.assert_allclose(flat(machine), start @ CH.T, atol=1e-14)


# ---- pooling

def test_pooling_gate_order_on_four_wires(gate_log):
    angles = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]
    gc.VQC_QuantumPoolingCircuit([0, 1], [2, 3], QTensor(angles), SimMachine(4))

    def pair(source, sink, a):
        return [("rz", (sink,), -np.pi / 2), ("cnot", (sink, source), None), ("rz", (source,), a[0]),
                ("ry", (sink,), a[1]), ("cnot", (source, sink), None), ("ry", (sink,), a[2])]

    expected = pair(0, 2, angles[:3]) + pair(1, 3, angles[3:])
    assert gate_log.gates() == [(n, w) for n, w, _ in expected]
    for (_, _, logged), (_, _, angle) in zip(gate_log, expected):
        if angle is not None:
            assert abs(logged[0].real - angle) < 1e-6


@pytest.mark.parametrize("ignored, sinks, count, pooled", [
    ([0, 1], [2], 3, [(0, 2)]),
    ([0], [1, 2, 3], 6, [(0, 1)]),
])
def test_pooling_pairs_and_angle_count(ignored, sinks, count, pooled, gate_log):
    angles = QTensor(np.linspace(0.1, 0.6, count, dtype=np.float32))
    gc.VQC_QuantumPoolingCircuit(ignored, sinks, angles, SimMachine(4))
    cnots = [w for n, w in gate_log.gates() if n == "cnot"]
    assert cnots == [p for s, k in pooled for p in ((k, s), (s, k))]


def test_pooling_nothing_applies_no_gate(gate_log):
    class NoAngles:
        # The engine holds no tensor of zero elements; this stands for one.
        ndim = 1
        shape = [0]

    assert gc.VQC_QuantumPoolingCircuit([], [], NoAngles(), SimMachine(2)) is None
    assert len(gate_log) == 0


def test_pooling_unused_angles_do_not_matter():
    machines = []
    for tail in ([0.0, 0.0, 0.0], [5.0, -2.0, 1.0]):
        machine = SimMachine(4)
        gc.VQC_QuantumPoolingCircuit([0], [1, 2, 3], QTensor([0.7, -0.4, 1.1] + tail), machine)
        machines.append(flat(machine))
    np.testing.assert_allclose(machines[0], machines[1], atol=1e-7)


@pytest.mark.parametrize("params, error, message", [
    (np.zeros((1, 6)), ValueError, "data for VQC_QuantumPoolingCircuit should reshape as one dim"),
    (np.zeros(5), AssertionError, "params.shape[0] == num_qubits // 2 * 3 "),
])
def test_pooling_refuses_bad_angles_before_any_gate(params, error, message, gate_log):
    with pytest.raises(error) as info:
        gc.VQC_QuantumPoolingCircuit([0, 1], [2, 3], QTensor(params), SimMachine(4))
    assert str(info.value) == message
    assert len(gate_log) == 0
