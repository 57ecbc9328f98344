"""Bool and integer tensors in the floating functions, the bounds and the comparisons with
numbers, element by element against the functions taken in double precision (one float32
ulp) and exact integer arithmetic, on the host and a GPU."""
import math

import numpy as np
import pytest

from zazezad.dtype import kbool, kuint8, kint8, kint16, kint32, kint64
from zazezad.nn.activation import Sigmoid, Tanh
from zazezad.tensor import QTensor, tensor as T

DTYPES = {kbool: np.bool_, kuint8: np.uint8, kint8: np.int8, kint16: np.int16, kint32: np.int32, kint64: np.int64}
INTEGERS = [kuint8, kint8, kint16, kint32, kint64]


def _values(dtype):
    """The dtype's ends and a few small values of both signs."""
    if dtype == kbool:
        return np.array([False, True])
    info = np.iinfo(DTYPES[dtype])
    small = [v for v in (-9, -1, 0, 1, 9, 37) if info.min <= v <= info.max]
    return np.array([info.min, *small, info.max], DTYPES[dtype])


def _dtypes(codes):
    return pytest.mark.parametrize("dtype", codes, ids=lambda code: np.dtype(DTYPES[code]).name)


def _devices():
    return pytest.mark.parametrize("device", [0, 1000])


def _tensor(values, device, request):
    if device:
        request.getfixturevalue("gpu")
    return QTensor(values, device=device)


def _sigmoid(x):
    return 1.0 / (1.0 + math.exp(-x)) if x > -700 else 0.0


def _in_double(f):
    def at(x):
        with np.errstate(all="ignore"):
            return float(f(np.float64(x)))
    return at


# The floating functions: each value converted to float32, the function taken in double
# and rounded to float32.
FLOATING = {name: _in_double(getattr(np, name)) for name in (
    "cos", "sin", "tan", "exp", "log", "sqrt", "sinh", "cosh", "tanh")}
FLOATING.update(atan=_in_double(np.arctan), asin=_in_double(np.arcsin), acos=_in_double(np.arccos),
                reciprocal=_in_double(lambda x: 1.0 / x), sigmoid=_sigmoid)


def _assert_within_one_ulp(got, want):
    with np.errstate(over="ignore"):
        want = np.asarray(want, np.float32)
    assert got.dtype == np.float32 and got.shape == want.shape
    both_nan = np.isnan(got) & np.isnan(want)
    close = got == want
    finite = np.isfinite(got) & np.isfinite(want)
    close[finite] |= np.abs(got[finite] - want[finite]) <= np.spacing(np.abs(want[finite]))
    assert np.all(both_nan | close), (got, want)


@_devices()
@_dtypes(sorted(DTYPES))
@pytest.mark.parametrize("name", sorted(FLOATING))
def test_floating_functions_of_integers_are_taken_of_the_values(name, dtype, device, request):
    values = _values(dtype)
    got = getattr(T, name)(_tensor(values, device, request)).to_numpy()
    want = [FLOATING[name](float(np.float32(v))) for v in values]
    _assert_within_one_ulp(got, want)


def test_sigmoid_of_the_example():
    got = T.sigmoid(QTensor(np.array([1, 9], np.uint8))).to_numpy()
    _assert_within_one_ulp(got, [_sigmoid(1.0), _sigmoid(9.0)])


# The activation layers keep the integer dtype: the double result truncated.
@_devices()
@_dtypes(INTEGERS)
@pytest.mark.parametrize("layer,f", [(Sigmoid, _sigmoid), (Tanh, math.tanh)], ids=["Sigmoid", "Tanh"])
def test_integer_activation_layers_truncate_the_value(layer, f, dtype, device, request):
    values = _values(dtype)
    got = layer()(_tensor(values, device, request)).to_numpy()
    assert got.dtype == values.dtype
    assert got.tolist() == [math.trunc(f(float(v))) for v in values]


# ---- bounds and comparisons with numbers

def _dtype_range(dtype):
    if dtype == kbool:
        return 0, 1
    info = np.iinfo(DTYPES[dtype])
    return int(info.min), int(info.max)


def _exact(number):
    """A NumPy integer as a Python int: NumPy compares an unsigned 64-bit one with an
    int in float64."""
    return int(number) if isinstance(number, np.integer) else number


def _clipped(values, dtype, low, high):
    """The exact clip, limited to the dtype's range and truncated into it; a NaN bound
    limits nothing."""
    lowest, highest = _dtype_range(dtype)
    low, high = _exact(low), _exact(high)
    out = []
    for v in values.tolist():
        if low is not None and v < low:
            v = low
        if high is not None and v > high:
            v = high
        out.append(math.trunc(min(max(v, lowest), highest)))
    return np.array(out).astype(DTYPES[dtype])


