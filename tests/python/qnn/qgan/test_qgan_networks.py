"""The generator and discriminator networks, the weighted cross-entropy, and what the GAN relies on
of the package's tensors and layers."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.nn import Linear, Parameter
from zazezad.qnn.qgan.gan_toolkit import (ClassicDiscriminator, QGANLayer, QuantumGenerator, _weights_cross_entropy,
                                          qgenrator_cir)
from zazezad.tensor import QTensor
from zazezad.utils import initializer
from qgan_reference import generator_probabilities

GRID8 = np.arange(8.0)


@pytest.mark.parametrize("kwargs, weights, rep", [({"reps": 1}, 6, 1), ({}, 6, 1), ({"reps": 0}, 3, 0),
                                                  ({"reps": 2}, 9, 2)])
def test_generator_sizes_its_layer_for_the_default_circuit(kwargs, weights, rep):
    generator = QuantumGenerator(qgenrator_cir, 3, GRID8, **kwargs)
    layer = generator.qgenrator
    assert isinstance(layer, QGANLayer) and layer.m_para.shape == [weights] and layer._rep == rep
    assert layer._diff_method == "parameter_shift" and layer.delta == 0.01
    assert generator.parameters() == [layer.m_para]
    assert list(generator.state_dict().values()) == [layer.m_para]


def test_generator_returns_the_layers_objects(monkeypatch):
    generator = QuantumGenerator(qgenrator_cir, 2, GRID8[:4])
    probs, samples = object(), object()
    monkeypatch.setattr(generator.qgenrator, "forward", lambda x: (probs, samples))
    out = generator.forward(QTensor([[1]]))
    assert type(out) is tuple and out[0] is probs and out[1] is samples
    monkeypatch.setattr(generator.qgenrator, "forward", lambda x: (probs,))
    with pytest.raises(ValueError):
        generator.forward(QTensor([[1]]))


def test_generator_output_is_the_grid_distribution_of_its_weights():
    generator = QuantumGenerator(qgenrator_cir, 3, GRID8)
    weights = generator.qgenrator.m_para.to_numpy()
    probs, samples = generator(QTensor([[1]]))
    assert np.allclose(probs.to_numpy()[0], generator_probabilities(weights, 3, 1), atol=1e-6)
    assert samples == [[float(v)] for v in GRID8]


def test_discriminator_maps_a_batch_into_the_unit_interval_repeatably():
    initializer.set_random_seed(1)
    disc = ClassicDiscriminator()
    for batch in (1, 5):
        x = np.linspace(-3, 3, batch, dtype=np.float32).reshape(batch, 1)
        first = disc.forward(x)
        assert first.shape == [batch, 1]
        values = first.to_numpy()
        assert np.all((values > 0) & (values < 1))
        assert np.array_equal(values, disc.forward(x).to_numpy())


def test_discriminator_parameters_are_its_three_layers():
    disc = ClassicDiscriminator()
    layers = [disc.mlp1, disc.mlp2, disc.mlp3]
    assert [(m.input_channels, m.output_channels) for m in layers] == [(1, 50), (50, 20), (20, 1)]
    own = [p for m in layers for p in m.parameters()]
    assert [id(p) for p in disc.parameters()] == [id(p) for p in own] and len(own) == 6
    loss = disc.forward(np.ones((3, 1), dtype=np.float32))
    (-loss).backward(np.ones((3, 1)))
    assert all(p.grad is not None and np.any(p.grad.to_numpy() != 0) for p in own[:-1])


def test_discriminator_refuses_rows_of_two_values():
    with pytest.raises(Exception):
        ClassicDiscriminator().forward(np.ones((3, 2), dtype=np.float32))


# ---- what the module relies on of the package layer

def test_tensor_arithmetic_the_losses_use_is_differentiable():
    a = QTensor(np.array([[1.0, 2.0]]), requires_grad=True)
    b = QTensor(np.array([[3.0, -1.0]]), requires_grad=True)
    (-((a + b) / 2)).backward(np.array([[1.0, 4.0]]))
    assert np.allclose(a.grad.to_numpy(), [[-0.5, -2.0]]) and np.allclose(b.grad.to_numpy(), [[-0.5, -2.0]])


def test_a_replaced_parameter_data_serves_the_next_forward():
    layer = QGANLayer(qgenrator_cir, 4, GRID8[:4], 2)
    new = np.array([0.4, -0.3, 1.1, 0.2], dtype=np.float32)
    layer.m_para.data = _core.Tensor(new)
    out, _ = layer(QTensor([[1]]))
    assert np.allclose(out.to_numpy()[0], generator_probabilities(new, 2, 1), atol=1e-6)


def test_linear_takes_a_float32_array():
    out = Linear(1, 3)(np.ones((4, 1), dtype=np.float32))
    assert isinstance(out, QTensor) and out.shape == [4, 3]


def test_parameter_takes_an_initializer_function():
    p = Parameter((3,), initializer=initializer.ones)
    assert isinstance(p, QTensor) and np.array_equal(p.to_numpy(), [1, 1, 1]) and p.requires_grad


# ---- weighted cross-entropy

LOG_FLOOR = -np.log(1e-4)  # 9.210340...


@pytest.mark.parametrize("weights, x, gt, expected", [
    ([1], [[0.5]], [[1]], np.log(2)),
    ([2.5], [[0.0]], [[1]], 2.5 * LOG_FLOOR),
    ([2.5], [[1.0]], [[0]], 2.5 * LOG_FLOOR),
    ([0.5, 0.5], [[0.2], [0.9]], [[1], [1]], -0.5 * (np.log(0.2) + np.log(0.9))),
    ([0.25, 0.75], [[0.2], [0.9]], [[0], [0]], -(0.25 * np.log(0.8) + 0.75 * np.log(0.1))),
    ([1.0], [[1.5]], [[1]], -np.log(1.5)),
    ([1.0], [[1.5]], [[0]], LOG_FLOOR),
])
def test_weighted_cross_entropy_values(weights, x, gt, expected):
    out = _weights_cross_entropy(np.array(weights), np.array(x), np.array(gt))
    assert out.shape == [1, 1]
    assert out.to_numpy()[0, 0] == pytest.approx(expected, rel=1e-5)


def test_weights_of_shape_b_match_outputs_of_shape_b_by_one():
    x = np.array([[0.1], [0.6], [0.3]])
    w = np.array([0.2, 0.3, 0.5])
    out = _weights_cross_entropy(w, x, np.array([[1.0], [0.0], [1.0]]))
    expected = -(0.2 * np.log(0.1) + 0.3 * np.log(0.4) + 0.5 * np.log(0.3))
    assert out.to_numpy()[0, 0] == pytest.approx(expected, rel=1e-5)


@pytest.mark.parametrize("x, gt", [(np.ones((3, 1)) / 2, np.ones(3)), (np.ones((1, 2)) / 2, np.ones((2, 1)))])
def test_outputs_and_targets_of_different_shapes_are_refused(x, gt):
    with pytest.raises(RuntimeError, match="^input and gt should be same$"):
        _weights_cross_entropy(np.ones(3), x, gt)


def test_weights_of_another_count_fail_in_the_product():
    with pytest.raises(ValueError):
        _weights_cross_entropy(np.ones(2), np.ones((3, 1)) / 2, np.ones((3, 1)))


@pytest.mark.usefixtures("default_float64")
def test_gradients_reach_weights_and_outputs():
    w0 = np.array([0.2, 0.5, 0.3])
    x0 = np.array([[0.3], [0.8], [0.55]])
    gt = np.array([[1.0], [0.0], [1.0]])
    w = QTensor(w0, requires_grad=True)
    x = QTensor(x0, requires_grad=True)
    _weights_cross_entropy(w, x, gt).backward()

    def loss(wv, xv):
        return -np.sum(wv * (gt[:, 0] * np.log(xv[:, 0]) + (1 - gt[:, 0]) * np.log(1 - xv[:, 0])))

    h = 1e-6
    dw = [(loss(w0 + h * e, x0) - loss(w0 - h * e, x0)) / (2 * h) for e in np.eye(3)]
    dx = [(loss(w0, x0 + h * e[:, None]) - loss(w0, x0 - h * e[:, None])) / (2 * h) for e in np.eye(3)]
    assert np.allclose(w.grad.to_numpy(), dw, atol=1e-6)
    assert np.allclose(x.grad.to_numpy().reshape(-1), dx, atol=1e-6)

