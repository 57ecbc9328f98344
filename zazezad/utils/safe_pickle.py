"""The one pickle reader of the package.

It resolves only the globals that NumPy arrays, NumPy scalars and plain containers need,
so a pickle cannot name a callable to run; every array, scalar and element type it builds
has a plain numeric element type (no object, text, record or date types), so no pointer
can be smuggled in as array data; and no array or byte string may be declared larger than
the file that holds it, so a small file cannot make the reader allocate gigabytes. Nor can
it by naming one stored value many times: the arrays it builds hold no more bytes in all
than it has read, and what it returns, counted at every reference (as a caller turning it
into tensors copies it), may hold at most a few times the bytes of the pickle."""
import _codecs
import io
import operator
import pickle
import struct
from collections import OrderedDict

import numpy as np

__all__ = ["RestrictedUnpickler", "load"]

_NUMERIC_KINDS = "biufc"

# A stored value takes at least a quarter of its weight in the pickle (a small int: two
# bytes for the eight of its array element), so a file whose values weigh more names some
# of them more than once.
_REFERENCE_FACTOR = 4


def _numpy_core(name):
    # NumPy moved its core from numpy.core to numpy._core; both spellings name the same objects.
    for package in ("numpy._core", "numpy.core"):
        try:
            return __import__(package + name, fromlist=["_"])
        except ImportError:
            continue
    raise ImportError("numpy has no core module " + name)


_multiarray = _numpy_core(".multiarray")
_numeric = _numpy_core(".numeric")


def _refuse(message):
    raise pickle.UnpicklingError(message)


def _check_dtype(dtype):
    """Refuse every element type but the plain numeric ones, also a numeric one whose
    flags, size or alignment were altered by its pickled state."""
    if not isinstance(dtype, np.dtype):
        _refuse("expected a numpy dtype in this file, got %s" % type(dtype).__name__)
    plain = np.dtype(dtype.str) if dtype.kind in _NUMERIC_KINDS else None
    if (plain is None or dtype.fields is not None or dtype.subdtype is not None
            or dtype.flags != plain.flags or dtype.itemsize != plain.itemsize
            or dtype.alignment != plain.alignment):
        _refuse("numpy dtype %s is not a plain numeric type and is forbidden in this file" % (dtype,))
    return dtype


def _bytes_left(f):
    """How many bytes the file holds from its position on, or None where it cannot tell."""
    try:
        here = f.tell()
        end = f.seek(0, io.SEEK_END)
        f.seek(here)
        return end - here
    except (AttributeError, OSError, ValueError):
        return None


class _BoundedReader:
    """Refuses to read more than the file holds, so a length the file declares is checked
    before a buffer of that length is made; a pickle cut short is the unpickling error."""

    def __init__(self, f, left):
        self._f = f
        self._left = left
        self._consumed = 0

    def read(self, n):
        data = b"" if self._left is not None and n > self._left else self._f.read(n)
        if len(data) < n:
            if not self._consumed and not data:
                return data  # empty input: the unpickler's EOFError
            _refuse("pickle data was truncated: %d bytes wanted where the file holds %d"
                    % (n, len(data) if self._left is None else self._left))
        self._count(data)
        return data

    def readline(self):
        return self._count(self._f.readline())

    def _count(self, data):
        self._consumed += len(data)
        if self._left is not None:
            self._left -= len(data)
        return data

    @property
    def consumed(self):
        return self._consumed


def _weight(obj, limit):
    """The bytes the values under ``obj`` hold, every reference counted again (an array by
    its size, a number as an element, text by its length, anything else as one byte); the
    walk stops once it passes ``limit``, so a cycle or a deep chain of shared lists ends."""
    total, stack = 0, [obj]
    while stack and total <= limit:
        value = stack.pop()
        if isinstance(value, np.ndarray):
            total += value.nbytes
        elif isinstance(value, np.generic):
            total += value.itemsize
        elif isinstance(value, (int, float, complex)) and not isinstance(value, bool):
            total += 16 if isinstance(value, complex) else 8
        elif isinstance(value, (str, bytes, bytearray)):
            total += len(value)
        else:
            total += 1
            if isinstance(value, dict):
                stack.extend(value.keys())
                stack.extend(value.values())
            elif isinstance(value, (list, tuple, set, frozenset)):
                stack.extend(value)
    return total


class _Opcodes(dict):
    def __missing__(self, code):
        _refuse("invalid load key, %r." % chr(code))


