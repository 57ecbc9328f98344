"""The complex entangling template against a NumPy model of its gates."""
import numpy as np
import pytest

import verazara as vz
from zazezad.qnn import ComplexEntangelingTemplate
from qnn_doubles import op_rows
from machine_states import machine_state
from reference_statevector import LSB_FIRST, StateVector, ry, rz


def model_state(weights, n, depth):
    sv = StateVector(n)
    for layer in range(depth):
        for q in range(n):
            a, b, c = weights[layer, q]
            sv.one(rz(a), q).one(ry(b), q).one(rz(c), q)
        if n > 1:
            for q in range(n):
                sv.cnot(q, (q + 1) % n)
    return sv.amplitudes(order=LSB_FIRST)


@pytest.mark.parametrize("n, depth", [(1, 2), (2, 1), (3, 2), (4, 3)])
def test_state_matches_numpy_model(n, depth):
    weights = np.random.default_rng(n * 10 + depth).uniform(0, 2 * np.pi, (depth, n, 3))
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(n)
    circuit = ComplexEntangelingTemplate(weights, num_qubits=n, depth=depth).create_circuit(qubits)
    np.testing.assert_allclose(machine_state(machine, circuit), model_state(weights, n, depth), atol=1e-10)


def test_gate_order_and_new_circuit_each_call():
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(3)
    weights = np.arange(9.0).reshape(1, 3, 3)
    template = ComplexEntangelingTemplate(weights, num_qubits=3, depth=1)
    first, second = template.create_circuit(qubits), template.create_circuit(qubits)
    assert first is not second and isinstance(first, vz.GateCircuit)
    rows = op_rows(first)
    assert [(name, addr, angles) for name, addr, angles, _ in rows[:3]] == [
        ("RZ", (0,), (0.0,)), ("RY", (0,), (1.0,)), ("RZ", (0,), (2.0,))]
    assert [(name, addr) for name, addr, _, _ in rows[9:]] == [("CNOT", (0, 1)), ("CNOT", (1, 2)), ("CNOT", (2, 0))]
    host = vz.GateCircuit() << first
    assert len(op_rows(host)) == 12 and op_rows(second) == rows
