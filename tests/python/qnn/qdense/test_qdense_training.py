"""A Linear layer feeding QDense, trained through the QDense input gradient."""
import numpy as np

from zazezad.nn import Linear, Module
from zazezad.nn.loss import MeanSquaredError
from zazezad.qnn.qdense import QDense
from zazezad.tensor import QTensor
from reference_statevector import central_difference


class Model(Module):
    def __init__(self):
        super().__init__()
        self.linear = Linear(2, 4)
        self.dense = QDense(4, 2)

    def forward(self, x):
        return self.dense(self.linear(x))


def set_linear(model, weights, bias):
    model.linear.weights.data = QTensor(weights).data
    model.linear.bias.data = QTensor(bias).data


def outputs(model, x, weights, bias):
    set_linear(model, weights, bias)
    return model(QTensor(x)).to_numpy()


def test_loss_halves_within_twenty_steps(default_float64):
    rng = np.random.default_rng(7)
    x = rng.uniform(-1, 1, (8, 2))
    model = Model()
    target = outputs(model, x, rng.uniform(-1, 1, (2, 4)), rng.uniform(-1, 1, 4))
    set_linear(model, rng.uniform(-1, 1, (2, 4)), rng.uniform(-1, 1, 4))
    loss_fn = MeanSquaredError()
    losses = []
    for _ in range(20):
        model.linear.weights.zero_grad()
        model.linear.bias.zero_grad()
        loss = loss_fn(QTensor(target), model(QTensor(x)))
        losses.append(float(loss.to_numpy().reshape(-1)[0]))
        loss.backward()
        for p in (model.linear.weights, model.linear.bias):
            p.data = QTensor(p.to_numpy() - 0.5 * p.grad.to_numpy()).data
    assert min(losses) < losses[0] / 2


def test_linear_weight_gradient_through_the_model(default_float64):
    rng = np.random.default_rng(11)
    x = rng.uniform(-1, 1, (3, 2))
    g = rng.normal(size=(3, 2))
    model = Model()
    w, b = rng.uniform(-1, 1, (2, 4)), rng.uniform(-1, 1, 4)
    set_linear(model, w, b)
    model(QTensor(x)).backward(QTensor(g))
    expected = central_difference(lambda weights: float(np.sum(g * outputs(model, x, weights, b))), w)
    np.testing.assert_allclose(model.linear.weights.grad.to_numpy(), expected, atol=1e-3)