class RestrictedUnpickler(pickle._Unpickler):
    """An unpickler that builds NumPy arrays, scalars, dtypes and plain containers only.

    It runs the interpreter's own opcode loop with the opcodes that call or mutate objects
    (REDUCE, BUILD, NEWOBJ, INST, OBJ) checked, which the C unpickler does not allow."""

    dispatch = _Opcodes(pickle._Unpickler.dispatch)

    def __init__(self, f):
        self._file_bytes = _bytes_left(f)
        self._reader = _BoundedReader(f, self._file_bytes)
        self._built_bytes = 0
        super().__init__(self._reader)
        self._globals = {
            ("numpy", "ndarray"): np.ndarray,  # only as the class _reconstruct rebuilds
            ("numpy", "dtype"): self._dtype,
            ("numpy core multiarray", "_reconstruct"): self._reconstruct,
            ("numpy core multiarray", "scalar"): self._scalar,
            ("numpy core numeric", "_frombuffer"): self._frombuffer,
            # Older protocols rebuild raw array bytes from text; protocol 5 may use bytearray.
            ("_codecs", "encode"): self._encode,
            ("builtins", "bytes"): self._bytes,
            ("builtins", "bytearray"): self._bytearray,
            ("builtins", "set"): set,
            ("builtins", "frozenset"): frozenset,
            ("builtins", "complex"): complex,
            ("collections", "OrderedDict"): OrderedDict,
        }
        self._callables = [v for v in self._globals.values() if v is not np.ndarray]

    # ---- names
    def find_class(self, module, name):
        if module == "__builtin__" and self.proto < 3:
            module = "builtins"
        key = (module, name)
        for core in ("numpy.core.", "numpy._core."):
            if module.startswith(core):
                key = ("numpy core " + module[len(core):], name)
        if key not in self._globals:
            _refuse("global '%s.%s' is forbidden in this file" % (module, name))
        return self._globals[key]

    # ---- sizes
    def _check_size(self, nbytes, what):
        if nbytes < 0:
            _refuse("%s of a negative size in this file" % what)
        if self._file_bytes is not None and nbytes > self._file_bytes:
            _refuse("%s of %d bytes declared in a file of %d bytes" % (what, nbytes, self._file_bytes))

    def _check_array(self, arr):
        _check_dtype(arr.dtype)
        self._check_size(arr.nbytes, "an array")
        return arr

    def _count_built(self, arr):
        """Adds a new array to the bytes built so far, which the bytes read bound: each
        array's elements are stored in the file before the array is made of them."""
        self._built_bytes += arr.nbytes
        if self._built_bytes > self._reader.consumed:
            _refuse("arrays of %d bytes in all built from the first %d bytes of this file: "
                    "it names stored data more than once" % (self._built_bytes, self._reader.consumed))
        return arr

    # ---- the callables a file may name
    def _dtype(self, description, align=False, copy=True):
        # Always a copy: the pickle's state is set on it next, never on NumPy's own dtypes.
        return _check_dtype(np.dtype(description, bool(align), True))

    def _reconstruct(self, cls, shape, typecode):
        if cls is not np.ndarray:
            _refuse("only plain numpy arrays can be rebuilt from this file")
        dtype = _check_dtype(np.dtype(typecode))
        count = 1
        for extent in shape:
            count *= operator.index(extent)
        self._check_size(count * dtype.itemsize, "an array")
        return _multiarray._reconstruct(np.ndarray, shape, dtype)

    def _scalar(self, dtype, *data):
        return _multiarray.scalar(_check_dtype(dtype), *data)

    def _frombuffer(self, buf, dtype, shape, order):
        _check_dtype(np.dtype(dtype))
        return self._check_array(_numeric._frombuffer(buf, dtype, shape, order))

    def _encode(self, text, encoding="utf-8", errors="strict"):
        if not isinstance(text, str) or encoding not in ("latin1", "latin-1"):
            _refuse("only latin-1 text can be encoded to bytes in this file")
        return _codecs.encode(text, encoding, errors)

    def _sized(self, cls, args):
        if args and isinstance(args[0], int):
            self._check_size(args[0], "a byte string")
        return cls(*args)

    def _bytes(self, *args):
        return self._sized(bytes, args)

    def _bytearray(self, *args):
        return self._sized(bytearray, args)

    # ---- the opcodes that call or change objects
    def _call(self, func, args):
        if not any(func is c for c in self._callables):
            _refuse("%s cannot be called from this file" % type(func).__name__)
        obj = func(*args)
        if isinstance(obj, np.ndarray):
            return self._count_built(self._check_array(obj))
        if isinstance(obj, np.generic):
            _check_dtype(obj.dtype)
        return obj

    def load_reduce(self):
        args = self.stack.pop()
        self.stack[-1] = self._call(self.stack[-1], args)

    dispatch[pickle.REDUCE[0]] = load_reduce

    def load_build(self):
        state = self.stack.pop()
        inst = self.stack[-1]
        if type(inst) is np.ndarray:
            if not isinstance(state, tuple) or len(state) not in (4, 5):
                _refuse("malformed numpy array state in this file")
            _check_dtype(state[-3])
            inst.__setstate__(state)
            self._count_built(self._check_array(inst))
        elif isinstance(inst, np.dtype):
            inst.__setstate__(state)
            _check_dtype(inst)
        else:
            _refuse("the state of a %s is forbidden in this file" % type(inst).__name__)

    dispatch[pickle.BUILD[0]] = load_build

    def _instantiate(self, klass, args):
        self.append(self._call(klass, tuple(args)))

    def load_newobj(self):
        _refuse("NEWOBJ is forbidden in this file")

    dispatch[pickle.NEWOBJ[0]] = load_newobj
    dispatch[pickle.NEWOBJ_EX[0]] = load_newobj

    def load_bytearray8(self):
        # The interpreter's loader makes the buffer before reading into it: size it first.
        (length,) = struct.unpack("<Q", self.read(8))
        self._check_size(length, "a byte array")
        data = bytearray(length)
        self.readinto(data)
        self.append(data)

    dispatch[pickle.BYTEARRAY8[0]] = load_bytearray8

    # ---- the whole
    def load(self):
        obj = super().load()
        limit = _REFERENCE_FACTOR * self._reader.consumed
        weight = _weight(obj, limit)
        if weight > limit:
            _refuse("this file's values, counted at every reference, hold more than %d bytes, "
                    "over %d times the %d bytes of the pickle: it names stored data more than once"
                    % (limit, _REFERENCE_FACTOR, self._reader.consumed))
        return obj


def load(f):
    """Read one pickle from the binary file ``f``."""
    return RestrictedUnpickler(f).load()
