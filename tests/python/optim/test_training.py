"""Training a Linear-ReLu-Linear regression with each gradient optimizer, and the same
ten steps in plain NumPy with each rule written out."""
import numpy as np
import pytest

from zazezad.dtype import kfloat64
from zazezad.nn import Linear, MeanSquaredError, Module, ReLu
from zazezad.optim import Adadelta, Adagrad, Adam, Adamax, RMSProp
from zazezad.tensor import QTensor

F32 = lambda x: float(np.float32(x))  # coefficients reach the engine in single precision


def data():
    rng = np.random.default_rng(7)
    x = rng.standard_normal((32, 3))
    y = (np.sin(x[:, :1]) + 0.5 * x[:, 1:2] * x[:, 2:3] - 0.3 * x[:, :1]) + 0.1
    w1 = rng.standard_normal((3, 8)) * 0.5
    w2 = rng.standard_normal((8, 1)) * 0.5
    return x, y, [w1, np.zeros(8), w2, np.zeros(1)]


class Net(Module):
    def __init__(self, weights):
        super().__init__()
        w1, b1, w2, b2 = weights
        self.fc1 = Linear(3, 8, weight_initializer=lambda s: w1.copy(), bias_initializer=lambda s: b1.copy(),
                          dtype=kfloat64)
        self.act = ReLu()
        self.fc2 = Linear(8, 1, weight_initializer=lambda s: w2.copy(), bias_initializer=lambda s: b2.copy(),
                          dtype=kfloat64)

    def forward(self, x):
        return self.fc2(self.act(self.fc1(x)))


def numpy_loss_and_grads(x, y, w):
    w1, b1, w2, b2 = w
    h = x @ w1 + b1
    a = np.maximum(h, 0)
    out = a @ w2 + b2
    d_out = 2 * (out - y) / out.size
    d_h = (d_out @ w2.T) * (h > 0)
    return np.mean((out - y) ** 2), [x.T @ d_h, d_h.sum(0), a.T @ d_out, d_out.sum(0)]


class NumpyRule:
    """One optimizer's textbook update over a list of arrays, with the coefficients as the
    engine receives them."""

    def __init__(self, name, lr, **kw):
        self.name, self.lr, self.kw, self.t, self.state = name, F32(lr), {k: F32(v) for k, v in kw.items()}, 0, None

    def step(self, params, grads):
        if self.state is None:
            self.state = [[np.zeros_like(p) for p in params] for _ in range(3)]
        self.t += 1
        for i, (p, g) in enumerate(zip(params, grads)):
            a, b, c = (s[i] for s in self.state)
            getattr(self, self.name)(p, g, a, b, c)

    def adam(self, p, g, m, v, u, amsgrad=False):
        b1, b2, eps = self.kw["beta1"], self.kw["beta2"], self.kw["epsilon"]
        m[...] = b1 * m + (1 - b1) * g
        v[...] = b2 * v + (1 - b2) * g * g
        mhat, vhat = m / (1 - b1 ** self.t), v / (1 - b2 ** self.t)
        if amsgrad:
            u[...] = np.maximum(u, vhat)
            vhat = u
        p -= self.lr * mhat / np.sqrt(vhat + eps)

    def amsgrad(self, p, g, m, v, u):
        self.adam(p, g, m, v, u, amsgrad=True)

    def adamax(self, p, g, m, u, _):
        b1, b2, eps = self.kw["beta1"], self.kw["beta2"], self.kw["epsilon"]
        m[...] = b1 * m + (1 - b1) * g
        u[...] = np.maximum(b2 * u, np.abs(g))
        p -= self.lr / (1 - b1 ** self.t) * m / (u + eps)

    def adadelta(self, p, g, s, d, _):
        beta, eps = self.kw["beta"], self.kw["epsilon"]
        s[...] = beta * s + (1 - beta) * g * g
        delta = np.sqrt(d + eps) * g / np.sqrt(s + eps)
        p -= self.lr * delta
        d[...] = beta * d + (1 - beta) * delta * delta

    def rmsprop(self, p, g, v, _, __):
        beta, eps = self.kw["beta"], self.kw["epsilon"]
        v[...] = beta * v + (1 - beta) * g * g
        p -= self.lr * g / (np.sqrt(v) + eps)

    def adagrad(self, p, g, s, _, __):
        s += g * g
        p -= self.lr * g / np.sqrt(s + self.kw["epsilon"])


ADAM = dict(beta1=0.9, beta2=0.999, epsilon=1e-8)
# (name, optimizer class, keyword arguments); Adadelta takes lr 1 and a larger epsilon, the
# textbook setting, since with lr 0.01 it moves about 1e-5 per step.
OPTIMIZERS = [
    ("adam", Adam, dict(lr=0.01, **ADAM)),
    ("amsgrad", lambda ps, **kw: Adam(ps, amsgrad=True, **kw), dict(lr=0.01, **ADAM)),
    ("adamax", Adamax, dict(lr=0.02, **ADAM)),
    ("adadelta", Adadelta, dict(lr=1.0, beta=0.9, epsilon=1e-6)),
    ("rmsprop", RMSProp, dict(lr=0.005, beta=0.99, epsilon=1e-8)),
    ("adagrad", Adagrad, dict(lr=0.1, epsilon=1e-8)),
]


def train(make, kw, steps):
    x, y, weights = data()
    model = Net(weights)
    opt = make(model.parameters(), **kw)
    loss_fn = MeanSquaredError()
    losses = []
    xt, yt = QTensor(x), QTensor(y)
    for _ in range(steps):
        opt.zero_grad()
        loss = loss_fn(yt, model(xt))
        loss.backward()
        opt._step()
        losses.append(loss.item())
    return model, losses


@pytest.mark.parametrize("name, make, kw", OPTIMIZERS, ids=[o[0] for o in OPTIMIZERS])
def test_loss_falls_below_half_in_200_steps(name, make, kw):
    _, losses = train(make, kw, 200)
    assert losses[-1] < 0.5 * losses[0]


@pytest.mark.parametrize("name, make, kw", OPTIMIZERS, ids=[o[0] for o in OPTIMIZERS])
def test_ten_steps_equal_the_numpy_rule(name, make, kw):
    model, losses = train(make, kw, 10)
    x, y, w = data()
    rule = NumpyRule(name, **kw)
    expected_losses = []
    for _ in range(10):
        loss, grads = numpy_loss_and_grads(x, y, w)
        expected_losses.append(loss)
        rule.step(w, grads)
    got = [p.to_numpy() for p in (model.fc1.weights, model.fc1.bias, model.fc2.weights, model.fc2.bias)]
    for a, b in zip(got, w):
        np.testing.assert_allclose(a, b, atol=1e-6, rtol=0)
    np.testing.assert_allclose(losses, expected_losses, atol=1e-6, rtol=0)
    # The weights did move: the comparison is not between two untouched copies.
    assert np.abs(got[0] - data()[2][0]).max() > 1e-3
