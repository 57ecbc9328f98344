"""where and masked_fill read broadcast operands in place: every result and gradient
byte must equal what materialising the broadcast (expand, then the equal-shape
native where) gives, for every dtype, shape triple and device."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import (
    kbool, kuint8, kint8, kint16, kint32, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128,
)
from zazezad.tensor import QTensor, tensor
from zazezad.tensor import _native
from zazezad.tensor._native import expand, reduce_to, zeros_of

kelto = _core.kelto
Tensor = _core.Tensor

ALL_DTYPES = [kbool, kuint8, kint8, kint16, kint32, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128]
GRAD_DTYPES = [kfloat32, kfloat64, kcomplex64, kcomplex128]

# (condition, x, y): rows over matrices, repeats on every side, rank-0 operands,
# equal shapes, and a condition wider than both branches.
SHAPE_TRIPLES = [
    ([2, 3], [3], [2, 1]),
    ([4, 1, 5], [1, 3, 1], [5]),
    ([], [2, 2], []),
    ([3, 4], [3, 4], [3, 4]),
    ([1], [2, 3], [2, 1]),
    ([2, 1, 4], [2, 3, 4], [1]),
    ([6, 5], [], [1, 5]),
    ([], [], []),
]


def _values(dtype, shape, seed):
    """Elements with signed zeros, infinities and NaNs of two payloads where the dtype has them."""
    rng = np.random.default_rng(seed)
    n = int(np.prod(shape)) if shape else 1
    if dtype == kbool:
        return rng.integers(0, 2, n).astype(bool).reshape(shape)
    if dtype in (kfloat32, kfloat64, kcomplex64, kcomplex128):
        np_dtype = _native.numpy_dtype(dtype)
        specials = np.array([-0.0, np.inf, -np.inf, np.nan, 1.5, -2.25], dtype=np.float64)
        base = rng.standard_normal(n)
        base[: min(n, len(specials))] = specials[: min(n, len(specials))]
        if np.issubdtype(np_dtype, np.complexfloating):
            out = np.empty(n, np_dtype)
            out.real, out.imag = base, rng.permutation(base)
            return out.reshape(shape)
        out = base.astype(np_dtype)
        if n > 6:  # a NaN of another payload
            bits = np.uint32 if np_dtype == np.float32 else np.uint64
            out[6] = np.nan
            out.view(bits)[6] |= bits(1)
        return out.reshape(shape)
    return rng.integers(-100, 100, n).astype(_native.numpy_dtype(dtype)).reshape(shape)


def _condition(shape, seed):
    return np.random.default_rng(seed + 100).integers(0, 2, int(np.prod(shape)) if shape else 1) \
        .astype(bool).reshape(shape)


def _bytes(native):
    return native.dtype, native.shape, _native.to_numpy(native).tobytes()


def _expanded_where(c, x, y):
    shape = _native.broadcast_shape(_native.broadcast_shape(c.shape, x.shape), y.shape)
    return kelto.where(expand(c, shape), expand(x, shape), expand(y, shape))


@pytest.fixture(params=["host", "gpu"])
def device(request):
    if request.param == "host":
        return 0
    return request.getfixturevalue("gpu")


@pytest.mark.parametrize("dtype", ALL_DTYPES)
@pytest.mark.parametrize("shapes", SHAPE_TRIPLES)
def test_native_choice_matches_the_expanded_where(dtype, shapes, device):
    sc, sx, sy = shapes
    c = Tensor(_condition(sc, 1), device)
    x = Tensor(_values(dtype, sx, 2), device)
    y = Tensor(_values(dtype, sy, 3), device)
    out = kelto.broadcast_where(c, x, y)
    assert out.device == device
    assert _bytes(out) == _bytes(_expanded_where(c, x, y))


@pytest.mark.parametrize("dtype", GRAD_DTYPES)
@pytest.mark.parametrize("shapes", SHAPE_TRIPLES)
def test_where_forward_and_gradients_match_the_expanded_path(dtype, shapes, device):
    sc, sx, sy = shapes
    cond = QTensor(_condition(sc, 4), device=device)
    x = QTensor(_values(dtype, sx, 5), requires_grad=True, device=device)
    y = QTensor(_values(dtype, sy, 6), requires_grad=True, device=device)
    out = tensor.where(cond, x, y)
    c = _native.cast(cond.data, kbool)
    assert _bytes(out.data) == _bytes(_expanded_where(c, x.data, y.data))

    g = Tensor(_values(dtype, out.shape, 7), device)
    out.backward(QTensor(g))
    full = expand(c, out.shape)
    assert _bytes(x.grad.data) == _bytes(reduce_to(kelto.where(full, g, zeros_of(g)), sx))
    assert _bytes(y.grad.data) == _bytes(reduce_to(kelto.where(full, zeros_of(g), g), sy))


@pytest.mark.parametrize("cond_dtype", [kfloat32, kint32, kcomplex64])
def test_where_reads_a_non_bool_condition_as_its_bool_cast(cond_dtype, device):
    values = {kfloat32: [0.0, -0.0, np.nan, 2.0], kint32: [0, 3, -1, 0],
              kcomplex64: [0j, 1j, -0.0 + 0j, 1 + 0j]}[cond_dtype]
    cond = Tensor(np.array(values, dtype=_native.numpy_dtype(cond_dtype)).reshape(4, 1), device)
    x = Tensor(_values(kfloat64, [3], 8), device)
    y = Tensor(_values(kfloat64, [4, 3], 9), device)
    out = tensor.where(QTensor(cond), QTensor(x), QTensor(y))
    assert _bytes(out.data) == _bytes(_expanded_where(_native.cast(cond, kbool), x, y))
    assert _bytes(kelto.broadcast_where(cond, x, y)) == _bytes(out.data)


# (tensor shape, mask shape): masks that broadcast onto the tensor.
FILL_SHAPES = [([2, 3], [3]), ([4, 1, 5], [1, 1, 5]), ([3, 4], [3, 4]), ([2, 2], []), ([], [])]


@pytest.mark.parametrize("dtype", ALL_DTYPES)
@pytest.mark.parametrize("shapes", FILL_SHAPES)
def test_masked_fill_matches_a_full_size_fill(dtype, shapes, device):
    st, sm = shapes
    value = {kbool: True, kuint8: 200, kint8: -5, kint16: 300, kint32: -70000, kint64: 2 ** 40 + 1,
             kfloat32: 0.1, kfloat64: -np.inf, kcomplex64: 1.5 - 2j, kcomplex128: complex(np.nan, 1.0)}[dtype]
    t = QTensor(_values(dtype, st, 10), device=device)
    mask = QTensor(_condition(sm, 11), device=device)
    out = tensor.masked_fill(t, mask, value)
    full = expand(mask.data, st)
    expected = kelto.where(full, _native.full(st, value, dtype, device), t.data)
    assert _bytes(out.data) == _bytes(expected)


@pytest.mark.parametrize("dtype", GRAD_DTYPES)
@pytest.mark.parametrize("shapes", FILL_SHAPES)
def test_masked_fill_gradient_matches_the_expanded_mask(dtype, shapes, device):
    st, sm = shapes
    t = QTensor(_values(dtype, st, 12), requires_grad=True, device=device)
    mask = QTensor(_condition(sm, 13), device=device)
    out = tensor.masked_fill(t, mask, 2.0)
    g = Tensor(_values(dtype, st, 14), device)
    out.backward(QTensor(g))
    assert _bytes(t.grad.data) == _bytes(kelto.where(expand(mask.data, st), zeros_of(g), g))


@pytest.mark.parametrize("value", [np.arange(6.0).reshape(2, 3), np.arange(3.0), np.array(1.5), [2.5]])
def test_masked_fill_with_an_array_value_fills_elementwise_as_before(value):
    t = QTensor(np.zeros((2, 3), np.float32))
    mask = QTensor(np.array([True, False, True]))
    expected = np.where(mask.to_numpy(), np.broadcast_to(np.asarray(value, np.float32), (2, 3)), 0)
    np.testing.assert_array_equal(tensor.masked_fill(t, mask, value).to_numpy(), expected)


def test_masked_fill_refuses_a_mask_wider_than_the_tensor_as_before():
    t = QTensor(np.zeros(3, np.float32))
    mask = QTensor(np.ones((2, 3), bool))
    with pytest.raises(Exception) as raised:
        tensor.masked_fill(t, mask, 1.0)
    with pytest.raises(type(raised.value)) as expanded:
        expand(mask.data, t.shape)
    assert str(raised.value) == str(expanded.value)


def _message(error):
    # The text without the engine's source location.
    return str(error).split(" ( FILE:")[0]


@pytest.mark.parametrize("placement", [
    ("cond", 0, "x", 0, "y", 1000),
    ("cond", 1000, "x", 0, "y", 0),
    ("cond", 1001, "x", 1000, "y", 1000),
    ("cond", 0, "x", 1000, "y", 1000),
])
def test_mixed_devices_are_refused_as_by_the_expanded_where(placement, gpu):
    if _core.kelto.GetGPUDeviceCount() < 2 and 1001 in placement:
        pytest.skip("needs two GPUs")
    c = Tensor(np.array([[True], [False]]), placement[1])
    x = Tensor(np.arange(3, dtype=np.float32), placement[3])
    y = Tensor(np.ones((2, 1), np.float32), placement[5])
    with pytest.raises(RuntimeError) as expanded:
        _expanded_where(c, x, y)
    with pytest.raises(RuntimeError) as direct:
        kelto.broadcast_where(c, x, y)
    with pytest.raises(RuntimeError) as package:
        tensor.where(QTensor(c), QTensor(x), QTensor(y))
    assert _message(direct.value) == _message(expanded.value) == _message(package.value)
    assert "device" in _message(direct.value)


def test_native_choice_refuses_shapes_that_do_not_broadcast():
    c = Tensor(np.ones((2, 3), bool), 0)
    with pytest.raises(RuntimeError, match="cannot broadcast!"):
        kelto.broadcast_where(c, Tensor(np.ones(3, np.float32), 0), Tensor(np.ones(4, np.float32), 0))