BOUNDS = [(-3, 40), (-300, 300), (None, -1000), (1000, None), (-2 ** 70, 2 ** 70), (-3.5, 1e10),
          (-math.inf, math.inf), (None, -0.5), (2 ** 31, None), (None, 2 ** 63), (2 ** 63, None),
          (np.int8(-3), np.uint64(2 ** 63)), (np.uint64(2 ** 64 - 1), None), (math.nan, None), (None, math.nan),
          (np.float32(math.nan), 5)]

CLIPS = {
    "clip": lambda t, low, high: T.clip(t, low, high),
    "clamp": lambda t, low, high: T.clamp(t, min=low, max=high),
}


@_devices()
@pytest.mark.parametrize("bounds", BOUNDS, ids=str)
@_dtypes(sorted(DTYPES))
@pytest.mark.parametrize("name", sorted(CLIPS))
def test_bounds_beyond_the_dtype_limit_like_its_ends(name, dtype, bounds, device, request):
    values = _values(dtype)
    got = CLIPS[name](_tensor(values, device, request), *bounds).to_numpy()
    assert got.dtype == values.dtype
    assert got.tolist() == _clipped(values, dtype, *bounds).tolist()


def test_clip_of_the_example():
    got = T.clip(QTensor(np.array([5, 50, 0], np.uint8)), -3, 40).to_numpy()
    assert got.tolist() == [5, 40, 0] and got.dtype == np.uint8


EXTREMES = {
    "maximum": (T.maximum, lambda n: (n, None)),
    "maximum reversed": (lambda t, n: T.maximum(n, t), lambda n: (n, None)),
    "minimum": (T.minimum, lambda n: (None, n)),
    "minimum reversed": (lambda t, n: T.minimum(n, t), lambda n: (None, n)),
}


@_devices()
@pytest.mark.parametrize("number", [-3, -129, 256, 70000, -2 ** 40, 2 ** 40, 2 ** 63 - 1, -2 ** 63, 5, 2 ** 63,
                                    2 ** 64 - 1, np.uint64(2 ** 63), np.uint64(2 ** 64 - 1)], ids=repr)
@_dtypes(INTEGERS)
@pytest.mark.parametrize("name", sorted(EXTREMES))
def test_extremes_with_a_number_beyond_the_dtype(name, dtype, number, device, request):
    values = _values(dtype)
    fn, bounds = EXTREMES[name]
    got = fn(_tensor(values, device, request), number).to_numpy()
    assert got.dtype == values.dtype
    assert got.tolist() == _clipped(values, dtype, *bounds(number)).tolist()


COMPARISONS = {
    "less": (T.less, lambda v, n: v < n), "less_equal": (T.less_equal, lambda v, n: v <= n),
    "greater": (T.greater, lambda v, n: v > n), "greater_equal": (T.greater_equal, lambda v, n: v >= n),
    "equal": (T.equal, lambda v, n: v == n), "not_equal": (T.not_equal, lambda v, n: v != n),
    "<": (lambda t, n: t < n, lambda v, n: v < n), ">=": (lambda t, n: t >= n, lambda v, n: v >= n),
    "==": (lambda t, n: t == n, lambda v, n: v == n),
    "number < tensor": (lambda t, n: T.less(n, t), lambda v, n: n < v),
    "number >= tensor": (lambda t, n: T.greater_equal(n, t), lambda v, n: n >= v),
    "number == tensor": (lambda t, n: T.equal(n, t), lambda v, n: n == v),
}


@_devices()
@pytest.mark.parametrize("number", [-3, 0, 1, -129, 253, 256, -32769, 2 ** 31, -2 ** 40, np.int64(-3),
                                    2 ** 63 - 1, -2 ** 63, 2 ** 63, 2 ** 64 - 1, np.uint64(2 ** 63),
                                    np.uint64(2 ** 64 - 1)], ids=repr)
@_dtypes(sorted(DTYPES))
@pytest.mark.parametrize("name", sorted(COMPARISONS))
def test_comparisons_with_a_number_are_exact(name, dtype, number, device, request):
    values = _values(dtype)
    fn, exact = COMPARISONS[name]
    got = fn(_tensor(values, device, request), number).to_numpy()
    assert got.dtype == np.bool_
    assert got.tolist() == [exact(int(v), int(number)) for v in values]
