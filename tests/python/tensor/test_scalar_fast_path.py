"""A tensor with a Python or NumPy number runs the engine's tensor-with-number kernels
(or a natively filled operand): every result byte must equal what broadcasting the
number as a one-element tensor gives, for every dtype, kind of number and device."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import (
    kbool, kuint8, kint8, kint16, kint32, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128,
    get_default_dtype,
)
from zazezad.tensor import QTensor, tensor
from zazezad.tensor import _native
from zazezad.tensor._op import scalar_dtype

Tensor = _core.Tensor

ALL_DTYPES = [kbool, kuint8, kint8, kint16, kint32, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128]

_REAL_SPECIALS = [0.0, -0.0, 1.5, -2.25, 0.1, np.nan, np.inf, -np.inf, 1e-40, 3.0e38, 7.0]
# Parts whose products give NaNs of two payloads (inf * 0 and a NaN element).
_COMPLEX_SPECIALS = [complex(a, b) for a in (np.inf, -np.inf, np.nan, 0.0, -0.0, 1.0)
                     for b in (np.inf, -np.inf, np.nan, 0.0, -0.0, 1.0)]
ELEMENTS = {
    kbool: [True, False, True],
    kuint8: [0, 1, 255, 7, 128],
    kint8: [0, 1, -1, 127, -128, 7],
    kint16: [0, -1, 32767, -32768, 9],
    kint32: [0, -1, 2 ** 31 - 1, -2 ** 31, 12345],
    kint64: [0, -1, 2 ** 63 - 1, -2 ** 63, 10 ** 12],
    kfloat32: _REAL_SPECIALS,
    kfloat64: _REAL_SPECIALS + [1e300, 5e-324],
    kcomplex64: [complex(r, i) for r, i in zip(_REAL_SPECIALS, reversed(_REAL_SPECIALS))] + _COMPLEX_SPECIALS,
    kcomplex128: [complex(r, i) for r, i in zip(_REAL_SPECIALS, _REAL_SPECIALS[3:] + _REAL_SPECIALS[:3])]
    + _COMPLEX_SPECIALS,
}

NUMBERS = [
    0, 3, -7, 300, 2 ** 40, 2 ** 62 + 1,
    True, False,
    0.1, -0.0, 0.0, 2.5, -1e-45, np.nan, np.inf, 1e300, 2.0 ** 70,
    1.5 - 2j, complex(-0.0, 0.0), complex(0.0, -0.0), complex(np.nan, 1.0), 1e300j,
    np.float32(0.1), np.float64(0.1), np.int8(-3), np.uint64(7), np.bool_(True), np.complex64(1 - 1j),
    np.float16(0.3),
]

# (tensor function, native method of the one-element-operand reference)
OPERATIONS = {
    "add": (tensor.add, "add"), "sub": (tensor.sub, "sub"), "mul": (tensor.mul, "mult"),
    "div": (tensor.div, "div"), "pow": (tensor.pow, None),
    "greater": (tensor.greater, "greater"), "less_equal": (tensor.less_equal, "less_equal"),
    "equal": (tensor.equal, "equal"), "not_equal": (tensor.not_equal, "not_equal"),
}


COMPARISONS = ("greater", "less_equal", "equal", "not_equal")


def _beyond(dtype, value):
    """True for an integer number outside the values of an integer dtype."""
    if dtype in (kbool, kint64) or _native.is_floating(dtype) or not isinstance(value, (int, np.integer)):
        return False
    info = np.iinfo(_native.numpy_dtype(dtype))
    return not info.min <= value <= info.max


def broadcast_reference(name, x, value, reversed_):
    """The result of broadcasting ``value`` as a one-element tensor of the result dtype
    (int64 where a comparison's number lies beyond an integer dtype)."""
    dtype = scalar_dtype(x.dtype, value)
    if name == "div" and not _native.is_floating(dtype):
        dtype = get_default_dtype()
    if name in COMPARISONS and _beyond(dtype, value):
        dtype = kint64
    xn = _native.cast(x, dtype)
    c = Tensor(np.full([1], value, dtype=_native.numpy_dtype(dtype)), xn.device)
    shape = _native.broadcast_shape(xn.shape, [1])
    xe, ce = _native.expand(xn, shape), _native.expand(c, shape)
    left, right = (ce, xe) if reversed_ else (xe, ce)
    if name == "pow":
        if not _native.is_floating(left.dtype) and _native.is_floating(right.dtype):
            left = left.astype(right.dtype)
        p = _native.promote(left.dtype, right.dtype)
        return Tensor.element_pow(_native.cast(left, p), _native.cast(right, p))
    return getattr(left, OPERATIONS[name][1])(right)


def outcome(f):
    """(dtype, shape, bytes) of a native result, or the exception type raised."""
    try:
        native = f()
    except Exception as err:  # noqa: BLE001 - both paths must fail alike
        return type(err)
    native = native.data if isinstance(native, QTensor) else native
    values = _native.to_numpy(native)
    if values.dtype.kind in "fc":
        # A NaN's sign follows the order in which the compiler put the operands of
        # a commutative step (complex quotients of infinities): only NaN-ness is a result.
        parts = values.copy().view(values.real.dtype)
        parts[np.isnan(parts)] = np.nan
        values = parts
    return native.dtype, list(native.shape), values.tobytes()


def _cases():
    for dtype in ALL_DTYPES:
        for name in OPERATIONS:
            yield dtype, name


@pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::numpy.ComplexWarning",
                            "ignore::DeprecationWarning")
