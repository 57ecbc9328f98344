"""Comparisons and logical operations of operands of different shapes read the
broadcast operands in place: the package's results equal, byte for byte, those of
the same operation on the operands expanded to the common shape, and the errors
are the same."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor, tensor as T
from zazezad.tensor import _native

kelto = _core.kelto

ORDERINGS = ["greater", "greater_equal", "less", "less_equal"]
NAMES = ORDERINGS + ["equal", "not_equal", "logical_and", "logical_or", "logical_xor"]

BOOL, UINT8, INT8, INT16, INT32, INT64, FLOAT32, FLOAT64, COMPLEX64, COMPLEX128 = range(10)
DTYPE_PAIRS = [(d, d) for d in range(10)] + [
    (INT32, FLOAT32), (BOOL, INT64), (UINT8, INT8), (FLOAT64, FLOAT32), (INT16, BOOL),
    (COMPLEX64, FLOAT64), (FLOAT32, COMPLEX128), (COMPLEX128, COMPLEX64)]

# Rank changes, repeats on either side, several merged axes, a single element, and
# results above the host's serial limit (rows in parallel).
SHAPE_PAIRS = [((3, 4), (4,)), ((4,), (3, 1)), ((2, 1, 4), (3, 1)), ((1,), (2, 3)), ((2, 3), (1,)),
               ((5, 1, 3), (5, 2, 1)), ((2, 3, 4), (2, 1, 4)), ((1, 1), (3,)),
               ((300, 200), (200,)), ((200, 1), (200, 300))]

# Few distinct values, so equal pairs are common; NaN, infinities and both zeros.
_REAL_POOL = np.array([0.0, -0.0, 1.0, -1.0, 2.5, np.nan, np.inf, -np.inf])
_INT_POOL = np.array([0, 1, -1, 2, 127, -128])


def _values(dtype, shape, rng):
    np_dtype = _native.numpy_dtype(dtype)
    if dtype == BOOL:
        return rng.integers(0, 2, shape).astype(np.bool_)
    if dtype in (FLOAT32, FLOAT64):
        return rng.choice(_REAL_POOL, shape).astype(np_dtype)
    if dtype in (COMPLEX64, COMPLEX128):
        # Equal real parts with other imaginary parts tell equality from the orderings.
        values = np.empty(shape, np_dtype)
        values.real = rng.choice(_REAL_POOL[:5], shape)
        values.imag = rng.choice(_REAL_POOL, shape)
        return values
    return rng.choice(_INT_POOL, shape).astype(np_dtype)


def _devices():
    try:
        count = kelto.GetGPUDeviceCount()
    except RuntimeError:
        count = 0
    # The second GPU too: the kernels must run on the operands' own GPU.
    return [0] + [1000 + i for i in range(min(count, 2))]


def _expanded(name, a, b):
    """The operation on operands materialised at the broadcast shape."""
    shape = _native.broadcast_shape(a.shape, b.shape)
    return getattr(_native.expand(a, shape), name)(_native.expand(b, shape))


def _bytes(native):
    return np.asarray(native.CPU() if native.device != 0 else native).view(np.uint8)


def _refusal(fn):
    with pytest.raises(RuntimeError) as info:
        fn()
    return str(info.value)


@pytest.mark.parametrize("device", _devices())
@pytest.mark.parametrize("left, right", SHAPE_PAIRS)
@pytest.mark.parametrize("dtype_a, dtype_b", DTYPE_PAIRS)
def test_broadcasting_comparisons_equal_the_expanded_ones(device, left, right, dtype_a, dtype_b):
    rng = np.random.default_rng(dtype_a * 10 + dtype_b)
    qa = QTensor(_values(dtype_a, left, rng), device=device, dtype=dtype_a)
    qb = QTensor(_values(dtype_b, right, rng), device=device, dtype=dtype_b)
    a, b = qa.data, qb.data
    complex_operand = dtype_a >= COMPLEX64 or dtype_b >= COMPLEX64
    for name in NAMES:
        if complex_operand and name in ORDERINGS:
            assert _refusal(lambda: getattr(T, name)(qa, qb)) == _refusal(lambda: _expanded(name, a, b))
            continue
        want = _expanded(name, a, b)
        got = getattr(T, name)(qa, qb).data
        assert (got.shape, got.dtype, got.device) == (want.shape, BOOL, device), name
        np.testing.assert_array_equal(_bytes(got), _bytes(want), err_msg=name)


@pytest.mark.parametrize("name", NAMES)
def test_broadcasting_bindings_agree_with_numpy(name):
    a = np.array([[np.nan, 1.0, -0.0], [2.0, 0.0, np.inf]], np.float32)
    b = np.array([0.0, 1.0, np.nan], np.float64)
    numpy_op = {"greater": np.greater, "greater_equal": np.greater_equal, "less": np.less,
                "less_equal": np.less_equal, "equal": np.equal, "not_equal": np.not_equal,
                "logical_and": np.logical_and, "logical_or": np.logical_or,
                "logical_xor": np.logical_xor}[name]
    got = getattr(kelto, "broadcast_" + name)(_core.Tensor(a), _core.Tensor(b))
    np.testing.assert_array_equal(np.asarray(got), numpy_op(a, b))


def test_broadcasting_refusals(gpu):
    host = _core.Tensor(np.ones((2, 3), np.float32))
    row = _core.Tensor(np.ones(3, np.float32))
    with pytest.raises(RuntimeError, match="cannot broadcast!"):
        kelto.broadcast_equal(host, _core.Tensor(np.ones((4, 3), np.float32)))
    with pytest.raises(RuntimeError, match="Tensors in different devices"):
        kelto.broadcast_less(host, row.GPU(gpu))
    with pytest.raises(RuntimeError, match=r"^Kelto runtimeError: less\(\) does not support complex inputs\.$"):
        kelto.broadcast_less(host, _core.Tensor(np.ones(3, np.complex64)))
    # Complex operands are refused before the devices are compared, as in the equal-shape form.
    with pytest.raises(RuntimeError, match="greater_equal.. does not support complex"):
        kelto.broadcast_greater_equal(host.GPU(gpu), _core.Tensor(np.ones(3, np.complex64)))


def test_same_shape_refusals_keep_their_words():
    a = _core.Tensor(np.ones((2, 3), np.float32))
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: Tensors with different shape"):
        a.greater(_core.Tensor(np.ones(3, np.float32)))
    with pytest.raises(RuntimeError, match=r"^Kelto runtimeError: greater\(\) does not support complex inputs\.$"):
        a.greater(_core.Tensor(np.ones((2, 3), np.complex128)))


def test_mixed_device_operands_are_refused_in_either_form(gpu):
    a = _core.Tensor(np.ones((2, 3), np.float32))
    for other in (_core.Tensor(np.ones((2, 3), np.float32)), _core.Tensor(np.ones(3, np.float32))):
        with pytest.raises(RuntimeError, match="Tensors in different devices"):
            _native.binary("logical_or", a, other.GPU(gpu))


# ---- maximum, minimum and the power of two tensors read broadcast operands in place too

def _leaf(values, dtype, device, grad):
    return QTensor(values, device=device, dtype=dtype, requires_grad=grad)


@pytest.mark.parametrize("device", _devices())
@pytest.mark.parametrize("left, right", [((3, 4), (4,)), ((2, 1, 3), (4, 1)), ((1,), (2, 3)), ((300, 200), (200,))])
@pytest.mark.parametrize("name, dtype", [(name, dtype) for name in ("maximum", "minimum", "pow")
                                         for dtype in (INT32, FLOAT32, FLOAT64, COMPLEX128)
                                         if name == "pow" or dtype != COMPLEX128])
def test_broadcasting_extrema_and_power_equal_the_expanded_ones(device, left, right, name, dtype):
    rng = np.random.default_rng(dtype)
    va, vb = _values(dtype, left, rng), _values(dtype, right, rng)
    if name == "pow" and dtype == INT32:
        vb = np.abs(vb) % 4  # small exponents keep the integer powers readable
    shape = np.broadcast_shapes(left, right)
    grad = dtype >= FLOAT32
    fn = getattr(T, name)
    qa, qb = _leaf(va, dtype, device, grad), _leaf(vb, dtype, device, grad)
    ea = _leaf(np.broadcast_to(va, shape).copy(), dtype, device, grad)
    eb = _leaf(np.broadcast_to(vb, shape).copy(), dtype, device, grad)
    y, want = fn(qa, qb), fn(ea, eb)
    np.testing.assert_array_equal(_bytes(y.data), _bytes(want.data))
    if not grad:
        return
    seed = _values(dtype, shape, rng)
    y.backward(seed)
    want.backward(seed)
    for leaf, expanded in ((qa, ea), (qb, eb)):
        np.testing.assert_array_equal(_bytes(leaf.grad.data), _bytes(_native.reduce_to(expanded.grad.data, leaf.shape)))
