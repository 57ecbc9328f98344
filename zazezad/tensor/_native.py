"""Small helpers over native tensors that the tensor layer and the autograd engine share."""
import numbers

import numpy as np

from zazezad import _core
from zazezad.dtype import (
    dtype_map, kbool, kuint8, kint8, kint16, kint32, kint64,
    kfloat32, kfloat64, kcomplex64, kcomplex128, get_default_dtype, get_readable_dtype_str as readable_dtype,
)

__all__ = []

Tensor = _core.Tensor
_kelto = _core.kelto

INTEGER_DTYPES = (kbool, kuint8, kint8, kint16, kint32, kint64)
FLOAT_DTYPES = (kfloat32, kfloat64)
COMPLEX_DTYPES = (kcomplex64, kcomplex128)

# NumPy dtypes the native constructor takes as they are.
_NUMPY_CODES = {np.dtype(dtype_map[str(code)]): code for code in range(10)}


def numpy_dtype(code):
    try:
        return np.dtype(dtype_map[str(code)])
    except KeyError:
        raise ValueError("dtype must be one of the dtype codes 0 to 9, got %r" % (code,)) from None


FLOATING = frozenset(FLOAT_DTYPES + COMPLEX_DTYPES)


def is_floating(code):
    return code in FLOATING


def complex_partner(code):
    """The complex dtype of a float dtype's precision (complex dtypes map to themselves)."""
    return kcomplex128 if code in (kfloat64, kcomplex128) else kcomplex64


def real_partner(code):
    """The real dtype of a complex dtype's precision (real dtypes map to themselves)."""
    if code == kcomplex64:
        return kfloat32
    if code == kcomplex128:
        return kfloat64
    return code


def default_float(dtype=None):
    return get_default_dtype() if dtype is None else dtype


def supported_array(arr):
    """The array in a dtype the native constructor accepts (its code is returned too)."""
    dt = arr.dtype
    if dt in _NUMPY_CODES:
        return arr, _NUMPY_CODES[dt]
    if dt.kind in "OSUV" or dt.kind == "M" or dt.kind == "m":
        raise TypeError("QTensor data should be a numeric array, got numpy dtype " + str(dt))
    if dt == np.float16:
        return arr.astype(np.float32), kfloat32
    if dt == np.uint64:
        if arr.size and int(arr.max()) > np.iinfo(np.int64).max:
            raise ValueError("uint64 values above 2**63-1 do not fit a kint64 tensor")
        return arr.astype(np.int64), kint64
    if dt.kind in "ui":
        return arr.astype(np.int64), kint64
    if dt.kind == "f":  # long double
        return arr.astype(np.float64), kfloat64
    if dt.kind == "c":
        return arr.astype(np.complex128), kcomplex128
    raise TypeError("QTensor data should be a numeric array, got numpy dtype " + str(dt))


def check_device(device):
    """Refuse a device code that names no device with the engine's own device error.

    The engine's array constructor puts every code below the first GPU's on the host, so
    codes such as 3 or -1 would give a host tensor without a word; the creation functions
    of the engine check their code first, and an empty one is asked to do it here."""
    if device == 0 or (isinstance(device, numbers.Integral) and device >= 1000):
        return  # the host, or a GPU code the engine checks when it gets there
    Tensor.empty([0], device, 0)


def from_numpy(arr, dtype=None, device=0):
    """A native tensor holding a copy of the array, optionally converted by the engine."""
    check_device(device)
    arr, code = supported_array(np.asarray(arr))
    if not arr.flags.c_contiguous:
        arr = np.ascontiguousarray(arr)  # never for 0-d arrays: it would make them 1-d
    native = Tensor(arr, device)
    if dtype is not None and dtype != code:
        native = native.astype(dtype)
    return native


_FLOAT32_MAX = float(np.finfo(np.float32).max)
_SINGLE_PRECISION = (kfloat32, kcomplex64)
_INT64_RANGE = range(-2 ** 63, 2 ** 63)


