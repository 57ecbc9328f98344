"""Self_Conv_Attention: shapes, the pass against NumPy, gradients and refusals."""
import re

import numpy as np
import pytest

from zazezad import nn
from zazezad.nn.attention_layers import Self_Conv_Attention
from zazezad.tensor import QTensor

rng = np.random.default_rng(17)


def conv1x1(conv, x):
    w = conv.weights.to_numpy()[:, :, 0, 0]
    b = conv.bias.to_numpy() if conv.bias is not None else 0
    return np.einsum("oc,bcwh->bowh", w, x) + b[None, :, None, None]


def reference(layer, x):
    b, c, w, h = x.shape
    q = conv1x1(layer.query_conv, x).reshape(b, -1, w * h)
    k = conv1x1(layer.key_conv, x).reshape(b, -1, w * h)
    v = conv1x1(layer.value_conv, x).reshape(b, c, w * h)
    energy = np.einsum("bri,brj->bij", q, k)
    a = np.exp(energy - energy.max(-1, keepdims=True))
    a /= a.sum(-1, keepdims=True)
    out = np.einsum("bcj,bij->bci", v, a).reshape(x.shape)
    return layer.gamma.to_numpy()[0] * out + x, a


@pytest.mark.parametrize("hidden", [2, 11])
def test_new_layer_passes_its_input_and_maps_every_pair(default_float64, hidden):
    layer = Self_Conv_Attention(8, hidden)
    x = rng.normal(size=(2, 8, 3, 5))
    out, attention = layer(QTensor(x))
    assert out.shape == [2, 8, 3, 5] and attention.shape == [2, 15, 15]
    np.testing.assert_array_equal(out.to_numpy(), x)
    np.testing.assert_allclose(attention.to_numpy(), reference(layer, x)[1], rtol=1e-10)


def test_trained_gamma_adds_the_attended_values(default_float64):
    layer = Self_Conv_Attention(3, 4)
    layer.gamma._copy_c_data_from(QTensor([0.5]))
    x = rng.normal(size=(2, 3, 2, 3))
    out, attention = layer(QTensor(x))
    want_out, want_attention = reference(layer, x)
    np.testing.assert_allclose(out.to_numpy(), want_out, rtol=1e-10)
    np.testing.assert_allclose(attention.to_numpy(), want_attention, rtol=1e-10)


def test_gradients_match_finite_differences(default_float64):
    layer = Self_Conv_Attention(2, 3)
    layer.gamma._copy_c_data_from(QTensor([0.5]))
    # Own generator: the shared one's state depends on which tests ran first on this worker.
    x0 = np.random.default_rng(31).normal(size=(1, 2, 2, 2))
    x = QTensor(x0, requires_grad=True)
    out, attention = layer(x)
    ((out * out).sum() + (attention * attention).sum()).backward()

    def loss(value):
        o, a = reference(layer, value)
        return (o ** 2).sum() + (a ** 2).sum()
    eps = 1e-6
    numeric = np.zeros_like(x0)
    for j in np.ndindex(x0.shape):
        up, down = x0.copy(), x0.copy()
        up[j] += eps
        down[j] -= eps
        numeric[j] = (loss(up) - loss(down)) / (2 * eps)
    np.testing.assert_allclose(x.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-7)
    o, _ = reference(layer, x0)
    attended = (o - x0) / 0.5
    np.testing.assert_allclose(layer.gamma.grad.to_numpy(), [(2 * o * attended).sum()], rtol=1e-8)
    assert layer.query_conv.weights.grad is not None


def test_children_registered_in_order():
    layer = Self_Conv_Attention(4, 2)
    assert list(layer._modules) == ["query_conv", "key_conv", "value_conv", "softmax"]
    assert list(layer._parameters) == ["gamma"] and layer.gamma.to_numpy().tolist() == [0.0]
    assert (layer.chanel_in, layer.hidden_dim) == (4, 2)
    assert layer.value_conv.weights.shape == [4, 4, 1, 1] and isinstance(layer.softmax, nn.Softmax)


@pytest.mark.parametrize("shape", [(2, 8, 3), (1, 2, 8, 3, 5)])
def test_other_ranks_are_refused_before_any_convolution(monkeypatch, shape):
    layer = Self_Conv_Attention(8, 2)
    monkeypatch.setattr(layer.query_conv, "forward", lambda x: pytest.fail("convolution ran"))
    with pytest.raises(ValueError, match=r"^Self_Conv_Attention\.forward: x should be \[batch, in_dim, width, "
                                         r"height\], got shape %s$" % re.escape(str(list(shape)))):
        layer(QTensor(np.ones(shape)))


def test_argument_counts():
    with pytest.raises(TypeError):
        Self_Conv_Attention(4)
    with pytest.raises(TypeError):
        Self_Conv_Attention(4, 2)()


@pytest.mark.parametrize("x", [np.ones((1, 8, 2, 2), np.float32), None], ids=["array", "None"])
def test_an_input_that_is_no_tensor_is_refused_by_name(x):
    with pytest.raises(TypeError, match=r"^Self_Conv_Attention\.forward: x should be a QTensor, got %s$"
                       % type(x).__name__):
        Self_Conv_Attention(8, 2)(x)
