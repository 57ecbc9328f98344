"""The one pickle reader of the package.

It resolves only the globals that NumPy arrays, NumPy scalars and plain containers need,
so a pickle cannot name a callable to run; every array, scalar and element type it builds
has a plain numeric element type (no object, text, record or date types), so no pointer
can be smuggled in as array data; and no array or byte string may be declared larger than
the file that holds it, so a small file cannot make the reader allocate gigabytes. Nor can
it by naming one stored value many times: every value it builds (an array, a byte string,
a container a permitted callable makes) is sized from its arguments before it is made and
counted against the bytes read so far, and what it returns, counted at every reference (as
a caller turning it into tensors copies it), may hold at most a few times the bytes of the
pickle beyond a fixed allowance (so a small file may name a tied weight several times).
The objects themselves, a container or a memo entry from an opcode of a byte or two, an
empty set from a call of a few, are counted too, against a wider bound that every file the
package writes keeps to. No state from the file reaches a NumPy setter: an array's and a
dtype's are checked against what NumPy writes and rebuilt from their checked parts; an
array is rebuilt empty, as NumPy writes it, so every value it holds is one the file sets. Keys
and set elements are strings or plain numbers, so nothing is hashed by recursion however
deep the file nests a value, and items go only into dicts and sets. A stream that cannot
tell its length is read in steps, so a length it declares allocates no more than the bytes
it delivers, and a read that returns less than asked reads on to the stream's end. Whatever
else goes wrong in a stream that is not a well-formed pickle is the unpickling error too."""
import _codecs
import codecs
import copyreg
import io
import itertools
import operator
import pickle
import struct
import sys
from collections import OrderedDict

import numpy as np

__all__ = ["RestrictedUnpickler", "load", "KEY_TYPES", "plain_numeric"]

_NUMERIC_KINDS = "biufc"

# A stored value takes at least a quarter of its weight in the pickle (a small int: two
# bytes for the eight of its array element), so a file whose values weigh more names some
# of them more than once.
_REFERENCE_FACTOR = 4

# What any file may build beyond that before its size counts, so a small file may name one
# value many times (tied weights, a list repeating one row).
_REFERENCE_ALLOWANCE = 1 << 20

# The weight of a value that holds no buffer (a number, a dtype, a container's reference
# to one element), as a number counts where it becomes an array element.
_REFERENCE_BYTES = 8

# What the opcode loop makes for one opcode besides the reference every value takes: the
# container it builds, the list a MARK opens (and its place on the stack of stacks), a memo
# entry (its int key and its slot, twice while the memo grows). An empty set from a
# one-byte opcode takes 216 bytes.
_MEMO_ENTRY_BYTES = sys.getsizeof(1 << 16) + 2 * sys.getsizeof(dict.fromkeys(range(1 << 10))) // (1 << 10)
_STRUCTURE_BYTES = {
    pickle.MARK: sys.getsizeof([]) + _REFERENCE_BYTES,
    pickle.EMPTY_LIST: sys.getsizeof([]), pickle.LIST: sys.getsizeof([]),
    pickle.EMPTY_DICT: sys.getsizeof({}), pickle.DICT: sys.getsizeof({}),
    pickle.EMPTY_SET: sys.getsizeof(set()), pickle.FROZENSET: sys.getsizeof(frozenset()),
    pickle.TUPLE: sys.getsizeof((None,)), pickle.TUPLE1: sys.getsizeof((None,)),
    pickle.TUPLE2: sys.getsizeof((None,) * 2), pickle.TUPLE3: sys.getsizeof((None,) * 3),
    pickle.MEMOIZE: _MEMO_ENTRY_BYTES, pickle.PUT: _MEMO_ENTRY_BYTES,
    pickle.BINPUT: _MEMO_ENTRY_BYTES, pickle.LONG_BINPUT: _MEMO_ENTRY_BYTES,
}
# The same of the objects a permitted callable makes beside their contents.
_EMPTY_BYTES = {cls: sys.getsizeof(cls()) for cls in (bytes, bytearray, set, frozenset, OrderedDict)}

