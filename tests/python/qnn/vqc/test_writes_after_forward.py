"""Writes after a circuit's forward: into a gate's angle, the machine's state, a loaded
state, a circuit layer's input or weights. The backward refuses where it would read a
written value, and the package's own state load leaves the recorded graph intact."""
import numpy as np
import pytest

import zazezad.qnn.vqc as V
from zazezad.dtype import kcomplex128
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor, tensor as T

REFUSED = "changed in place after the forward"
ANGLE = 0.5


@pytest.fixture(params=["host", "gpu"])
def device(request):
    return 0 if request.param == "host" else request.getfixturevalue("gpu")


def machine(device, batch=1):
    m = V.SimMachine(2, dtype=kcomplex128)
    if device:
        m.toGPU(device)
    m.reset_states(batch)
    return m


def angle(device):
    return QTensor(np.array([ANGLE]), requires_grad=True, device=device)


# (read-out, whether its backward reads the machine's state itself; both read it in place)
READOUTS = {
    "expval": (lambda m: V.expval(m, 1, V.PauliZ()), True),
    "probs": (lambda m: V.probs(m.states, 2, [1]), True),
}
# d/da of the sum of each read-out after RX(a) on wire 0 and CNOT(0, 1).
READOUT_GRADIENTS = {"expval": -np.sin(ANGLE), "probs": 0.0}


def _circuit(m, a):
    V.rx(m, 0, a)
    V.cnot(m, [0, 1])


@pytest.mark.parametrize("readout", sorted(READOUTS))
def test_a_state_written_by_index_after_a_read_out(readout, device):
    m, a = machine(device), angle(device)
    _circuit(m, a)
    read, reads_the_state = READOUTS[readout]
    y = read(m)
    m.states[0, 1, 1] = 0.0
    if reads_the_state:
        with pytest.raises(RuntimeError, match=REFUSED):
            T.sums(y).backward()
        assert a.grad is None
        return
    T.sums(y).backward()
    np.testing.assert_allclose(a.grad.to_numpy(), [READOUT_GRADIENTS[readout]], atol=1e-12)


@pytest.mark.parametrize("readout", sorted(READOUTS))
def test_a_state_loaded_after_a_read_out_leaves_its_gradient(readout, device):
    m, a = machine(device), angle(device)
    _circuit(m, a)
    y = READOUTS[readout][0](m)
    other = machine(device)
    V.hadamard(other, 1)
    m.load_state_dict(other.state_dict())
    np.testing.assert_allclose(m.states.to_numpy(), other.states.to_numpy())
    T.sums(y).backward()
    np.testing.assert_allclose(a.grad.to_numpy(), [READOUT_GRADIENTS[readout]], atol=1e-12)


def test_a_gate_angle_written_after_the_forward_refuses(device):
    m = machine(device)
    gate = V.RX(has_params=True, trainable=True, wires=0, dtype=kcomplex128)
    if device:
        gate.toGPU(device)
    gate(q_machine=m)
    y = V.expval(m, 0, V.PauliZ())
    gate.params.data.fill_(0.1)
    with pytest.raises(RuntimeError, match=r"^backward of 'rx_matrix': .*" + REFUSED):
        y.backward()
    assert gate.params.grad is None


def _cosine_circuit(input, param, *rest):
    return [float(np.cos(input[0]) * np.cos(param[0]))]


LAYER_WRITES = {
    "input": lambda layer, x: x.__setitem__((0, 0), 1.0),
    "weights": lambda layer, x: layer.m_para.fill_(2.0),
}
# Whether the backward reads the written values: it runs the circuits again on the
# input, and on the weights the forward ran with (a copy of its own).
LAYER_READS = {"input": True, "weights": False}
X, W = 0.3, 0.7


@pytest.mark.parametrize("make", [lambda: hl.HybridLayerV2(_cosine_circuit, 1),
                                  lambda: hl.HybridLayer(_cosine_circuit, 1, "cpu", 1)], ids=["V2", "HybridLayer"])
@pytest.mark.parametrize("written", sorted(LAYER_WRITES))
def test_a_circuit_layer_refuses_a_write_after_its_forward_that_its_backward_reads(make, written):
    layer = make()
    layer.m_para.fill_(W)
    x = QTensor(np.array([[X]], np.float32), requires_grad=True)
    y = layer(x)
    LAYER_WRITES[written](layer, x)
    if LAYER_READS[written]:
        with pytest.raises(RuntimeError, match=REFUSED):
            y.backward()
        assert x.grad is None and layer.m_para.grad is None
        return
    y.backward()
    np.testing.assert_allclose(x.grad.to_numpy(), [[-np.sin(X) * np.cos(W)]], rtol=1e-5)
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), [-np.cos(X) * np.sin(W)], rtol=1e-5)
