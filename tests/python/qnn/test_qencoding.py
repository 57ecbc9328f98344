"""Quantum_Embedding: its blocks, the chained circuit, its read-out and its use in HybridLayerV2."""
import numpy as np
import pytest

import verazara as vz
from zazezad.qnn import qencoding
from zazezad.qnn.hybridlayer import HybridLayerV2
from zazezad.qnn.qencoding import Quantum_Embedding
from zazezad.tensor import QTensor
from qnn_doubles import op_rows, record_calls
from reference_statevector import StateVector, central_difference, rx, ry, rz


def embedding(R, D, U, P, extra_qubits=0):
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(R * D + extra_qubits)
    return Quantum_Embedding(qubits, machine, R, D, U, P)


def weights_of(qe, values):
    return np.asarray(values, dtype=float).reshape(qe._num_repetitions_input, qe._depth_input,
                                                   qe._num_unitary_layers, qe._num_repetitions + 1, 3)


def cnots(circuit):
    return [addr for name, addr, _, _ in op_rows(circuit) if name == "CNOT"]


def model_value(qe, x, w):
    R, D, U, P = qe._num_repetitions_input, qe._depth_input, qe._num_unitary_layers, qe._num_repetitions
    n, m = R * D, len(qe._qubits)
    w = np.asarray(w, dtype=float).reshape(R, D, U, P + 1, 3)
    sv = StateVector(m)
    ring = [(p % R) * D + p // R for p in range(n)]

    def unitary(l):
        for k in range(U):
            for i in range(R):
                for j in range(D):
                    a, b, c = w[i, j, k, l]
                    sv.one(rz(a), i * D + j).one(ry(b), i * D + j).one(rz(c), i * D + j)
            if n > 1:
                offset = k % (n - 1) + 1
                for p in range(n):
                    sv.cnot(ring[p], ring[(p + offset) % n])

    for l in range(P):
        unitary(l)
        for i in range(R):
            for j in range(D):
                sv.one(rx(x[j]), i * D + j)
    unitary(P)
    return sv.expectation("Z%d" % (m - 1))


@pytest.mark.parametrize("counts, param_num", [((2, 2, 2, 2), 72), ((1, 3, 4, 0), 36), ((2, 2, 0, 3), 0)])
def test_parameter_count(counts, param_num):
    assert embedding(*counts).param_num == param_num


@pytest.mark.parametrize("R, D, U, expected", [
    # the worked example: offsets 1 and 2 on the ring 0, 2, 1, 3
    (2, 2, 2, [(0, 2), (2, 1), (1, 3), (3, 0), (0, 1), (2, 3), (1, 0), (3, 2)]),
    (2, 3, 1, [(0, 3), (3, 1), (1, 4), (4, 2), (2, 5), (5, 0)]),
    (1, 3, 4, [(0, 1), (1, 2), (2, 0), (0, 2), (1, 0), (2, 1), (0, 1), (1, 2), (2, 0), (0, 2), (1, 0), (2, 1)]),
    (1, 1, 3, []),
    (2, 1, 2, [(0, 1), (1, 0), (0, 1), (1, 0)]),
])
def test_entangler_rings(R, D, U, expected):
    qe = embedding(R, D, U, 0)
    circuit = qe._build_parametrized_unitary(0, weights_of(qe, np.zeros(qe.param_num)))
    assert cnots(circuit) == expected


def test_rotation_cells_and_encoding_block():
    qe = embedding(2, 2, 1, 1)
    w = weights_of(qe, np.arange(qe.param_num))
    rows = [(name, addr, angles) for name, addr, angles, _ in op_rows(qe._build_parametrized_unitary(1, w))]
    cell = w[1, 0, 0, 1]
    assert rows[6:9] == [("RZ", (2,), (cell[0],)), ("RY", (2,), (cell[1],)), ("RZ", (2,), (cell[2],))]
    encoded = [(name, addr, angles) for name, addr, angles, _ in op_rows(qe._build_param_rotator([0.5, 0.7, 9.0]))]
    assert encoded == [("RX", (q,), (v,)) for q, v in [(0, 0.5), (1, 0.7), (2, 0.5), (3, 0.7)]]


@pytest.mark.parametrize("counts, extra", [((2, 2, 2, 2), 0), ((1, 1, 3, 2), 0), ((1, 3, 2, 1), 2), ((2, 1, 1, 0), 0)])
def test_program_gate_count_key_and_value(monkeypatch, counts, extra):
    R, D, U, P = counts
    qe = embedding(*counts, extra_qubits=extra)
    calls = record_calls(monkeypatch, qencoding, "expval")
    rng = np.random.default_rng(sum(counts))
    x, w = rng.uniform(-1, 1, D), rng.uniform(0, 2 * np.pi, qe.param_num)
    value = qe.compute_circuit(x, w)
    (machine, prog, observable, qubits), = calls
    n = R * D
    per_block = U * 4 * n if n > 1 else 3 * U
    assert len(op_rows(prog)) == (P + 1) * per_block + P * n
    assert observable == {"Z%d" % (n + extra - 1): 1} and machine is qe._mahcine and qubits is qe._qubits
    assert value == pytest.approx(model_value(qe, x, w), abs=1e-9)


def test_flat_weight_positions_drive_cell_zero_of_each_block(monkeypatch):
    qe = embedding(2, 2, 2, 2)
    calls = record_calls(monkeypatch, qencoding, "expval")
    qe.compute_circuit(np.array([0.1, 0.2]), np.arange(72.0))
    rows = op_rows(calls[0][1])
    block = 2 * 4 * 4 + 4  # one variational block then one encoding block
    assert [(name, addr, angles) for name, addr, angles, _ in rows[:3]] == [
        ("RZ", (0,), (0.0,)), ("RY", (0,), (1.0,)), ("RZ", (0,), (2.0,))]
    assert [angles for _, _, angles, _ in rows[block:block + 3]] == [(3.0,), (4.0,), (5.0,)]


def test_weight_shapes(monkeypatch):
    qe = embedding(2, 2, 2, 2)
    w = np.random.default_rng(2).uniform(0, 2 * np.pi, 72)
    x = np.array([0.3, -0.4])
    assert qe.compute_circuit(x, w.reshape(1, 72)) == qe.compute_circuit(x, w)
    calls = record_calls(monkeypatch, qencoding, "expval")
    with pytest.raises(ValueError, match="reshape"):
        qe.compute_circuit(x, w[:71])
    assert calls == []


def test_docstring_example_and_gradient(default_float64):
    qe = embedding(2, 2, 2, 2)
    layer = HybridLayerV2(qe.compute_circuit, qe.param_num)
    assert layer(QTensor(np.ones([12, 2]))).shape == [12, 1]
    x = np.array([[0.4, -0.9]])
    y = layer(QTensor(x))
    w = layer.m_para.to_numpy()
    assert y.shape == [1, 1] and y.to_numpy()[0, 0] == pytest.approx(model_value(qe, x[0], w), abs=1e-9)
    batch = np.array([[0.4, -0.9], [1.2, 0.3]])
    g = np.array([[0.7], [-1.3]])
    layer(QTensor(batch)).backward(QTensor(g))
    expected = central_difference(
        lambda weights: sum(g[r, 0] * qe.compute_circuit(batch[r], weights) for r in range(2)), w)
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), expected, atol=1e-6)
