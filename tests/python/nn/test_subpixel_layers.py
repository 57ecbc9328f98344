"""Depth-to-space and space-to-depth: shapes, element placement, gradients and refusals."""
import numpy as np
import pytest

from zazezad.dtype import kint32
from zazezad.nn.subpixel import Pixel_Unshuffle, Subpixel
from zazezad.tensor import QTensor, tensor


def depth_to_space(x, r):
    *lead, c, h, w = x.shape
    y = x.reshape(-1, c // (r * r), r, r, h, w).transpose(0, 1, 4, 2, 5, 3)
    return y.reshape(*lead, c // (r * r), h * r, w * r)


def space_to_depth(x, r):
    *lead, c, h, w = x.shape
    y = x.reshape(-1, c, h // r, r, w // r, r).transpose(0, 1, 3, 5, 2, 4)
    return y.reshape(*lead, c * r * r, h // r, w // r)


SHAPES = [
    (3, [5, 2, 3, 18, 4, 4], [5, 2, 3, 2, 12, 12]),
    (2, [4, 3, 2], [1, 6, 4]),
    (1, [2, 3, 2, 2], [2, 3, 2, 2]),
]


@pytest.mark.parametrize("r, small, large", SHAPES)
def test_shapes_and_placement_on_each_device(device, r, small, large):
    x = np.random.default_rng(r).normal(size=small).astype(np.float32)
    y = Subpixel(r)(QTensor(x, device=device, requires_grad=True))
    assert y.shape == large and y.device == device
    np.testing.assert_array_equal(y.to_numpy(), depth_to_space(x, r))
    back = Pixel_Unshuffle(r)(y)
    assert back.shape == small
    np.testing.assert_array_equal(back.to_numpy(), x)
    np.testing.assert_array_equal(back.to_numpy(), space_to_depth(y.to_numpy(), r))


def test_factor_two_worked_example():
    x = QTensor(np.arange(4.0).reshape(1, 4, 1, 1))
    y = Subpixel(2)(x)
    np.testing.assert_array_equal(y.to_numpy(), [[[[0, 1], [2, 3]]]])
    np.testing.assert_array_equal(Pixel_Unshuffle(2)(y).to_numpy(), x.to_numpy())


def test_other_element_types_keep_their_type():
    x = QTensor(np.arange(8, dtype=np.int32).reshape(2, 4, 1, 1))
    y = Subpixel(2)(x)
    assert y.dtype == kint32
    np.testing.assert_array_equal(y.to_numpy(), depth_to_space(x.to_numpy(), 2))


@pytest.mark.parametrize("layer, inverse, shape, name", [
    (Subpixel, Pixel_Unshuffle, [1, 4, 2, 2], "subpixel x grad [1, 4, 2, 2]"),
    (Pixel_Unshuffle, Subpixel, [1, 1, 4, 4], "pixel unshuffle x grad [1, 1, 4, 4]"),
])
def test_each_gradient_is_the_other_layer(device, layer, inverse, shape, name):
    x = QTensor(np.ones(shape, np.float32), device=device, requires_grad=True)
    y = layer(2)(x)
    (node,) = y.nodes
    assert node.tensor is x and node.name == name
    g = np.random.default_rng(2).normal(size=y.shape).astype(np.float32)
    y.backward(g)
    np.testing.assert_array_equal(x.grad.to_numpy(), inverse(2)(QTensor(g)).to_numpy())


def test_output_always_requires_grad():
    y = Subpixel(2)(QTensor(np.ones((1, 4, 1, 1))))
    assert y.requires_grad is True and y.nodes == []


REFUSALS = [
    (Subpixel, 2, [4, 1], "input shape  for pixelshuffle must >=3"),
    (Subpixel, 0, [1, 4, 1, 1], "upscale_factors for pixelshuffle must >=0"),
    (Subpixel, 2, [1, 3, 1, 1], "subpixel expects its input's 'channel' dimension to be divisible by the square "
                                "of upscale_factors"),
    (Pixel_Unshuffle, 2, [4, 4], "input shape  for pixel_unshuffle must >=3"),
    (Pixel_Unshuffle, 0, [1, 1, 4, 4], "upscale_factors for pixel_unshuffle must >=0"),
    (Pixel_Unshuffle, 2, [1, 1, 3, 4], "pixel_unshuffle expects height to be divisible by downscale_factor"),
    (Pixel_Unshuffle, 2, [1, 1, 4, 5], "pixel_unshuffle expects width to be divisible by downscale_factor"),
]


@pytest.mark.parametrize("layer, r, shape, message", REFUSALS)
def test_refusals_make_no_node(device, layer, r, shape, message):
    made = layer(r)
    x = QTensor(np.ones(shape, np.float32), device=device, requires_grad=True)
    with pytest.raises(RuntimeError) as err:
        made(x)
    assert str(err.value) == "Kelto runtimeError: " + message


def test_factor_is_fixed_at_construction():
    layer = Subpixel(2, "up")
    assert (layer.name, layer.upscale_factors) == ("up", 2)
    layer.upscale_factors = 4
    assert layer(tensor.ones([1, 4, 1, 1])).shape == [1, 1, 2, 2]
    down = Pixel_Unshuffle(downscale_factors=2, name="down")
    assert (down.name, down.downscale_factors) == ("down", 2)
    assert list(down._parameters) == [] and list(layer._parameters) == []


@pytest.mark.parametrize("layer", [Subpixel, Pixel_Unshuffle])
def test_non_integer_factor_is_refused_at_construction(layer):
    with pytest.raises(TypeError):
        layer(2.5)


@pytest.mark.parametrize("x", [np.ones((1, 4, 2, 2), np.float32), [[[[1.0]]]], None], ids=["array", "list", "None"])
@pytest.mark.parametrize("layer", [Subpixel, Pixel_Unshuffle])
def test_an_input_that_is_no_tensor_is_refused_by_name(layer, x):
    with pytest.raises(TypeError, match=r"^%s\.forward: x should be a QTensor, got %s$"
                       % (layer.__name__, type(x).__name__)):
        layer(2)(x)