def _fits_single(x):
    """True unless the finite float ``x`` overflows float32 (NumPy warns of those)."""
    return -_FLOAT32_MAX <= x <= _FLOAT32_MAX or x != x or x == np.inf or x == -np.inf


def element_value(value, dtype):
    """``value`` as a Python number that the engine's C cast turns into exactly the
    element NumPy makes of it in ``dtype`` (``np.full`` of it); NumPy converts the
    cases where the two casts could differ (or where NumPy warns)."""
    kind = value.__class__
    if kind is bool:
        return value
    if kind is int:
        if value in _INT64_RANGE:
            return value
    elif kind is float:
        if dtype >= kfloat32 and (dtype not in _SINGLE_PRECISION or _fits_single(value)):
            return value
    elif kind is complex:
        if dtype >= kcomplex64 and (dtype == kcomplex128 or (_fits_single(value.real) and _fits_single(value.imag))):
            return value
    try:
        return np.full([1], value, dtype=numpy_dtype(dtype))[0].item()
    except OverflowError:
        # An int beyond 64 bits (or beyond a float's range): no element type of the
        # engine holds or wraps it.
        raise ValueError("the scalar operand %r is out of the range of a %s tensor"
                         % (value, numpy_dtype(dtype).name)) from None


# The values of the integer dtypes (bool: 0 and 1).
_INTEGER_RANGES = {code: (0, 1) if code == kbool else
                   (int(np.iinfo(numpy_dtype(code)).min), int(np.iinfo(numpy_dtype(code)).max))
                   for code in INTEGER_DTYPES}


# The integer dtypes an integer can overflow (a bool takes any integer as its truth).
_BOUNDED = {code: limits for code, limits in _INTEGER_RANGES.items() if code != kbool}


def _out_of_bounds(value, dtype):
    return OverflowError("integer %d out of bounds for %s" % (value, readable_dtype(dtype)))


def is_integer_number(value):
    return isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_))


def checked_integer(value, dtype):
    """``value`` itself, unless it is an integer that the integer ``dtype`` cannot hold:
    then an OverflowError naming both (as NumPy refuses it) instead of a wrapped element."""
    limits = _BOUNDED.get(dtype)
    if limits is not None and is_integer_number(value) and not limits[0] <= int(value) <= limits[1]:
        raise _out_of_bounds(int(value), dtype)
    return value


def _bounded_integer_array(arr, dtype):
    """``arr`` (ints or uints) itself when the integer ``dtype`` holds every value; an
    OverflowError naming the first value outside it otherwise."""
    low, high = _BOUNDED[dtype]
    # A uint64 array compares with a Python int in float64: compare in its own type.
    outside = arr > np.uint64(high) if arr.dtype.kind == "u" else (arr < low) | (arr > high)
    if outside.any():
        raise _out_of_bounds(int(arr.reshape(-1)[np.flatnonzero(outside.reshape(-1))[0]]), dtype)
    return arr


def _as_float(x, dtype):
    try:
        return float(x)
    except OverflowError:
        raise _out_of_bounds(x, dtype) from None


def list_values(data, arr, dtype):
    """``arr`` = np.array(``data``) of a nested list of numbers, as an array a ``dtype``
    target takes: an integer ``dtype`` cannot hold is refused (naming the first); a float
    or complex target takes the value of any integer (a bool its truth). NumPy makes
    integers past int64 uint64, floats (mixed with negative ones) or objects (past 64 bits).
    A list holding items that are not numbers is a TypeError."""
    kind = arr.dtype.kind
    if kind not in "iufO" or (kind == "f" and dtype not in _BOUNDED):
        return arr
    if kind in "iu":
        if dtype in _BOUNDED:
            return _bounded_integer_array(arr, dtype)
        return arr if kind == "i" else arr.astype(np.bool_ if dtype == kbool else np.float64)
    # Floats into an integer target, or objects: the list's own items say which are integers.
    items = (np.array(data, dtype=object) if kind == "f" else arr).reshape(-1).tolist()
    if not all(isinstance(x, (int, float, np.integer, np.floating)) for x in items):
        raise TypeError("the list holds items that are not numbers")
    for x in items:
        checked_integer(x, dtype)
    if kind == "f":
        # Integers a uint64 made floats: taken exactly when they are all there is.
        if all(is_integer_number(x) for x in items):
            return np.array([int(x) for x in items], dtype=np.int64).reshape(arr.shape)
        return arr
    if dtype == kbool:
        return np.array([x != 0 for x in items]).reshape(arr.shape)
    return np.array([_as_float(x, dtype) for x in items]).reshape(arr.shape)


