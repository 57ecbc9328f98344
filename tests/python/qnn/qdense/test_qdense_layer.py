"""The QDense layer: construction, forward pass, circuit and release of its machine."""
import gc

import numpy as np
import pytest

import verazara as vz
from zazezad.qnn.qdense import QDense, qdense
from zazezad.tensor import QTensor
from qdense_doubles import RecordingMachine, numpy_outputs
from qnn_doubles import op_rows

MACHINE_MESSAGE = "machine only tested on cpu simulation"


def test_forward_shapes_and_nodes():
    layer = QDense(6, 2)
    assert isinstance(layer.machine, vz.CPUQVM) and len(layer.qlist) == 6
    assert (layer.input_channel, layer.quantum_number, layer.out_dim) == (6, 6, 2)
    assert layer.history_expectation == []
    x = np.random.default_rng(0).uniform(-1, 1, (4, 6))
    xt = QTensor(x, requires_grad=True)
    y = layer(xt)
    assert y.shape == [4, 2] and y.requires_grad
    assert len(y.nodes) == 1 and y.nodes[0].tensor is xt and y.nodes[0].name == ""
    expected = [numpy_outputs(row, 6, 2) for row in x]
    np.testing.assert_allclose(y.to_numpy(), expected, atol=1e-6)
    assert len(layer.history_expectation) == 4 and all(len(r) == 2 for r in layer.history_expectation)
    np.testing.assert_allclose(np.array(layer.history_expectation), y.to_numpy(), atol=1e-6)
    plain = layer(QTensor(x))
    assert not plain.requires_grad and plain.nodes == []


@pytest.mark.parametrize("machine, error, message", [
    ("Cpu", ValueError, MACHINE_MESSAGE),
    ("gpu", ValueError, MACHINE_MESSAGE),
    (None, ValueError, MACHINE_MESSAGE),
    (5, TypeError, "Argument 'machine' has incorrect type (expected str, got int)"),
])
def test_machine_refusals(monkeypatch, machine, error, message):
    made = []
    monkeypatch.setattr(qdense.pm, "CPUQVM", lambda: made.append(1))
    with pytest.raises(error) as info:
        QDense(6, 2, machine)
    assert str(info.value) == message and made == []


def test_upper_case_cpu_is_accepted():
    assert isinstance(QDense(2, 1, machine="CPU").machine, vz.CPUQVM)


def test_input_refusals_keep_history():
    layer = QDense(6, 2)
    layer(QTensor(np.zeros((2, 6))))
    before = layer.history_expectation
    with pytest.raises(ValueError, match=r"^Input feature dim and input channels not same\.$"):
        layer(QTensor(np.zeros((4, 5))))
    assert layer.history_expectation is before
    with pytest.raises(ValueError, match=r"^QDense takes an input of shape \[batch, input_channels\], got \[6\]$"):
        layer(QTensor(np.zeros(6)))


def test_gpu_input_is_refused(gpu_export_refused):
    layer = QDense(2, 1)
    x = QTensor(np.zeros((2, 2))).toGPU(gpu_export_refused)
    with pytest.raises(ValueError, match=r"^QDense input only support cpu\. It runs its circuits on the host"):
        layer(x)


def circuit_rows(qnum, out_dim, row):
    machine = RecordingMachine()
    qubits = vz.CPUQVM()
    qubits.init_qvm()
    qlist = qubits.qAlloc_many(qnum)
    outputs = qdense.qdense_circuit(np.array(row), qnum, qlist, machine, out_dim)
    return machine, outputs, op_rows(machine.calls[0][0])


def test_gate_order_with_cnot_offset_out_dim():
    row = [0.1, 0.2, 0.3, 0.4]
    machine, outputs, rows = circuit_rows(4, 2, row)
    assert [(name, addr) for name, addr, _, _ in rows[:8]] == [("X", (q,)) for q in range(4)] + [
        ("H", (q,)) for q in range(4)]
    body = [(name, addr, angles) for name, addr, angles, _ in rows[8:]]
    assert body == [("RY", (0,), (0.1,)), ("CNOT", (0, 2), ()), ("RY", (1,), (0.2,)), ("CNOT", (1, 3), ()),
                    ("RY", (2,), (0.3,)), ("CNOT", (2, 0), ()), ("RY", (3,), (0.4,)), ("CNOT", (3, 1), ())]
    assert outputs == [0.01, 0.02] and [h for _, h, _ in machine.calls] == [[({0: "Z"}, 1.0)], [({1: "Z"}, 1.0)]]


def test_one_output_makes_a_ring_and_late_outputs_read_two_digit_qubits():
    _, _, rows = circuit_rows(5, 1, [0.5] * 5)
    assert [addr for name, addr, _, _ in rows if name == "CNOT"] == [(i, (i + 1) % 5) for i in range(5)]
    machine, _, _ = circuit_rows(13, 12, [0.0] * 13)
    terms = [h for _, h, _ in machine.calls]
    assert terms[10:] == [[({10: "Z"}, 1.0)], [({11: "Z"}, 1.0)]]
    assert vz.PauliOperator("Z10", 1).toHamiltonian(True) == terms[10]


def test_empty_numpy_batch_runs_no_circuit():
    machine = RecordingMachine()
    assert qdense._q_linear(np.zeros((0, 3)), 3, [None] * 3, machine, 2) == [] and machine.calls == []


@pytest.mark.parametrize("qnum, out_dim, message", [
    (3, 4, "Pauli index 3 but only 3 qubits given"),
])
def test_sizes_the_sdk_refuses(qnum, out_dim, message):
    layer = QDense(qnum, out_dim)
    with pytest.raises(ValueError, match="^" + message):
        layer(QTensor(np.full((2, qnum), 0.3)))


@pytest.mark.parametrize("qnum, out_dim", [(4, 4), (3, 3), (2, 4), (4, 8), (1, 1), (1, 3), (4, 0)])
def test_sizes_that_put_every_cnot_on_one_qubit_are_refused_before_a_machine_is_made(monkeypatch, qnum, out_dim):
    made = []
    monkeypatch.setattr(qdense.pm, "CPUQVM", lambda: made.append(1))
    with pytest.raises(ValueError, match=r"^QDense\(%d, %d\): output_channels must not be a multiple of "
                                         r"input_channels" % (qnum, out_dim)):
        QDense(qnum, out_dim)
    assert made == []


def test_release_finalises_the_machine(monkeypatch):
    finalised = []

    class Watched(vz.CPUQVM):
        def finalize(self):
            finalised.append(self)
            super().finalize()

    monkeypatch.setattr(qdense.pm, "CPUQVM", Watched)
    layer = QDense(2, 1)
    machine = layer.machine
    del layer
    gc.collect()
    assert finalised == [machine] and machine.finalized
