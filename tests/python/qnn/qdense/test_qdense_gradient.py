"""The QDense input gradient: one-sided differences per feature, weighted by the upstream gradient."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.qnn.qdense import QDense, qdense
from zazezad.tensor import QTensor
from qnn_doubles import record_calls
from reference_statevector import central_difference


def weighted_outputs(layer, g):
    def f(batch):
        outputs = qdense._q_linear(batch, layer.quantum_number, layer.qlist, layer.machine, layer.out_dim)
        return float(np.sum(g * np.array(outputs)))
    return f


@pytest.mark.parametrize("features, out_dim", [(6, 2), (3, 1), (4, 3)])
def test_gradient_per_feature_matches_central_differences(default_float64, features, out_dim):
    rng = np.random.default_rng(features)
    layer = QDense(features, out_dim)
    x = rng.uniform(-1.5, 1.5, (3, features))
    g = rng.normal(size=(3, out_dim))
    xt = QTensor(x, requires_grad=True)
    layer(xt).backward(QTensor(g))
    grad = xt.grad.to_numpy()
    np.testing.assert_allclose(grad, central_difference(weighted_outputs(layer, g), x), atol=1e-3)
    assert np.ptp(grad, axis=1).min() > 1e-3  # the features of a row get their own values


def test_gradient_with_and_without_stored_outputs(default_float64):
    layer = QDense(4, 2)
    x = np.random.default_rng(1).uniform(-1, 1, (2, 4))
    g = _core.Tensor(np.array([[1.0, -2.0], [0.5, 0.25]]))
    args = (x, 4, layer.qlist, layer.machine, 2)
    stored = qdense._q_linear(*args)
    with_base = np.array(qdense._q_linear_grad(g, *args, stored))
    without = np.array(qdense._q_linear_grad(g, *args, None))
    np.testing.assert_array_equal(with_base, without)
    assert with_base.dtype == np.float64 and with_base.shape == (2, 4)


def test_float32_batch_gives_a_float32_gradient():
    layer = QDense(2, 1)
    x = np.array([[0.2, 0.7]], dtype=np.float32)
    grad = np.array(qdense._q_linear_grad(np.ones((1, 1)), x, 2, layer.qlist, layer.machine, 1, None))
    assert grad.dtype == np.float32


def test_backward_of_the_first_of_two_forwards_uses_its_own_outputs(default_float64, monkeypatch):
    layer = QDense(3, 2)
    x1 = np.array([[0.1, 0.9, -0.4], [0.6, -1.2, 0.3]])
    x2 = np.array([[1.4, 0.2, 0.8]])
    g = np.array([[1.0, 0.5], [-0.5, 2.0]])
    t1 = QTensor(x1, requires_grad=True)
    y1 = layer(t1)
    layer(QTensor(x2, requires_grad=True))
    batch_runs = record_calls(monkeypatch, qdense, "_q_linear")
    y1.backward(QTensor(g))
    assert batch_runs == []  # the base values come from the first forward, not from a new run
    np.testing.assert_allclose(t1.grad.to_numpy(), central_difference(weighted_outputs(layer, g), x1), atol=1e-3)


def test_gradient_refuses_a_batch_of_another_width():
    layer = QDense(3, 1)
    with pytest.raises(ValueError, match=r"^Input feature dim and input channels not same\.$"):
        qdense._q_linear_grad(np.ones((1, 1)), np.zeros((1, 2)), 3, layer.qlist, layer.machine, 1, [[0.0]])