# The numbers the engine's fill_ reads by their kind, refusing an integer the dtype
# cannot hold (or a float cannot represent) as fill_value does.
_ENGINE_FILL_NUMBERS = frozenset([bool, int, float, complex])


def fill_value(value, dtype):
    """``value`` as the number the engine's ``fill_`` takes for a ``dtype`` tensor: a bool
    only for a bool, an integer ``dtype`` can hold (a float takes the value of any integer
    it can represent), a float or a complex number; a TypeError for anything else."""
    if value.__class__ in _ENGINE_FILL_NUMBERS:
        return value
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if is_integer_number(value):
        value = int(checked_integer(value, dtype))
        if value in _INT64_RANGE:
            return value
        if dtype == kbool:
            return True
        return _as_float(value, dtype)
    if isinstance(value, (float, np.floating)):
        return float(value)
    if isinstance(value, (complex, np.complexfloating)):
        return complex(value)
    raise TypeError("fill_() takes a number, got %s" % type(value).__name__)


def within_range(value, dtype):
    """A real number limited to the values of an integer or bool ``dtype`` (unchanged for
    other dtypes, for complex numbers and NaN). As a bound or a comparand it keeps its
    side of every element, which a cast beyond the range would not: it wraps."""
    limits = _INTEGER_RANGES.get(dtype)
    if limits is None or isinstance(value, (complex, np.complexfloating)):
        return value
    if isinstance(value, np.integer):
        value = int(value)  # NumPy compares a uint64 with an int64 end in float64
    low, high = limits
    return low if value < low else high if value > high else value


def conj_value(value, dtype):
    """The conjugate of the element ``value`` makes in ``dtype``, as a Python number
    exact in it (real dtypes: the value itself)."""
    if dtype not in COMPLEX_DTYPES:
        return value
    if value.__class__ is int:
        value = np.full([1], value, dtype=numpy_dtype(dtype))[0].item()
    return complex(value).conjugate()


def _is_number(value):
    return isinstance(value, (bool, int, float, complex, np.number, np.bool_))


def full(shape, value, dtype, device=0):
    """A native tensor of ``shape`` filled with ``value``, exact in every dtype, made
    on ``device`` by the engine."""
    check_device(device)
    shape = list(shape)
    if not _is_number(value):
        values = np.asarray(value, dtype=numpy_dtype(dtype))
        if values.size != 1:
            # Broadcast as a view first: a value that cannot fill the shape is refused
            # before anything of the shape's size is made.
            return Tensor(np.ascontiguousarray(np.broadcast_to(values, shape)), device)
        value = values.reshape(()).item()
    if value.__class__ is int:
        if value == 0:
            return Tensor.zeros(shape, device, dtype)
        if value == 1:
            return Tensor.ones(shape, device, dtype)
    return _kelto.filled(shape, element_value(value, dtype), device, dtype)


def constant(value, dtype, device=0):
    """A one-element tensor holding a scalar operand."""
    return full([1], value, dtype, device)


def to_numpy(native):
    """A fresh host ndarray of the native tensor's values."""
    if native.device != 0:
        native = native.CPU()
    return np.array(native, copy=True)


def cast(native, dtype):
    """The native tensor in ``dtype`` (the same object when it already has it)."""
    if native.dtype == dtype:
        return native
    return native.astype(dtype)


def to_device(native, device):
    """The native tensor on ``device`` (the same object when it is there already)."""
    if native.device == device:
        return native
    if device == 0:
        return native.CPU()
    return native.GPU(device)