# The bound of those objects: a parameter file of many one-element arrays under short names
# makes up to about 25 bytes of them per byte (each array takes a few tuples and memo
# entries); files of larger arrays far fewer.
_STRUCTURE_FACTOR = 32
# What any file may make of them before its size counts, so a small file never trips.
_STRUCTURE_ALLOWANCE = 1 << 20

# The longest text a NumPy type code takes ("<c16", "float64").
_TYPE_CODE_LENGTH = 16

# The keys of a dict and the elements of a set: atoms, hashed without recursion.
KEY_TYPES = frozenset((str, bytes, int, float, complex, bool, type(None)))
_MAPPINGS = frozenset((dict, OrderedDict))
_LISTS = frozenset((list,))
_SETS = frozenset((set,))

# The byte orders NumPy writes in a dtype's state, and the most axes an array has.
_BYTE_ORDERS = ("<", ">", "|", "=")
_MOST_AXES = 64

# Text or raw array bytes from this size up are decoded a piece at a time, and dropped from
# the memo once made into what holds them (an array's bytes, the array), so a large array
# is held at most twice while it is read.
_LARGE_BYTES = 1 << 20
_TEXT_PIECE_BYTES = 1 << 20
# The memo entries a pickle makes after a large value before its one use: the value, the
# text "latin1", the argument tuple, the state tuple.
_RECENT_ENTRIES = 4

# The most a stream of unknown length is asked for before anything of a value arrived.
_STREAM_STEP = 1 << 16

# What a well-formed pickle cannot raise: the opcode loop's own errors on a malformed one.
_MALFORMED = (ValueError, TypeError, KeyError, IndexError, AttributeError, struct.error,
              OverflowError)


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


# NumPy's own dtypes of the numeric types in native byte order, by identity: the dtype of
# nearly every array, which a file's state never alters (the reader's dtypes are copies).
_NATIVE_NUMERIC = {id(d): d for d in map(np.dtype, "?bBhHiIlLqQefdgFDG")}


def plain_numeric(dtype):
    """Whether the NumPy dtype is a plain numeric type, one whose flags, size and
    alignment are those NumPy gives the type (a pickled state may alter them)."""
    if _NATIVE_NUMERIC.get(id(dtype)) is dtype:
        return True
    plain = np.dtype(dtype.str) if dtype.kind in _NUMERIC_KINDS else None
    return not (plain is None or dtype.fields is not None or dtype.subdtype is not None
                or dtype.flags != plain.flags or dtype.itemsize != plain.itemsize
                or dtype.alignment != plain.alignment)


def _check_dtype(dtype):
    """Refuse every element type but the plain numeric ones."""
    if not isinstance(dtype, np.dtype):
        _refuse("expected a numpy dtype in this file, got %s" % type(dtype).__name__)
    if not plain_numeric(dtype):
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


def _type_code(description):
    """A dtype or the short text that names one; anything else would have NumPy build an
    arbitrary structure before the element type is checked."""
    if isinstance(description, np.dtype):
        return description
    if not isinstance(description, (str, bytes)) or len(description) > _TYPE_CODE_LENGTH:
        _refuse("a numpy dtype is named by a short type code in this file")
    return description


def _kinds(args):
    return "(%s)" % ", ".join(type(arg).__name__ for arg in args)


class _Opcodes(dict):
    def __missing__(self, code):
        _refuse("invalid load key, %r." % chr(code))


class _Stop(Exception):
    def __init__(self, value):
        super().__init__()
        self.value = value


def _check_keys(keys, what):
    # Only atoms are hashed: a tuple or frozenset key would be hashed by recursion, as deep
    # as the file nests it.
    for key in keys:
        if type(key) not in KEY_TYPES:
            _refuse("%s of type %s is forbidden in this file: keys are strings or plain numbers"
                    % (what, type(key).__name__))


def _same_plain(got, expected):
    """Whether ``got`` is the tuple ``expected`` of plain values, compared type by type so
    nothing of the file is asked to compare itself."""
    return (type(got) is tuple and len(got) == len(expected)
            and all(type(a) is type(b) and a == b for a, b in zip(got, expected)))