@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("reversed_", [False, True], ids=["tensor-number", "number-tensor"])
@pytest.mark.parametrize("dtype, name", list(_cases()))
def test_result_bytes_match_the_broadcast_one_element_operand(dtype, name, reversed_, device, request):
    if device:
        request.getfixturevalue("gpu")
    x = QTensor(np.array(ELEMENTS[dtype], dtype=_native.numpy_dtype(dtype)), device=device)
    fn = OPERATIONS[name][0]
    for value in NUMBERS:
        if name == "pow" and isinstance(value, (complex, np.complexfloating)) or (
                name == "pow" and dtype in (kcomplex64, kcomplex128)):
            continue  # the power's complex forms are covered by its own tests
        got = outcome(lambda: fn(value, x) if reversed_ else fn(x, value))
        want = outcome(lambda: broadcast_reference(name, x.data, value, reversed_))
        assert got == want, (name, dtype, value, reversed_)


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64, kcomplex64, kcomplex128])
@pytest.mark.parametrize("value", [0.1, -3, 2.5 - 0.5j, np.float32(0.7), complex(-0.0, 0.0), True])
@pytest.mark.parametrize("name", ["mul", "div", "rmul", "rsub"])
def test_gradient_bytes_match_the_broadcast_one_element_operand(name, value, dtype, device, request):
    if device:
        request.getfixturevalue("gpu")
    if dtype in (kfloat32, kfloat64) and isinstance(value, complex):
        dtype = _native.complex_partner(dtype)
    rng = np.random.default_rng(5)
    data = rng.standard_normal(6) + (1j * rng.standard_normal(6) if dtype >= kcomplex64 else 0)
    data[0] = -0.0
    x = QTensor(data, dtype=dtype, device=device, requires_grad=True)
    seed = QTensor(np.array([1.0, -0.0, 0.0, 2.0, -1.5, 3.25]), dtype=dtype, device=device)
    y = {"mul": lambda: x * value, "div": lambda: x / value, "rmul": lambda: value * x,
         "rsub": lambda: value - x}[name]()
    y.backward(seed)
    c = Tensor(np.full([1], value, dtype=_native.numpy_dtype(dtype)), device)
    c = _native.expand(_native.conj(c), [6])
    g = seed.data
    want = {"mul": lambda: g.mult(c), "rmul": lambda: g.mult(c), "div": lambda: g.div(c),
            "rsub": lambda: g.neg()}[name]()
    assert x.grad.to_numpy().tobytes() == _native.to_numpy(want).tobytes()


@pytest.mark.parametrize("shape", [[], [1], [2, 3]])
def test_a_zero_dimensional_tensor_with_a_number_keeps_its_shape_rule(shape):
    x = QTensor(np.full(shape, 2.0, dtype=np.float32))
    assert (x * 3.0).shape == (shape or [1])
    assert (1.0 - x).shape == (shape or [1])


def test_an_export_still_records_the_number_as_a_one_element_constant(export_module):
    x = QTensor([1.0, 2.0])
    y = x * 3.0
    constant = y.link_nodes[1].tensor
    assert constant.shape == [1]
    assert constant.oplinkinfo.fields[1] == "Constant"
    assert y.to_numpy().tolist() == [3.0, 6.0]


@pytest.mark.parametrize("a", ALL_DTYPES)
def test_promote_reads_the_table_the_engine_adds_with(a):
    for b in ALL_DTYPES:
        assert _native.promote(a, b) == Tensor.zeros([1], 0, a).add(Tensor.zeros([1], 0, b)).dtype


@pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::numpy.ComplexWarning")
@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype", ALL_DTYPES)
def test_full_is_made_on_the_device_with_numpys_element(dtype, device, request):
    if device:
        request.getfixturevalue("gpu")
    for value in [0, 1, True, -0.0, 0.1, 2 ** 40, -5, 1e300, 1.5 + 2j, np.float32(0.1), np.int16(-2), np.nan]:
        native = _native.full([2, 3], value, dtype, device)
        assert (native.dtype, native.device, list(native.shape)) == (dtype, device, [2, 3])
        want = np.full([2, 3], value, dtype=_native.numpy_dtype(dtype))
        assert _native.to_numpy(native).tobytes() == want.tobytes(), (dtype, value)


def test_a_float_beyond_float32_warns_as_numpy_does():
    with pytest.warns(RuntimeWarning):
        y = QTensor([1.0]) + 1e300
    assert y.to_numpy().tolist() == [np.inf]


@pytest.mark.parametrize("value", [2 ** 64, -2 ** 70])
def test_an_int_beyond_64_bits_is_refused_naming_it(value):
    x = QTensor(np.arange(3, dtype=np.int64))
    with pytest.raises(OverflowError):  # no element of the engine's types holds it
        broadcast_reference("add", x.data, value, False)
    with pytest.raises(ValueError, match="scalar operand %d is out of the range of a int64 tensor" % value):
        x + value
