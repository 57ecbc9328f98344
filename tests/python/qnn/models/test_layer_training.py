"""The autoencoder and PQC layers train inside a model loop."""
import numpy as np
import pytest

import verazara
from zazezad import _core
from zazezad.nn.loss import MeanSquaredError
from zazezad.qnn.pqc.pqc import PQCLayer
from zazezad.qnn.qae.qae import QAElayer
from zazezad.tensor import QTensor, mean
from zazezad.utils.initializer import set_random_seed


def pqc_problem():
    """8 samples and the outputs of a teacher layer at seeded weights; an untrained student."""
    rng = np.random.default_rng(0)
    x = QTensor(rng.uniform(0, np.pi, (8, 7)))
    teacher = PQCLayer()
    teacher.weights.data = _core.Tensor(rng.uniform(-np.pi, np.pi, 16))
    target = QTensor(teacher(x).to_numpy())
    return x, target, PQCLayer()


def pqc_loss(layer, x, target):
    return MeanSquaredError()(target, layer(x))


def qae_problem():
    set_random_seed(3)
    verazara.set_shot_seed(11)
    samples = np.zeros((4, 4))
    samples[:, 2] = 2.0
    samples[:, 3] = [0.0, 0.5, 1.0, 1.5]
    return QTensor(samples), QAElayer(1, 4)


def qae_loss(layer, x):
    return 1 - mean(layer(x))


def plain_step(params, lr):
    for p in params:
        p.data = _core.Tensor(p.to_numpy() - lr * p.grad.to_numpy())
        p.grad = None


def losses_until_halved(loss_of, step, steps):
    losses = []
    for _ in range(steps):
        loss = loss_of()
        losses.append(loss.item())
        if losses[-1] < losses[0] / 2:
            break
        loss.backward()
        step()
    return losses


def test_pqc_trains_with_plain_gradient_steps(default_float64):
    x, target, layer = pqc_problem()
    losses = losses_until_halved(lambda: pqc_loss(layer, x, target), lambda: plain_step([layer.weights], 2.0), 60)
    assert losses[-1] < losses[0] / 2, losses


def test_qae_trains_with_plain_gradient_steps():
    x, layer = qae_problem()
    losses = losses_until_halved(lambda: qae_loss(layer, x), lambda: plain_step([layer.weights], 2.0), 20)
    assert losses[-1] < losses[0] / 2, losses


@pytest.fixture
def adam():
    return pytest.importorskip("zazezad.optim.adam", reason="the package optimizer Adam is not built yet").Adam


def adam_step(optimizer):
    def step():
        optimizer.step()
        optimizer.zero_grad()
    return step


def test_pqc_trains_with_adam(default_float64, adam):
    x, target, layer = pqc_problem()
    optimizer = adam(layer.parameters(), lr=0.1)
    optimizer.zero_grad()
    losses = losses_until_halved(lambda: pqc_loss(layer, x, target), adam_step(optimizer), 60)
    assert losses[-1] < losses[0] / 2, losses


def test_qae_trains_with_adam(adam):
    x, layer = qae_problem()
    optimizer = adam(layer.parameters(), lr=0.1)
    optimizer.zero_grad()
    losses = losses_until_halved(lambda: qae_loss(layer, x), adam_step(optimizer), 20)
    assert losses[-1] < losses[0] / 2, losses