# ---- shape arithmetic and composite native operations shared by the tensor functions
# and their gradient closures (all the element math runs in the engine)

def broadcast_shape(a, b):
    """The NumPy broadcast of two shapes (lists), or ValueError."""
    n = max(len(a), len(b))
    pa = [1] * (n - len(a)) + list(a)
    pb = [1] * (n - len(b)) + list(b)
    out = []
    for x, y in zip(pa, pb):
        if x != y and x != 1 and y != 1:
            raise ValueError("operands could not be broadcast together with shapes %s %s" % (list(a), list(b)))
        out.append(x if y == 1 else y)
    return out


def expand(native, shape):
    """The native tensor broadcast to ``shape`` (the same object when it has it)."""
    if native.shape == list(shape):
        return native
    return Tensor.broadcast_to(native, list(shape))


def reduce_to(g, shape):
    """The gradient of a broadcast: ``g`` summed back to ``shape``."""
    gshape = g.shape
    shape = list(shape)
    if gshape == shape:
        return g
    if not shape:
        return g.sum() if g.ndim else g
    lead = len(gshape) - len(shape)
    axes = list(range(lead)) + [lead + i for i, n in enumerate(shape) if n == 1 and gshape[lead + i] != 1]
    if axes:
        g = g.sum(axes, True)
    return g.reshape(shape) if g.shape != shape else g


_SAME_SHAPE_OPERATIONS = frozenset((
    "add", "sub", "mult", "div", "greater", "greater_equal", "less", "less_equal", "equal", "not_equal",
    "logical_and", "logical_or", "logical_xor"))


_BROADCASTING = {name: getattr(_kelto, "broadcast_" + name) for name in (
    "add", "sub", "mult", "div", "maximum", "minimum", "greater", "greater_equal", "less", "less_equal", "equal",
    "not_equal", "logical_and", "logical_or", "logical_xor")}


def binary(name, a, b):
    """The native elementwise method ``name`` of two tensors broadcast to their common shape
    (read in place for the arithmetic, maximum, minimum, comparisons and logical operations)."""
    if name in _SAME_SHAPE_OPERATIONS:
        y = _kelto.same_shape_binary(name, a, b)
        if y is not None:
            return y
    shape = broadcast_shape(a.shape, b.shape)
    broadcasting = _BROADCASTING.get(name)
    if broadcasting is not None:
        # The engine reads a broadcast operand in place (stride 0): no expanded copies.
        return broadcasting(a, b)
    return getattr(expand(a, shape), name)(expand(b, shape))


def conj(native):
    return native.conj() if native.dtype in COMPLEX_DTYPES else native


def scale(native, value):
    """``native`` times a number, exact in the tensor's own precision."""
    value = element_value(value, native.dtype)
    if scalar_kernel_exact("mult", native.dtype, value):
        return _kelto.scalar_arith(native, "mult", value)
    return native.mult(full(native.shape, value, native.dtype, native.device))


def scalar_kernel_exact(op, dtype, value):
    """True when the engine's tensor-with-number kernel gives the bytes of the
    tensor-with-tensor one for ``op`` (x op value): never for a NaN number, whose payload
    meeting NaN elements depends on the operand order the compiler picked, nor for
    complex products (their two-product sums are ordered per build as well)."""
    return value == value and not (op == "mult" and dtype in COMPLEX_DTYPES)


def zeros_of(native):
    return Tensor.zeros(native.shape, native.device, native.dtype)


# The engine's tensor-with-tensor promotion table, read once.
_PROMOTIONS = tuple(tuple(_kelto.promote_types(a, b) for b in range(10)) for a in range(10))


def promote(a, b):
    """The engine's result dtype of an elementwise operation on dtypes ``a`` and ``b``."""
    return _PROMOTIONS[a][b]


def set_values(dst, src):
    """Write ``src`` (same shape and dtype) into ``dst`` in place."""
    if dst.ndim == 0:
        dst.reshape_([1])
        try:
            dst.set_select([":"], src.reshape([1]))
        finally:
            dst.reshape_([])
        return
    dst.set_select([":"], src)
