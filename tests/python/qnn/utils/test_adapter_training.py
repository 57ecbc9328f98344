"""The adapters inside models: gradients through the engine, on emulated GPUs, against
finite differences, and short training runs."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kfloat32
from zazezad.nn import Linear, MeanSquaredError, Module
from zazezad.optim import Adam
from zazezad.tensor import QTensor
from zazezad.qnn.utils.cirqbridge import CirqBridge
from zazezad.qnn.utils.qiskitbridge import QiskitBridge, QiskitBridgeV2
from fakes.cirq_like import RYVqc
from fakes.qiskit_like import RYCircuits
from fakes import ry_cnot

RNG = np.random.default_rng(11)
POINTS = RNG.uniform(-1.5, 1.5, (8, 2))
LINEAR_W = RNG.normal(0, 0.8, (2, 2))
LINEAR_B = RNG.normal(0, 0.3, 2)
BRIDGE_W = np.array([0.4, -0.7])
TEACHER_W = np.array([1.9, 0.8])


class HybridModel(Module):
    def __init__(self, bridge=QiskitBridge):
        super().__init__()
        self.linear = Linear(2, 2)
        self.bridge = bridge(RYCircuits(2), 2)

    def forward(self, x):
        return self.bridge(self.linear(x))


def set_weights(model, linear_w=LINEAR_W, linear_b=LINEAR_B, bridge_w=BRIDGE_W):
    for p, values in ((model.linear.weights, linear_w), (model.linear.bias, linear_b),
                      (model.bridge.m_para, bridge_w)):
        p.data = _core.Tensor(np.asarray(values, dtype=np.float64).astype(np.array(p.data).dtype))


def teacher_targets(points, weights=TEACHER_W):
    hidden = points @ LINEAR_W + LINEAR_B
    return np.stack([ry_cnot.probabilities(row, weights) for row in hidden])


def loss_value(model, x, target):
    return MeanSquaredError()(QTensor(target), model(QTensor(x))).item()


def central_differences(f, base, h=1e-6):
    """d f / d base, element by element."""
    numeric = np.zeros_like(base)
    for k in range(base.size):
        shifted = []
        for sign in (1, -1):
            values = base.copy()
            values.reshape(-1)[k] += sign * h
            shifted.append(f(values))
        numeric.reshape(-1)[k] = (shifted[0] - shifted[1]) / (2 * h)
    return numeric


@pytest.mark.parametrize("bridge", [QiskitBridge, QiskitBridgeV2])
def test_gradients_equal_central_differences(default_float64, bridge):
    model = HybridModel(bridge)
    set_weights(model)
    target = teacher_targets(POINTS)
    x = QTensor(POINTS.copy(), requires_grad=True)
    loss = MeanSquaredError()(QTensor(target), model(x))
    loss.backward()
    for p in (model.linear.weights, model.linear.bias, model.bridge.m_para):
        base = np.array(p.data)

        def loss_with(values, p=p):
            p.data = _core.Tensor(values)
            return loss_value(model, POINTS, target)
        numeric = central_differences(loss_with, base)
        p.data = _core.Tensor(base)
        np.testing.assert_allclose(p.grad.to_numpy(), numeric, atol=1e-6)
    numeric_x = central_differences(lambda values: loss_value(model, values, target), POINTS)
    np.testing.assert_allclose(x.grad.to_numpy(), numeric_x, atol=1e-6)


def test_float32_weights_get_float32_gradients():
    model = HybridModel()
    set_weights(model)
    assert model.bridge.m_para.dtype == kfloat32
    x = QTensor(POINTS.astype(np.float32), requires_grad=True)
    MeanSquaredError()(QTensor(teacher_targets(POINTS)), model(x)).backward()
    for t in (model.bridge.m_para, model.linear.weights, x):
        assert t.grad.dtype == kfloat32 and t.grad.device == 0


@pytest.mark.parametrize("bridge", [QiskitBridge, CirqBridge])
def test_gradients_follow_their_tensors_to_the_gpu(gpu, bridge):
    if bridge is CirqBridge:
        layer = CirqBridge(RYVqc(2), 2)
        x = QTensor(POINTS).toGPU(gpu)
    else:
        layer = QiskitBridge(RYCircuits(2), 2)
        x = QTensor(POINTS).toGPU(gpu)
        x.requires_grad = True
    layer.toGPU(gpu)
    y = layer(x)
    assert y.device == 0
    MeanSquaredError()(QTensor(teacher_targets(POINTS)), y).backward()
    assert layer.m_para.grad.device == gpu
    if bridge is QiskitBridge:
        assert x.grad.device == gpu


def train(model, x, target, epochs=60):
    optimizer = Adam(model.parameters(), lr=0.1)
    losses = []
    for _ in range(epochs):
        optimizer.zero_grad()
        loss = MeanSquaredError()(QTensor(target), model(QTensor(x)))
        loss.backward()
        optimizer._step()
        losses.append(loss.item())
    return losses


def test_hybrid_model_trains():
    model = HybridModel()
    set_weights(model)
    losses = train(model, POINTS.astype(np.float32), teacher_targets(POINTS))
    assert min(losses) < losses[0] / 2


def test_cirq_bridge_trains_its_weights():
    layer = CirqBridge(RYVqc(2), 2)
    layer.m_para.data = _core.Tensor(BRIDGE_W.astype(np.float32))
    target = np.stack([ry_cnot.probabilities(row, TEACHER_W) for row in POINTS])
    losses = train(layer, POINTS, target)
    assert min(losses) < losses[0] / 2
