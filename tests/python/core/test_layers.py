"""The native layers from Python: the layer factories of _core.kelto, the
_forward/_backward round trip of each layer on a small batch (values against
NumPy where cheap, every gradient against central differences of the forward
pass), and Python subclasses of Layer reached through native dispatch."""
import ctypes

import numpy as np
import pytest

from zazezad import _core

kelto = _core.kelto
Tensor = _core.Tensor
RNG = np.random.default_rng(7)


def t(a):
    return Tensor(np.ascontiguousarray(a))


def arr(tensor):
    return np.array(np.asarray(tensor))


def directional_check(forward, operands, index, grad, upstream, h=1e-6, tol=1e-6):
    """<upstream, d forward / d operand[index] . v> against <grad, v> for a random direction v."""
    v = RNG.normal(size=operands[index].shape)

    def at(step):
        shifted = list(operands)
        shifted[index] = operands[index] + step * v
        return arr(forward(*shifted))

    numeric = np.sum(upstream * (at(h) - at(-h))) / (2 * h)
    np.testing.assert_allclose(np.sum(grad * v), numeric, rtol=tol, atol=tol)


def correlate2d(x, w, b):
    """Valid cross-correlation of [N, C, H, W] with [F, C, kh, kw]."""
    n, _, hh, ww = x.shape
    f, _, kh, kw = w.shape
    out = np.zeros((n, f, hh - kh + 1, ww - kw + 1))
    for i in range(out.shape[2]):
        for j in range(out.shape[3]):
            out[:, :, i, j] = np.einsum("nchw,fchw->nf", x[:, :, i : i + kh, j : j + kw], w)
    return out + b[None, :, None, None]


# ---- layers with weight and bias: forward(w, b, x), backward(w, b, x, grad, node)

PARAM_CASES = [
    # (id, factory, x shape, w shape, b shape, NumPy forward or None)
    ("linear", lambda: kelto._Linear(3), (2, 4), (4, 3), (3,), lambda x, w, b: x @ w + b),
    ("conv2d", lambda: kelto._Conv2D(2, [2, 2], padding="valid"), (2, 2, 3, 3), (2, 2, 2, 2), (2,), correlate2d),
    (
        "conv1d",
        lambda: kelto._Conv1D(2, [2], padding="valid"),
        (2, 2, 5),
        (2, 2, 2, 1),
        (2,),
        lambda x, w, b: correlate2d(x[..., None], w, b)[..., 0],
    ),
    ("convT2d", lambda: kelto._ConvT2D(2, [2, 2], padding="valid"), (1, 2, 3, 3), (2, 2, 2, 2), (2,), None),
]


@pytest.mark.parametrize("make, xs, ws, bs, reference", [c[1:] for c in PARAM_CASES], ids=[c[0] for c in PARAM_CASES])
def test_weight_layer_round_trip(make, xs, ws, bs, reference):
    layer = make()
    x, w, b = RNG.normal(size=xs), RNG.normal(size=ws), RNG.normal(size=bs)
    y = arr(layer._forward(t(w), t(b), t(x)))
    if reference is not None:
        np.testing.assert_allclose(y, reference(x, w, b), rtol=1e-10, atol=1e-12)
    g = RNG.normal(size=y.shape)
    operands = [x, w, b]

    def forward(x_, w_, b_):
        return make()._forward(t(w_), t(b_), t(x_))

    for node in (0, 1, 2):
        grad = arr(layer._backward(t(w), t(b), t(x), t(g), node))
        assert grad.shape == operands[node].shape
        directional_check(forward, operands, node, grad, g)


def test_linear_without_bias_takes_none_for_b():
    layer = kelto._Linear(2, use_bias=False)
    x, w = RNG.normal(size=(3, 4)), RNG.normal(size=(4, 2))
    np.testing.assert_allclose(arr(layer._forward(t(w), None, t(x))), x @ w, rtol=1e-12)


def test_conv1d_values_form_pads_the_length_axis_only():
    layer = kelto._Conv1D(2, [2], padding=[1])
    y = layer._forward(t(RNG.normal(size=(2, 2, 2, 1))), t(np.zeros(2)), t(RNG.normal(size=(1, 2, 5))))
    assert y.shape == [1, 2, 6]


# ---- activations: forward(x), backward(grad, y, x)

def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


ACTIVATIONS = [
    ("relu", lambda: kelto._Activation("relu"), lambda x: np.maximum(x, 0)),
    ("sigmoid", lambda: kelto._Activation("sigmoid"), lambda x: 1 / (1 + np.exp(-x))),
    ("tanh", lambda: kelto._Activation("tanh"), np.tanh),
    # The slope reaches the layer as a single-precision value.
    ("leaky_relu", lambda: kelto._Activation("leaky_relu", [0.1]), lambda x: np.where(x > 0, x, float(np.float32(0.1)) * x)),
    ("softmax", lambda: kelto._Softmax(), softmax),
]