class RestrictedUnpickler(pickle._Unpickler):
    """An unpickler that builds NumPy arrays, scalars, dtypes and plain containers only.

    It runs the interpreter's opcode loop with the opcodes that call or change objects
    (REDUCE, BUILD, NEWOBJ, INST, OBJ, the item and element setters) checked, which the C
    unpickler does not allow, and reads the file itself: one bounded read per request."""

    dispatch = _Opcodes(pickle._Unpickler.dispatch)

    def __init__(self, f):
        if not (hasattr(f, "read") and hasattr(f, "readline")):
            raise TypeError("file must have 'read' and 'readline' attributes")
        super().__init__(f)
        self._size = _bytes_left(f)
        self._consumed = 0
        self._frame = None
        self._failure = None  # what the file itself raised, which is no fault of the pickle
        self._built_bytes = 0
        self._structure_bytes = 0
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
            ("builtins", "set"): self._set,
            ("builtins", "frozenset"): self._frozenset,
            ("builtins", "complex"): self._complex,
            ("collections", "OrderedDict"): self._ordered_dict,
        }
        self._callables = [v for v in self._globals.values() if v is not np.ndarray]
        self._encoder = self._globals[("_codecs", "encode")]

    # ---- reading: every byte the opcodes take passes here once and is counted
    def _read(self, n):
        frame = self._frame
        if frame is not None:
            data = frame.read(n)
            if len(data) == n:
                return data
            if data or not n:
                _refuse("pickle exhausted before end of frame")
            self._frame = None
        if self._size is None:
            data = self._read_stream(n)
            self._consumed += len(data)
            if len(data) < n:
                return self._truncated(n, data)
            return data
        if self._consumed + n > self._size:
            return self._truncated(n, b"")
        try:
            data = self._file_read(n)
        except BaseException as e:
            self._failure = e
            raise
        self._consumed += len(data)
        if len(data) < n:
            return self._read_rest(data, n)
        return data

    def _from_file(self, n):
        try:
            return self._file_read(n)
        except BaseException as e:
            self._failure = e
            raise

    def _read_stream(self, n):
        """Where the length is unknown (a pipe, a FIFO, a socket), a long read goes in steps
        that grow with what has arrived, so what it allocates is bounded by what the stream
        delivered; a read that returns less goes on until the stream's real end."""
        data = self._from_file(min(n, _STREAM_STEP))
        if len(data) == n or not data:
            return data
        parts = bytearray(data)
        while len(parts) < n:
            # Each step asks for no more than has arrived so far, so the buffer stays within
            # twice what the stream delivered.
            piece = self._from_file(min(n - len(parts), max(_STREAM_STEP, len(parts))))
            if not piece:
                break
            parts += piece
        return bytes(parts)

    def _read_rest(self, data, n):
        # A file object may return less than asked before its end (a raw file object); what
        # is asked for is within the file's length.
        parts = bytearray(data)
        while len(parts) < n:
            piece = self._from_file(n - len(parts))
            if not piece:
                break
            self._consumed += len(piece)
            parts += piece
        if len(parts) < n:
            return self._truncated(n, parts)
        return bytes(parts)

    def _truncated(self, n, data):
        if not self._consumed and not data:
            return b""  # empty input: the unpickler's EOFError
        start = self._consumed - len(data)
        _refuse("pickle data was truncated: %d bytes wanted at byte %d, where %s"
                % (n, start, "the stream ended after %d more" % len(data) if self._size is None
                   else "the file holds %d more" % (self._size - start)))

    def _readline(self):
        if self._frame is not None:
            data = self._frame.readline()
            if data:
                if data[-1] != 10:
                    _refuse("pickle exhausted before end of frame")
                return data
            self._frame = None
        try:
            data = self._file_readline()
        except BaseException as e:
            self._failure = e
            raise
        self._consumed += len(data)
        return data

    def load_frame(self):
        (frame_size,) = struct.unpack("<Q", self._read(8))
        if self._frame is not None and self._frame.read():
            _refuse("beginning of a new frame before end of current frame")
        self._frame = None  # the new frame's bytes come from the file
        self._frame = io.BytesIO(self._read(frame_size))

    dispatch[pickle.FRAME[0]] = load_frame

    def _text(self, length):
        if length < _LARGE_BYTES:
            return str(self._read(length), "utf-8", "surrogatepass")
        if self._frame is None and self._size is not None and self._consumed + length > self._size:
            return self._truncated(length, b"")
        decoder = codecs.getincrementaldecoder("utf-8")("surrogatepass")
        pieces, left = [], length
        while left:
            step = min(left, _TEXT_PIECE_BYTES)
            left -= step
            pieces.append(decoder.decode(self._read(step), not left))
        return "".join(pieces)

    def load_binunicode(self):
        (length,) = struct.unpack("<I", self._read(4))
        self.append(self._text(length))

    dispatch[pickle.BINUNICODE[0]] = load_binunicode

    def load_binunicode8(self):
        (length,) = struct.unpack("<Q", self._read(8))
        self.append(self._text(length))

    dispatch[pickle.BINUNICODE8[0]] = load_binunicode8

    def _release(self, *values):
        """Drops the latest memo entries holding ``values``, a large value and what held it
        on its way to its one use: no file the package writes names them again."""
        memo = self.memo
        for key in list(itertools.islice(reversed(memo), _RECENT_ENTRIES)):
            if any(memo[key] is value for value in values):
                del memo[key]

    def load_stop(self):
        raise _Stop(self.stack.pop())

    dispatch[pickle.STOP[0]] = load_stop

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

    def get_extension(self, code):
        # Resolved through find_class every time, never from the interpreter's cache of
        # extensions, which an unrestricted unpickler may have filled.
        key = copyreg._inverted_registry.get(code)
        if key is None:
            _refuse("extension code %d is not registered in this process" % code)
        self.append(self.find_class(*key))

    # ---- sizes
    def _check_size(self, nbytes, what):
        if nbytes < 0:
            _refuse("%s of a negative size in this file" % what)
        if self._size is not None and nbytes > self._size:
            _refuse("%s of %d bytes declared in a file of %d bytes" % (what, nbytes, self._size))

    def _check_array(self, arr):
        _check_dtype(arr.dtype)
        self._check_size(arr.nbytes, "an array")
        return arr

    def _spend(self, nbytes, what):
        """Counts a value about to be built against the bytes read so far: what a file
        stores once takes its own bytes in the file, so values weighing several times the
        bytes read are built from stored data named more than once."""
        self._built_bytes += nbytes
        read = self._consumed
        if self._built_bytes > _REFERENCE_FACTOR * read:
            _refuse("%s would bring the values built to %d bytes from the first %d bytes of "
                    "this file: it names stored data more than once" % (what, self._built_bytes, read))

    def _spend_structure(self, nbytes):
        """Counts an object about to be made (a container, a stack, a memo entry) against
        the bytes read so far."""
        self._structure_bytes += nbytes
        if self._structure_bytes > _STRUCTURE_FACTOR * self._consumed + _STRUCTURE_ALLOWANCE:
            self._refuse_structure()

    def _refuse_structure(self):
        _refuse("the containers and memo entries of this file would take %d bytes from its "
                "first %d bytes: far more than any parameter file makes"
                % (self._structure_bytes, self._consumed))

    def _spend_array(self, shape, dtype):
        count = 1
        for extent in (shape if isinstance(shape, (tuple, list)) else (shape,)):
            count *= operator.index(extent)
        self._check_size(count * dtype.itemsize, "an array")
        self._spend(count * dtype.itemsize, "an array")

    # ---- the callables a file may name, each sizing what it builds before building it
    def _dtype(self, description, align=False, copy=True):
        self._spend(_REFERENCE_BYTES, "a dtype")
        # Always a copy: its state is set next, never on NumPy's own dtypes.
        return _check_dtype(np.dtype(_type_code(description), bool(align), True))

    def _reconstruct(self, cls, shape, typecode):
        if cls is not np.ndarray:
            _refuse("only plain numpy arrays can be rebuilt from this file")
        # NumPy rebuilds an array empty and gives it its values with the state that
        # follows; one rebuilt with elements would hold whatever memory it was given.
        if not _same_plain(shape, (0,)):
            _refuse("an array rebuilt with a shape other than (0,) holds values this file never "
                    "sets: numpy rebuilds an array empty and sets its values from its state")
        dtype = _check_dtype(np.dtype(_type_code(typecode)))
        return _multiarray._reconstruct(np.ndarray, shape, dtype)

    def _scalar(self, dtype, *data):
        self._spend(_check_dtype(dtype).itemsize, "a numpy scalar")
        return _multiarray.scalar(dtype, *data)

    def _frombuffer(self, buf, dtype, shape, order):
        dtype = _check_dtype(np.dtype(_type_code(dtype)))
        self._spend_array(shape, dtype)
        return self._check_array(_numeric._frombuffer(buf, dtype, shape, order))

    def _encode(self, text, encoding="utf-8", errors="strict"):
        if type(text) is not str or type(encoding) is not str or encoding not in ("latin1", "latin-1"):
            _refuse("only latin-1 text can be encoded to bytes in this file")
        self._spend(len(text), "a byte string")
        return _codecs.encode(text, encoding, errors)

    def _sized(self, cls, args):
        if not args:
            size = 0
        elif len(args) == 1 and isinstance(args[0], int):
            size = args[0]
            self._check_size(size, "a byte string")
        elif len(args) == 1 and isinstance(args[0], (bytes, bytearray, list, tuple)):
            size = len(args[0])
        else:
            _refuse("%s built from %s is forbidden in this file" % (cls.__name__, _kinds(args)))
        self._spend(size, "a byte string")
        self._spend_structure(_EMPTY_BYTES[cls])
        return cls(*args)

    def _bytes(self, *args):
        return self._sized(bytes, args)

    def _bytearray(self, *args):
        return self._sized(bytearray, args)

    def _container(self, cls, args):
        if len(args) > 1 or (args and not isinstance(args[0], (list, tuple, set, frozenset, dict))):
            _refuse("%s built from %s is forbidden in this file" % (cls.__name__, _kinds(args)))
        self._spend(_REFERENCE_BYTES * max(1, len(args[0]) if args else 0), "a " + cls.__name__)
        self._spend_structure(_EMPTY_BYTES[cls])
        if args and cls is OrderedDict and not isinstance(args[0], dict):
            for pair in args[0]:
                if type(pair) not in (tuple, list) or len(pair) != 2:
                    _refuse("an OrderedDict is built from pairs in this file")
                _check_keys(pair[:1], "an OrderedDict key")
        elif args and cls is not OrderedDict:
            _check_keys(args[0], "a %s element" % cls.__name__)
        return cls(*args)

    def _set(self, *args):
        return self._container(set, args)

    def _frozenset(self, *args):
        return self._container(frozenset, args)

    def _ordered_dict(self, *args):
        return self._container(OrderedDict, args)

    def _complex(self, *args):
        if len(args) > 2 or not all(isinstance(part, (int, float)) for part in args):
            _refuse("complex built from %s is forbidden in this file" % _kinds(args))
        self._spend(2 * _REFERENCE_BYTES, "a complex number")
        return complex(*args)

    # ---- the opcodes that call or change objects
    def _call(self, func, args):
        if not any(func is c for c in self._callables):
            _refuse("%s cannot be called from this file" % type(func).__name__)
        obj = func(*args)
        if isinstance(obj, np.ndarray):
            return self._check_array(obj)
        if isinstance(obj, np.generic):
            _check_dtype(obj.dtype)
        return obj

    def load_reduce(self):
        args = self.stack.pop()
        func = self.stack[-1]
        self.stack[-1] = self._call(func, args)
        if func is self._encoder and len(args[0]) >= _LARGE_BYTES:
            self._release(args, args[0])

    dispatch[pickle.REDUCE[0]] = load_reduce

    def load_build(self):
        state = self.stack.pop()
        inst = self.stack[-1]
        # Only an array as _reconstruct makes it, holding nothing yet, so no view of an
        # array's bytes outlives them.
        if type(inst) is np.ndarray and inst.size == 0 and inst.base is None:
            self._build_array(inst, state)
        elif isinstance(inst, np.dtype):
            self._build_dtype(inst, state)
        else:
            _refuse("the state of a %s is forbidden in this file" % type(inst).__name__)

    dispatch[pickle.BUILD[0]] = load_build

    def _build_array(self, inst, state):
        """Gives an array made by _reconstruct the shape, element type and bytes of the state
        NumPy writes, checked part by part; NumPy's setter sees only a tuple made here."""
        if type(state) is not tuple or len(state) not in (4, 5) or (
                len(state) == 5 and not (type(state[0]) is int and state[0] == 1)):
            _refuse("malformed numpy array state in this file")
        shape, dtype, fortran, raw = state[-4:]
        if (type(shape) is not tuple or not all(type(e) is int and e >= 0 for e in shape)
                or len(shape) > _MOST_AXES or not isinstance(dtype, np.dtype)
                or type(fortran) not in (bool, int) or fortran not in (0, 1) or type(raw) is not bytes):
            _refuse("malformed numpy array state in this file")
        self._spend_array(shape, _check_dtype(dtype))
        count = 1
        for extent in shape:
            count *= extent
        if len(raw) != count * dtype.itemsize:
            _refuse("numpy array state of %d bytes for %d elements of %d bytes in this file"
                    % (len(raw), count, dtype.itemsize))
        inst.__setstate__((1, shape, dtype, bool(fortran), raw))
        self._check_array(inst)
        if len(raw) >= _LARGE_BYTES:
            self._release(state, raw)

    def _build_dtype(self, inst, state):
        """Gives a dtype made by _dtype the byte order of its state, once the state is the
        one NumPy writes for that type and order; NumPy's setter sees only NumPy's own."""
        order = state[1] if type(state) is tuple and len(state) > 1 else None
        if type(order) is not str or order not in _BYTE_ORDERS:
            _refuse("malformed numpy dtype state in this file")
        expected = inst.newbyteorder(order).__reduce__()[2]
        if not _same_plain(state, expected):
            _refuse("numpy dtype state %s is not the one numpy writes for %s in this file"
                    % (_kinds(state), inst.newbyteorder(order)))
        inst.__setstate__(expected)
        _check_dtype(inst)

    def _instantiate(self, klass, args):
        self.append(self._call(klass, tuple(args)))

    def load_newobj(self):
        _refuse("NEWOBJ is forbidden in this file")

    dispatch[pickle.NEWOBJ[0]] = load_newobj
    dispatch[pickle.NEWOBJ_EX[0]] = load_newobj

    def load_bytearray8(self):
        # The interpreter's loader makes the buffer before reading into it: read it first.
        (length,) = struct.unpack("<Q", self._read(8))
        self._check_size(length, "a byte array")
        self.append(bytearray(self._read(length)))

    dispatch[pickle.BYTEARRAY8[0]] = load_bytearray8

    def _target(self, kinds, what):
        target = self.stack[-1]
        if type(target) not in kinds:
            _refuse("%s a %s is forbidden in this file" % (what, type(target).__name__))
        return target

    def load_append(self):
        value = self.stack.pop()
        self._target(_LISTS, "appending to").append(value)

    dispatch[pickle.APPEND[0]] = load_append

    def load_appends(self):
        items = self.pop_mark()
        self._target(_LISTS, "appending to").extend(items)

    dispatch[pickle.APPENDS[0]] = load_appends

    def load_setitem(self):
        value = self.stack.pop()
        key = self.stack.pop()
        _check_keys((key,), "a dict key")
        self._target(_MAPPINGS, "setting an item of")[key] = value

    dispatch[pickle.SETITEM[0]] = load_setitem

    def load_setitems(self):
        items = self.pop_mark()
        target = self._target(_MAPPINGS, "setting an item of")
        if len(items) % 2:
            _refuse("a key without a value in this file")
        keys = items[::2]
        _check_keys(keys, "a dict key")
        target.update(zip(keys, items[1::2]))

    dispatch[pickle.SETITEMS[0]] = load_setitems

    def load_additems(self):
        items = self.pop_mark()
        target = self._target(_SETS, "adding to")
        _check_keys(items, "a set element")
        target.update(items)

    dispatch[pickle.ADDITEMS[0]] = load_additems

    def load_dict(self):
        items = self.pop_mark()
        if len(items) % 2:
            _refuse("a key without a value in this file")
        keys = items[::2]
        _check_keys(keys, "a dict key")
        self.append(dict(zip(keys, items[1::2])))

    dispatch[pickle.DICT[0]] = load_dict

    def load_frozenset(self):
        items = self.pop_mark()
        _check_keys(items, "a frozenset element")
        self.append(frozenset(items))

    dispatch[pickle.FROZENSET[0]] = load_frozenset

    def _in_entry(self, message):
        """``message`` led by the entry of the outermost dict whose value was being read,
        where the stacks hold a dict and its entries as a pickled dict of arrays does."""
        frames = self.metastack + [self.stack]
        if not frames[0] or type(frames[0][0]) not in _MAPPINGS:
            return message
        # Entries set one at a time follow the dict; a batch follows a mark.
        items = frames[0][1:] if len(frames[0]) > 1 else frames[1] if len(frames) > 1 else []
        done = 0
        while done + 1 < len(items) and type(items[done + 1]) is np.ndarray and items[done + 1].size:
            done += 2
        if done == len(items) or type(items[done]) not in KEY_TYPES:
            return message
        return "in the entry %r: %s" % (items[done], message)

    # ---- the whole
    def load(self):
        self.read, self.readline = self._read, self._readline
        self.metastack, self.stack = [], []
        self.append = self.stack.append
        self.proto = 0
        read, dispatch = self._read, self.dispatch
        try:
            while True:
                key = read(1)
                if not key:
                    raise EOFError
                dispatch[key[0]](self)
        except _Stop as stop:
            obj = stop.value
        except pickle.UnpicklingError as e:
            raise pickle.UnpicklingError(self._in_entry(str(e))) from e
        except _MALFORMED as e:
            if e is self._failure:
                raise  # the file's own error, not the pickle's
            raise pickle.UnpicklingError(self._in_entry("malformed pickle data: %s: %s"
                                                        % (type(e).__name__, e))) from e
        finally:
            # What the loop holds goes now, not when the collector finds this unpickler.
            self.memo, self.stack, self.metastack, self._frame = {}, [], [], None
        limit = _REFERENCE_FACTOR * self._consumed + _REFERENCE_ALLOWANCE
        weight = _weight(obj, limit)
        if weight > limit:
            _refuse("this file's values, counted at every reference, hold more than %d bytes, "
                    "over %d times the %d bytes of the pickle and an allowance of %d: it names "
                    "stored data more than once"
                    % (limit, _REFERENCE_FACTOR, self._consumed, _REFERENCE_ALLOWANCE))
        return obj


def _charging(load_opcode, nbytes):
    # _spend_structure written out: a call less for the most frequent opcodes.
    def load_charged(self):
        self._structure_bytes += nbytes
        if self._structure_bytes > _STRUCTURE_FACTOR * self._consumed + _STRUCTURE_ALLOWANCE:
            self._refuse_structure()
        load_opcode(self)
    return load_charged


for _opcode, _nbytes in _STRUCTURE_BYTES.items():
    RestrictedUnpickler.dispatch[_opcode[0]] = _charging(RestrictedUnpickler.dispatch[_opcode[0]], _nbytes)
del _opcode, _nbytes


def load(f):
    """Read one pickle from the binary file ``f``."""
    return RestrictedUnpickler(f).load()