@pytest.mark.parametrize("make, reference", [c[1:] for c in ACTIVATIONS], ids=[c[0] for c in ACTIVATIONS])
def test_activation_round_trip(make, reference):
    layer = make()
    x = RNG.normal(size=(3, 4))
    y = layer._forward(t(x))
    np.testing.assert_allclose(arr(y), reference(x), rtol=1e-12, atol=1e-14)
    g = RNG.normal(size=x.shape)
    grad = arr(layer._backward(t(g), y, t(x)))
    directional_check(lambda x_: make()._forward(t(x_)), [x], 0, grad, g)


def test_unknown_activation_is_refused():
    with pytest.raises(RuntimeError, match="Activation only support "):
        kelto._Activation("swish")


# ---- pixel shuffle and unshuffle: forward(x), backward(grad)

def pixel_shuffle(x, r):
    n, c, h, w = x.shape
    return x.reshape(n, c // (r * r), r, r, h, w).transpose(0, 1, 4, 2, 5, 3).reshape(n, c // (r * r), h * r, w * r)


def test_pixel_shuffle_round_trip():
    shuffle, unshuffle = kelto._PixelShuffle(2), kelto._PixelUnshuffle(2)
    x = RNG.normal(size=(1, 8, 3, 5))
    y = arr(shuffle._forward(t(x)))
    np.testing.assert_array_equal(y, pixel_shuffle(x, 2))
    np.testing.assert_array_equal(arr(unshuffle._forward(t(y))), x)
    # Both are permutations, so each one's gradient is the other's forward.
    np.testing.assert_array_equal(arr(shuffle._backward(t(y))), x)
    np.testing.assert_array_equal(arr(unshuffle._backward(t(x))), y)


# ---- embedding: forward(w, None, indices), backward(w, None, indices, grad, 0)

def test_embedding_round_trip():
    layer = kelto._Embedding(10, 2)
    w = RNG.normal(size=(10, 2)).astype(np.float32)
    idx = np.array([[1, 1, 3]], dtype=np.int64)
    np.testing.assert_array_equal(arr(layer._forward(t(w), None, t(idx))), w[idx])
    g = RNG.normal(size=(1, 3, 2)).astype(np.float32)
    expected = np.zeros_like(w)
    np.add.at(expected, idx.ravel(), g.reshape(-1, 2))
    np.testing.assert_allclose(arr(layer._backward(t(w), None, t(idx), t(g), 0)), expected, rtol=1e-6)
    with pytest.raises(RuntimeError):
        layer._forward(t(w), None, t(np.array([10], dtype=np.int64)))


# ---- normalisation

def test_batch_normalization_round_trip():
    x = RNG.normal(size=(3, 2, 2, 2))
    w, b = np.array([1.5, -0.5]), np.array([0.1, 0.2])

    def forward(x_, w_, b_):
        layer = kelto._BatchNormalization(True)
        return layer._forward(t(w_), t(b_), t(x_), True, t(np.zeros(2)), t(np.ones(2)))

    layer = kelto._BatchNormalization(True)
    y = arr(layer._forward(t(w), t(b), t(x), True, t(np.zeros(2)), t(np.ones(2))))
    axes = (0, 2, 3)
    mean, var = x.mean(axis=axes, keepdims=True), x.var(axis=axes, keepdims=True)
    expected = (x - mean) / np.sqrt(var + 1e-5) * w[None, :, None, None] + b[None, :, None, None]
    np.testing.assert_allclose(y, expected, rtol=1e-6, atol=1e-6)
    g = RNG.normal(size=x.shape)
    opa, saved_var = layer._get_saved_opa(), layer._get_saved_var()
    for node in (0, 1):
        grad = arr(layer._backward(t(w), t(b), t(x), t(g), opa, saved_var, node))
        directional_check(forward, [x, w, b], node, grad, g, tol=1e-5)


def test_layer_normalization_round_trip():
    x = RNG.normal(size=(2, 2, 3))
    w, b = np.array([1.2, 0.7, -0.4]), np.array([0.1, 0.0, 0.3])

    def forward(x_, w_, b_):
        return kelto._LayerNormalization(True)._forward(t(w_), t(b_), t(x_), True)

    layer = kelto._LayerNormalization(True)
    y = arr(forward(x, w, b))
    mean, var = x.mean(axis=-1, keepdims=True), x.var(axis=-1, keepdims=True)
    np.testing.assert_allclose(y, (x - mean) / np.sqrt(var + 1e-5) * w + b, rtol=1e-6, atol=1e-6)
    layer._forward(t(w), t(b), t(x), True)
    g = RNG.normal(size=x.shape)
    for node in (0, 1, 2):
        grad = arr(layer._backward(t(w), t(b), t(x), t(g), node))
        directional_check(forward, [x, w, b], node, grad, g, tol=1e-5)


def test_group_normalization_refuses_a_parent_without_output():
    with pytest.raises(RuntimeError):
        kelto.GroupNormalization(kelto._Linear(2), 1)
    with pytest.raises(TypeError):
        kelto.GroupNormalization(None, 1)


# ---- pooling: forward(x), backward(grad) and backward(grad, cache)

POOLS = [
    ("max", kelto._MaxPool2D, lambda x: x.reshape(2, 1, 2, 2, 2, 2).max(axis=(3, 5))),
    ("avg", kelto._AvgPool2D, lambda x: x.reshape(2, 1, 2, 2, 2, 2).mean(axis=(3, 5))),
]


@pytest.mark.parametrize("make, reference", [c[1:] for c in POOLS], ids=[c[0] for c in POOLS])
def test_pool_2d_round_trip(make, reference):
    layer = make()
    x = RNG.normal(size=(2, 1, 4, 4))
    y = arr(layer._forward(t(x)))
    np.testing.assert_allclose(y, reference(x), rtol=1e-12)
    cache = layer._get_fwd_cache()
    assert all(c is None or isinstance(c, Tensor) for c in cache)
    g = RNG.normal(size=y.shape)
    grad = arr(layer._backward(t(g), [c for c in cache if c is not None]))
    directional_check(lambda x_: make()._forward(t(x_)), [x], 0, grad, g)
    np.testing.assert_allclose(arr(layer._backward(t(g))), grad)


POOLS_1D = [
    ("max", kelto._MaxPool1D, lambda x: x.reshape(2, 3, 4, 2).max(axis=3)),
    ("avg", kelto._AvgPool1D, lambda x: x.reshape(2, 3, 4, 2).mean(axis=3)),
]


@pytest.mark.parametrize("make, reference", [c[1:] for c in POOLS_1D], ids=[c[0] for c in POOLS_1D])
def test_pool_1d_round_trip(make, reference):
    layer = make()
    x = RNG.normal(size=(2, 3, 8))
    y = arr(layer._forward(t(x)))
    np.testing.assert_allclose(y, reference(x), rtol=1e-12)
    cache = layer._get_fwd_cache()
    g = RNG.normal(size=y.shape)
    grad = arr(layer._backward(t(g), [c for c in cache if c is not None]))
    assert grad.shape == x.shape
    directional_check(lambda x_: make()._forward(t(x_)), [x], 0, grad, g)


@pytest.mark.parametrize(
    "make, values",
    [(kelto._MaxPool2D, [0, 0]), (kelto._AvgPool2D, [0, 0]), (kelto._MaxPool1D, [0]), (kelto._AvgPool1D, [0])],
    ids=["max2d", "avg2d", "max1d", "avg1d"],
)
def test_pool_factories_need_no_argument(make, values):
    assert isinstance(make(), _core.Layer)
    assert isinstance(make(padding=values), _core.Layer)


# ---- factory argument checks

@pytest.mark.parametrize(
    "call, message, func",
    [
        (lambda: kelto._Conv2D(1, [3]), "kernel_size for Conv2d should contain two elements.", "_Conv2D"),
        (lambda: kelto._Conv2D(1, [3], strides=[1]), "kernel_size for Conv2d should contain two elements.", "_Conv2D"),
        (lambda: kelto._Conv2D(1, [3, 3], strides=[1]), "strides for Conv2d should contain two elements.", "_Conv2D"),
        (
            lambda: kelto._Conv2D(1, [3, 3], dilation_rate=[1]),
            "dilation_rate for Conv2d should contain two elements.",
            "_Conv2D",
        ),
        (lambda: kelto._Conv2D(1, [3, 3], padding=[1]), "padding for Conv2d should contain two elements.", "_Conv2D"),
        (lambda: kelto._Conv1D(1, [3, 3]), "kernel_size for Conv1d should be a single integer.", "_Conv1D"),
        (lambda: kelto._Conv1D(1, [3, 3], padding=[0]), "kernel_size for Conv1d should be integer.", "_Conv1D"),
        (lambda: kelto._Conv1D(1, [3], strides=[1, 1]), "strides for Conv1d should be integer.", "_Conv1D"),
        (lambda: kelto._Conv1D(1, [3], dilation_rate=[1, 1]), "dilation_rate for Conv1d should be integer.", "_Conv1D"),
        (lambda: kelto._Conv1D(1, [3], padding=[1, 1]), "padding for Conv1d should be integer.", "_Conv1D"),
    ],
)
def test_conv_factory_checks(call, message, func):
    with pytest.raises(RuntimeError) as info:
        call()
    text = str(info.value)
    assert text.startswith("Kelto runtimeError: " + message + " ( FILE: src/apis/kelto. LINE: ")
    assert text.endswith(f". FUNC: {func}\n)")


def test_factory_layers_are_layers_with_their_names():
    layer = kelto._Linear(10, name="dense_a")
    assert isinstance(layer, _core.Layer)
    assert (layer.name, layer.trainable, layer.mem_level) == ("dense_a", True, 0)
    layer.trainable = False
    layer.mem_level = 2
    assert (layer.trainable, layer.mem_level) == (False, 2)


# ---- Layer copies and Python subclasses


def gil_held():
    return ctypes.pythonapi.PyGILState_Check() == 1


class Doubler(_core.Layer):
    """Overrides forward and backward; records what native dispatch passed."""

    def __init__(self, other):
        super().__init__(other)
        self.calls = []

    def forward(self, *args):
        self.calls.append(("forward", len(args), gil_held()))
        if not args:
            return None
        # A new tensor that only the returned object references.
        return Tensor(arr(args[-1]) * 2)

    def backward(self, *args):
        self.calls.append(("backward", args, gil_held()))
        if not args:
            return None
        grad = args[3] if len(args) == 5 else args[0]
        return Tensor(arr(grad) * 2)


def test_copy_of_a_factory_layer_keeps_the_base_fields_and_computes_nothing():
    source = kelto._Linear(3, name="src")
    source.mem_level = 1
    copy = _core.Layer(source)
    assert (copy.name, copy.trainable, copy.mem_level) == ("src", True, 1)
    x = t(np.ones((2, 4)))
    assert copy._forward(x) is None
    assert copy._forward(t(np.ones((4, 3))), None, x) is None
    assert copy._backward(x) is None
    copy.backward()
    with pytest.raises(RuntimeError, match="this layer does not impl backward with input"):
        copy.backward(x)


def test_python_overrides_are_called_through_native_dispatch_with_the_gil():
    layer = Doubler(kelto._Linear(3))
    x = np.arange(6.0).reshape(2, 3)
    y = layer._forward(t(x))
    # The tensor the override made is still alive and is what came back.
    np.testing.assert_array_equal(arr(y), 2 * x)
    np.testing.assert_array_equal(arr(layer._forward(None, None, t(x))), 2 * x)
    np.testing.assert_array_equal(arr(layer._backward(t(x))), 2 * x)
    np.testing.assert_array_equal(arr(layer._backward(t(x), t(x), t(x))), 2 * x)
    np.testing.assert_array_equal(arr(layer._backward(None, None, t(x), t(x), 1)), 2 * x)
    layer.forward()
    layer.backward()
    layer.backward(t(x))
    assert [c[0] for c in layer.calls] == ["forward"] * 2 + ["backward"] * 3 + ["forward", "backward", "backward"]
    assert all(c[2] for c in layer.calls)
    # node reaches Python as an int, a missing bias as None.
    assert layer.calls[4][1][4] == 1 and layer.calls[4][1][0] is None


def test_override_results_survive_dropping_every_python_reference():
    layer = Doubler(kelto._Linear(3))
    results = [layer._forward(t(np.full((2, 2), float(k)))) for k in range(20)]
    for k, r in enumerate(results):
        np.testing.assert_array_equal(arr(r), np.full((2, 2), 2.0 * k))


def test_override_returning_its_argument_gives_back_that_object():
    class Identity(_core.Layer):
        def forward(self, x):
            return x

    x = t(np.ones(3))
    assert Identity(kelto._Linear(1))._forward(x) is x


def test_override_without_forward_returns_none_and_backward_with_tensor_fails():
    class OnlyName(_core.Layer):
        pass

    layer = OnlyName(kelto._Linear(1))
    assert layer._forward(t(np.ones(2))) is None
    layer.backward()
    with pytest.raises(RuntimeError, match="this layer does not impl backward with input"):
        layer.backward(t(np.ones(2)))


def test_override_errors_reach_the_caller():
    class Broken(_core.Layer):
        def forward(self, x):
            raise KeyError("from python")

        def backward(self, g):
            return 3

    layer = Broken(kelto._Linear(1))
    with pytest.raises(KeyError, match="from python"):
        layer._forward(t(np.ones(2)))
    with pytest.raises(RuntimeError, match=r"Unable to cast Python instance of type <class 'int'> to C\+\+ type 'Tensor'"):
        layer._backward(t(np.ones(2)))


def test_tensor_arguments_refuse_none_where_no_layer_takes_it():
    layer = kelto._Activation("relu")
    with pytest.raises(TypeError):
        layer._forward(None)
    with pytest.raises(TypeError):
        layer._backward(None, None, None)
