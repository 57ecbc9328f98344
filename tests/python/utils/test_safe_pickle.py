"""The package's restricted pickle reader against hostile files."""
import collections
import io
import pickle
import struct
import tracemalloc

import numpy as np
import pytest

from zazezad.utils import safe_pickle
from zazezad.utils.storage import load_parameters

try:
    from numpy.core.multiarray import _reconstruct, scalar
    from numpy.core.numeric import _frombuffer
except ImportError:  # newer NumPy
    from numpy._core.multiarray import _reconstruct, scalar
    from numpy._core.numeric import _frombuffer


class Crafted:
    """Pickles as the given reduce tuple, so a test can write what no array would."""

    def __init__(self, *reduce_value):
        self.reduce_value = reduce_value

    def __reduce__(self):
        return self.reduce_value


PLAIN_STATE = (3, "<", None, None, None, -1, -1, 0)

HOSTILE = {
    "object array from raw bytes": Crafted(
        _reconstruct, (np.ndarray, (0,), b"b"), (1, (2,), np.dtype("O"), False, b"\x41" * 16)),
    "object array built empty": Crafted(_reconstruct, (np.ndarray, (0,), b"O")),
    "object array by calling ndarray": Crafted(np.ndarray, ((2,), "O")),
    "object dtype": np.dtype("O"),
    "object scalar": Crafted(scalar, (np.dtype("O"), 7)),
    "record dtype with an object field": np.dtype([("a", "O")]),
    "text array": np.array(["abc"]),
    "void array": np.zeros(2, "V4"),
    "date array": np.zeros(2, "M8[s]"),
    "numeric dtype flagged as holding objects": Crafted(np.dtype, ("f8", False, True), (3, "<", None, None, None, -1, -1, 63)),
    "numpy's own float64 dtype altered": Crafted(np.dtype, ("f8", False, False), (3, "<", None, None, None, -1, -1, 63)),
    "state set on a container": Crafted(collections.OrderedDict, (), {"x": 1}),
    "bytes from a codec other than latin-1": Crafted(__import__("_codecs").encode, ("x", "utf-16")),
}


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
@pytest.mark.parametrize("value", HOSTILE.values(), ids=HOSTILE.keys())
def test_non_numeric_and_altered_element_types_are_refused_inside_the_reader(value, protocol):
    data = pickle.dumps({"w": value}, protocol=protocol)
    with pytest.raises(pickle.UnpicklingError):
        safe_pickle.load(io.BytesIO(data))
    assert np.dtype("f8").flags == 0 and not np.dtype("f8").hasobject


def _binbytes8(length):
    # Protocol 4: a byte string declaring ``length`` bytes, followed by nothing.
    return b"\x80\x04\x8e" + length.to_bytes(8, "little") + b"."


OVERSIZED = {
    "array shape": pickle.dumps(Crafted(_reconstruct, (np.ndarray, (2 ** 28,), b"f")), protocol=2),
    "bytearray size": pickle.dumps(Crafted(bytearray, (2 ** 31,)), protocol=2),
    "bytes size": pickle.dumps(Crafted(bytes, (2 ** 31,)), protocol=2),
    "byte string length": _binbytes8(2 ** 31),
}


@pytest.mark.parametrize("data", OVERSIZED.values(), ids=OVERSIZED.keys())
def test_a_small_file_cannot_declare_a_huge_allocation(tmp_path, data):
    assert len(data) < 2 ** 10
    path = tmp_path / "small.params"
    path.write_bytes(data)
    tracemalloc.start()
    try:
        with pytest.raises(pickle.UnpicklingError):
            load_parameters(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 16 * 2 ** 20


ACCEPTED = {
    "float64": np.arange(6.0).reshape(2, 3),
    "big-endian int32": np.arange(3, dtype=">i4"),
    "Fortran order": np.asfortranarray(np.arange(6.0).reshape(2, 3)),
    "bool 0-d": np.array(True),
    "float16": np.ones(2, np.float16),
    "complex64": np.array([1 + 2j], np.complex64),
    "empty": np.zeros((0, 3)),
    "scalar": np.float32(1.5),
    "containers": collections.OrderedDict(a={1, 2}, b=frozenset([3]), c=[1 + 2j, b"xy", bytearray(b"z")]),
}


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("value", ACCEPTED.values(), ids=ACCEPTED.keys())
def test_plain_values_load_as_the_standard_reader_loads_them(value, protocol):
    data = pickle.dumps({"v": value}, protocol=protocol)
    got, want = safe_pickle.load(io.BytesIO(data))["v"], pickle.loads(data)["v"]
    assert type(got) is type(want)
    if isinstance(want, np.ndarray):
        assert got.dtype == want.dtype and got.flags.f_contiguous == want.flags.f_contiguous
        np.testing.assert_array_equal(got, want)
    else:
        assert got == want


def _nested_shared_lists(width, depth):
    level = [1.0] * width
    for _ in range(depth - 1):
        level = [level] * width  # one list, referred to ``width`` times
    return level


_STORED = np.zeros(2 ** 15)  # 256 KiB
_STORED_BYTES = _STORED.tobytes()
_STORED_BUFFER = bytearray(_STORED_BYTES)

AMPLIFYING = {
    "one array under many keys": lambda: {"k%d" % i: _STORED for i in range(1000)},
    "one array many times in a list": lambda: {"w": [_STORED] * 1000},
    "one list of lists of lists": lambda: {"w": _nested_shared_lists(100, 3)},
    "stored bytes made into many arrays": lambda: {"k%d" % i: Crafted(
        _reconstruct, (np.ndarray, (0,), b"b"), (1, (2 ** 15,), np.dtype("f8"), False, _STORED_BYTES))
        for i in range(1000)},
    "a stored buffer made into many arrays": lambda: {"k%d" % i: Crafted(
        _frombuffer, (_STORED_BUFFER, np.dtype("f8"), (2 ** 15,), "C")) for i in range(1000)},
}


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
@pytest.mark.parametrize("make", AMPLIFYING.values(), ids=AMPLIFYING.keys())
def test_a_file_naming_stored_data_many_times_is_refused_before_it_is_copied(tmp_path, make, protocol):
    path = tmp_path / "shared.params"
    with open(path, "wb") as f:
        pickle.dump(make(), f, protocol=protocol)
    size = path.stat().st_size
    assert size < 2 ** 20
    tracemalloc.start()
    try:
        with pytest.raises(pickle.UnpicklingError, match="more than once"):
            load_parameters(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 4 * size + 2 ** 20


def test_a_byte_array_is_sized_before_it_is_made():
    data = b"\x80\x05\x96" + (2 ** 40).to_bytes(8, "little") + b"."
    tracemalloc.start()
    try:
        with pytest.raises(pickle.UnpicklingError, match="byte array of 1099511627776 bytes"):
            safe_pickle.load(io.BytesIO(data))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 2 ** 20


# Values the reader weighs at close to the bound: each small int takes two bytes of the
# pickle and counts as an eight-byte element.
DENSE = {
    "small ints": list(range(256)) * 8,
    "bools": [True, False] * 1000,
    "many small arrays": [np.arange(i % 3, dtype=np.int8) for i in range(500)],
    "empty containers": [[], (), {}] * 500,
}


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("value", DENSE.values(), ids=DENSE.keys())
def test_values_stored_once_load_however_densely_they_are_packed(value, protocol):
    data = pickle.dumps({"v": value}, protocol=protocol)
    got = safe_pickle.load(io.BytesIO(data))["v"]
    assert len(got) == len(value)


def _peak_of_refused_load(source, match=None):
    """The most memory a load from ``source`` held before it was refused."""
    tracemalloc.start()
    try:
        with pytest.raises(pickle.UnpicklingError, match=match):
            load_parameters(source)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def _one_call_named_again(func, args, times):
    """A file in which one permitted callable and one argument tuple, each stored once, are
    called ``times`` times: each call takes a few bytes, what it builds may take many."""
    return pickle.dumps({"w": [Crafted(func, args) for _ in range(times)]}, protocol=2)


CALLED_AGAIN = {
    "bytearray of one stored size": (bytearray, (2 ** 14,)),
    "bytes of one stored size": (bytes, (2 ** 14,)),
    "bytearray of one stored byte string": (bytearray, (b"\x01" * 2 ** 14,)),
    "latin-1 encoding of one stored text": (__import__("_codecs").encode, ("x" * 2 ** 14, "latin1")),
    "set of one stored list": (set, (list(range(3000)),)),
    "frozenset of one stored list": (frozenset, (list(range(3000)),)),
    "OrderedDict of one stored list of pairs": (collections.OrderedDict, ([(i, i) for i in range(1000)],)),
}


@pytest.mark.parametrize("func, args", CALLED_AGAIN.values(), ids=CALLED_AGAIN.keys())
def test_what_a_permitted_callable_builds_is_counted_before_it_is_built(tmp_path, func, args):
    path = tmp_path / "called.params"
    path.write_bytes(_one_call_named_again(func, args, 6000))
    size = path.stat().st_size
    assert size < 2 ** 17  # built in full, the values would take hundreds of megabytes
    assert _peak_of_refused_load(path, match="more than once") < 32 * size + 2 ** 20


def _declaring(opcode, protocol=5, length=struct.pack("<Q", 2 << 30)):
    # A dict whose one value declares gigabytes that never follow.
    return b"\x80" + bytes([protocol]) + b"}X\x01\x00\x00\x00w" + opcode + length + b"s."


UNDELIVERED = {
    "byte array": _declaring(pickle.BYTEARRAY8),
    "byte string": _declaring(pickle.BINBYTES8),
    "text": _declaring(pickle.BINUNICODE8),
    "frame": b"\x80\x04" + pickle.FRAME + struct.pack("<Q", 2 << 30) + b"}.",
    "byte string of a 4-byte length": _declaring(pickle.BINBYTES, 3, struct.pack("<I", 2 ** 32 - 1)),
    "text of a 4-byte length": _declaring(pickle.BINUNICODE, 2, struct.pack("<I", 2 ** 32 - 1)),
    "protocol 1 string": _declaring(pickle.BINSTRING, 1, struct.pack("<i", 2 ** 31 - 1)),
    "long integer": _declaring(pickle.LONG4, 2, struct.pack("<i", 2 ** 31 - 1)),
}


@pytest.mark.parametrize("through", ["fifo", "pipe", "file", "BytesIO"])
@pytest.mark.parametrize("data", UNDELIVERED.values(), ids=UNDELIVERED.keys())
def test_a_declared_length_allocates_no_more_than_the_source_delivers(tmp_path, stream_writer, data, through):
    if through == "file":
        source = tmp_path / "declaring.params"
        source.write_bytes(data)
    elif through == "BytesIO":
        source = io.BytesIO(data)
    else:
        source = stream_writer(data, tmp_path / "fifo" if through == "fifo" else None)
    # A source that can tell its length refuses a byte array by its declared size.
    assert _peak_of_refused_load(source, match="truncated|declared in a file") < 2 ** 20


@pytest.mark.parametrize("through", ["fifo", "pipe"])
@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_parameter_files_load_from_a_stream_that_cannot_seek(tmp_path, stream_writer, monkeypatch,
                                                             protocol, through):
    from zazezad.tensor import QTensor
    from zazezad.utils import storage
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    # Larger than one step of a stream's reads, so a value arrives in several.
    values = {"big": np.arange(300_000, dtype=np.float32), "small": np.array([1, -2], np.int8)}
    buffer = io.BytesIO()
    storage.save_parameters({k: QTensor(v) for k, v in values.items()}, buffer)
    loaded = load_parameters(stream_writer(buffer.getvalue(), tmp_path / "fifo" if through == "fifo" else None))
    assert list(loaded) == list(values)
    for k, v in values.items():
        np.testing.assert_array_equal(loaded[k].to_numpy(), v)


def test_an_extension_code_resolves_through_the_permitted_names_only():
    import copyreg
    code = 0x7FFFF0
    copyreg.add_extension("os", "system", code)
    try:
        data = b"\x80\x02}X\x01\x00\x00\x00w\x84" + struct.pack("<i", code) + b"s."
        assert callable(pickle._loads(data)["w"])  # the interpreter's loader has it cached now
        with pytest.raises(pickle.UnpicklingError, match="global 'os.system' is forbidden"):
            safe_pickle.load(io.BytesIO(data))
    finally:
        copyreg.remove_extension("os", "system", code)


def _opcode_run(opcode, count, protocol=4, head=b"](", tail=b"e"):
    """A dict whose one value is a list of ``count`` objects each made by ``opcode`` (a
    few bytes), or, with another ``head`` and ``tail``, whatever they make of them."""
    return b"\x80" + bytes([protocol]) + b"}X\x01\x00\x00\x00w" + head + opcode * count + tail + b"s."


# Objects the opcode loop or a permitted callable makes, each far larger than the few bytes
# naming it.
STRUCTURE = {
    "empty sets": _opcode_run(pickle.EMPTY_SET, 200_000),
    "empty frozensets": _opcode_run(pickle.MARK + pickle.FROZENSET, 100_000),
    "empty lists": _opcode_run(pickle.EMPTY_LIST, 200_000, protocol=2),
    "empty dicts": _opcode_run(pickle.EMPTY_DICT, 200_000, protocol=2),
    "lists made from marks": _opcode_run(pickle.MARK + pickle.LIST, 100_000, protocol=2),
    "nested one-element tuples": _opcode_run(pickle.TUPLE1, 200_000, protocol=2, head=b"N", tail=b""),
    "open marks": b"\x80\x02" + pickle.MARK * 200_000 + b".",
    "memo entries of one value": b"\x80\x04N" + pickle.MEMOIZE * 200_000 + b".",
    # The callable stored once in the memo (and popped), then called without arguments.
    "empty sets from the set callable": _opcode_run(b"h\x01)R", 50_000, protocol=2,
                                                    head=b"cbuiltins\nset\nq\x010]("),
}


@pytest.mark.parametrize("data", STRUCTURE.values(), ids=STRUCTURE.keys())
def test_containers_and_memo_entries_are_counted_as_the_opcodes_make_them(tmp_path, data):
    path = tmp_path / "structure.params"
    path.write_bytes(data)
    size = path.stat().st_size
    # Built in full, the objects would take 50 to 230 times the file.
    assert _peak_of_refused_load(path, match="containers and memo entries") < 32 * size + 2 ** 20


# One-element arrays under short names: the densest structure a parameter file holds, a
# few tuples and memo entries per array.
MANY_SMALL = {"%d" % i: np.array([1], (np.bool_, np.int8, np.float32, np.complex64)[i % 4])
              for i in range(20_000)}


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_many_one_element_arrays_load_at_every_protocol(protocol):
    loaded = safe_pickle.load(io.BytesIO(pickle.dumps(MANY_SMALL, protocol=protocol)))
    assert list(loaded) == list(MANY_SMALL)
    assert all(loaded[k].dtype == v.dtype and loaded[k].tolist() == v.tolist() for k, v in MANY_SMALL.items())


@pytest.mark.parametrize("through", ["file", "pipe"])
def test_a_pickle_cut_short_says_where_and_what_is_left(tmp_path, stream_writer, through):
    data = pickle.dumps({"w": np.arange(8.0)}, protocol=2)[:-20]
    if through == "file":
        source = tmp_path / "cut.params"
        source.write_bytes(data)
        rest = "the file holds"
    else:
        source = stream_writer(data)
        rest = "the stream ended after"
    with pytest.raises(pickle.UnpicklingError, match=r"truncated: \d+ bytes wanted at byte \d+, where %s \d+ more"
                       % rest):
        load_parameters(source)


def _dtype_with_state(state_opcodes):
    """A dict whose one value is numpy's float64 dtype, made as a pickle makes it, then
    given the state the opcodes push."""
    return (b"\x80\x02}X\x01\x00\x00\x00wcnumpy\ndtype\nX\x02\x00\x00\x00f8\x89\x88\x87R"
            + state_opcodes + b"bs.")


# Dtype states NumPy never writes: its own setter reads some of them past their end.
DTYPE_STATES = {
    "a short tuple": b"(K\x03X\x01\x00\x00\x00<NJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
    "a dict": b"}",
    "a list": b"](K\x03X\x01\x00\x00\x00<NNNJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00e",
    "the byte order as bytes": b"(K\x03C\x01<NNNJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
    "an unknown byte order": b"(K\x03X\x01\x00\x00\x00?NNNJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
    "no byte order for a float": b"(K\x03X\x01\x00\x00\x00|NNNJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
    "field names where none are": b"(K\x03X\x01\x00\x00\x00<N)NJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
    "an item size of its own": b"(K\x03X\x01\x00\x00\x00<NNNK\x04J\xff\xff\xff\xffK\x00t",
    "a ninth entry": b"(K\x03X\x01\x00\x00\x00<NNNJ\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00}t",
    "a float where numpy writes an int": b"(G@\x08\x00\x00\x00\x00\x00\x00X\x01\x00\x00\x00<NNN"
                                         b"J\xff\xff\xff\xffJ\xff\xff\xff\xffK\x00t",
}


@pytest.mark.parametrize("state", DTYPE_STATES.values(), ids=DTYPE_STATES.keys())
def test_a_dtype_state_numpy_never_writes_is_refused_before_numpy_sees_it(state):
    with pytest.raises(pickle.UnpicklingError, match="dtype state"):
        safe_pickle.load(io.BytesIO(_dtype_with_state(state)))
    assert np.dtype("f8").byteorder == "=" and np.dtype("f8").flags == 0


@pytest.mark.parametrize("order", ["<", ">"])
def test_a_dtype_takes_the_byte_order_of_its_state(order):
    # The raw bytes are read in the order the state gives, as the standard reader reads them.
    data = pickle.dumps({"w": np.arange(3, dtype=order + "i4")}, protocol=2)
    got = safe_pickle.load(io.BytesIO(data))["w"]
    assert got.dtype == pickle.loads(data)["w"].dtype and got.tolist() == [0, 1, 2]


def _array_with_state(state):
    return pickle.dumps({"w": Crafted(_reconstruct, (np.ndarray, (0,), b"b"), state)}, protocol=2)


ARRAY_STATES = {
    "a version numpy never wrote": (2, (2,), np.dtype("f4"), False, bytes(8)),
    "a list as its shape": (1, [2], np.dtype("f4"), False, bytes(8)),
    "a negative extent": (1, (-2,), np.dtype("f4"), False, bytes(8)),
    "a float extent": (1, (2.0,), np.dtype("f4"), False, bytes(8)),
    "a type code where the dtype goes": (1, (2,), "f4", False, bytes(8)),
    "a text order flag": (1, (2,), np.dtype("f4"), "F", bytes(8)),
    "raw data in a bytearray": (1, (2,), np.dtype("f4"), False, bytearray(8)),
    "raw data shorter than the shape": (1, (2,), np.dtype("f4"), False, bytes(7)),
    "raw data longer than the shape": (1, (2,), np.dtype("f4"), False, bytes(9)),
    "elements as a list": (1, (2,), np.dtype("f4"), False, [1.0, 2.0]),
}


@pytest.mark.parametrize("state", ARRAY_STATES.values(), ids=ARRAY_STATES.keys())
def test_an_array_state_is_checked_part_by_part(state):
    with pytest.raises(pickle.UnpicklingError, match="numpy array state"):
        safe_pickle.load(io.BytesIO(_array_with_state(state)))


def test_an_array_is_given_its_state_once():
    # The file's one array (memo entry 11) fetched after it was built and given a state again.
    built = pickle.dumps({"w": np.arange(4.0)}, protocol=2)
    again = built[:-1] + b"h\x0b" + pickle.dumps((1, (2,), np.dtype("f8"), False, bytes(16)), 2)[2:-1] + b"b."
    with pytest.raises(pickle.UnpicklingError, match="state of a ndarray"):
        safe_pickle.load(io.BytesIO(again))


_DEPTH = 150_000


def _deep_key_file(head, tail):
    """A file nesting a tuple ``_DEPTH`` deep where ``head`` and ``tail`` make it a key or
    an element; a byte string in front pays for the tuples under the structure bound."""
    pad = (48 * _DEPTH + 4096 - (1 << 20)) // 32 + 4096
    return (b"\x80\x04}\x8e" + struct.pack("<Q", pad) + bytes(pad) + b"0" + head
            + b"K\x01" + b"\x85" * _DEPTH + tail + b".")


# Where a file may put a value it means to be hashed: a key of each way a dict is filled,
# an element of each way a set is.
DEEP_KEYS = {
    "a key set alone": (b"", b"K\x01s"),
    "a key among items": (b"(", b"K\x01u"),
    "a key of a dict made from marks": (b"0(", b"K\x01d"),
    "an element added to a set": (b"0\x8f(", b"\x90"),
    "an element of a frozenset": (b"0(", b"\x91"),
    "an element of a set from the set callable": (b"0cbuiltins\nset\n", b"\x85\x85R"),
    "a key of an OrderedDict from pairs": (b"0ccollections\nOrderedDict\n", b"K\x01\x86\x85\x85R"),
}


@pytest.mark.parametrize("head, tail", DEEP_KEYS.values(), ids=DEEP_KEYS.keys())
def test_a_deeply_nested_key_is_refused_before_it_is_hashed(head, tail):
    with pytest.raises(pickle.UnpicklingError, match="of type tuple is forbidden"):
        safe_pickle.load(io.BytesIO(_deep_key_file(head, tail)))


# Keys that are no atom (a callable of the reader, the array class, a view of a buffer, a
# pair), and items or elements put into what is not a container of their kind.
FORBIDDEN_CHANGES = {
    "the dtype callable as a key": (b"\x80\x02}cnumpy\ndtype\nK\x01s.", "dict key of type method"),
    "the array class as a key": (b"\x80\x02}cnumpy\nndarray\nK\x01s.", "dict key of type type"),
    "a read-only view of a byte array as a key": (
        b"\x80\x05}\x96\x01\x00\x00\x00\x00\x00\x00\x00x\x98K\x01s.", "dict key of type memoryview"),
    "a pair as a key": (b"\x80\x02}K\x01K\x02\x86K\x01s.", "dict key of type tuple"),
    "a frozenset as a key": (b"\x80\x04}(K\x01\x91K\x01s.", "dict key of type frozenset"),
    "an item set on a dtype": (b"\x80\x02cnumpy\ndtype\nX\x02\x00\x00\x00f8\x85RK\x00K\x01s.",
                               "setting an item of"),
    "an item set on a list": (b"\x80\x02]K\x00K\x01s.", "setting an item of a list"),
    "an element appended to a byte array": (b"\x80\x05\x96\x01\x00\x00\x00\x00\x00\x00\x00xK\x01a.",
                                            "appending to a bytearray"),
    "elements added to a dict": (b"\x80\x04}(K\x01\x90.", "adding to a dict"),
}


@pytest.mark.parametrize("data, refusal", FORBIDDEN_CHANGES.values(), ids=FORBIDDEN_CHANGES.keys())
def test_keys_are_atoms_and_items_go_only_into_containers_of_their_kind(data, refusal):
    with pytest.raises(pickle.UnpicklingError, match=refusal):
        safe_pickle.load(io.BytesIO(data))


# What a parameter file of tied weights holds: one value named several times, each
# reference counted, within the allowance a small file has.
SHARED_IN_SMALL_FILES = {
    "one weight under five names": lambda: {"l%d.weight" % i: _TIED for i in range(5)},
    "a list repeating one row": lambda: {"w": [[0.0] * 10] * 20},
}
_TIED = np.zeros((64, 64), np.float32)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("make", SHARED_IN_SMALL_FILES.values(), ids=SHARED_IN_SMALL_FILES.keys())
def test_a_small_file_may_name_one_value_many_times(make, protocol):
    value = make()
    data = pickle.dumps(value, protocol=protocol)
    # Over four times the bytes of the binary pickles: refused but for the allowance.
    weight = sum(v.nbytes if isinstance(v, np.ndarray) else 8 * 200 for v in value.values())
    assert protocol < 2 or 4 * len(data) < weight
    got = safe_pickle.load(io.BytesIO(data))
    assert list(got) == list(value)


class Trickle:
    """A file object that returns at most ``step`` bytes per read, as a raw stream or a
    socket may; it can tell its length only when ``seekable``."""

    def __init__(self, data, step, seekable):
        self._buffer = io.BytesIO(data)
        self._step = step
        if seekable:
            self.seek, self.tell = self._buffer.seek, self._buffer.tell

    def read(self, n=-1):
        return self._buffer.read(min(n, self._step) if n >= 0 else self._step)

    def readline(self):
        return self._buffer.readline()


@pytest.mark.parametrize("seekable", [True, False], ids=["length known", "length unknown"])
@pytest.mark.parametrize("step", [1, 7, 4096])
@pytest.mark.parametrize("protocol", [0, 2, 4, 5])
def test_a_read_that_returns_less_reads_on_until_the_end(protocol, step, seekable):
    value = {"w": np.arange(3000, dtype=np.float32), "b": np.array([1, 2], np.int8)}
    data = pickle.dumps(value, protocol=protocol)
    got = safe_pickle.load(Trickle(data, step, seekable))
    assert list(got) == ["w", "b"] and all(np.array_equal(got[k], value[k]) for k in value)
    if protocol:  # a binary pickle cut short ends inside a value of a declared length
        with pytest.raises(pickle.UnpicklingError, match="truncated"):
            safe_pickle.load(Trickle(data[:-20], step, seekable))


def test_an_unbuffered_pipe_fed_in_small_writes_loads():
    import os
    import threading
    import time
    data = pickle.dumps({"w": np.arange(5000, dtype=np.float32)}, protocol=2)
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb", buffering=0) as f:
            for start in range(0, len(data), 512):
                f.write(data[start:start + 512])
                time.sleep(0.0005)  # the reader finds the pipe empty now and then
    writer = threading.Thread(target=feed)
    writer.start()
    with os.fdopen(read_end, "rb", buffering=0) as source:
        got = safe_pickle.load(source)
    writer.join()
    np.testing.assert_array_equal(got["w"], np.arange(5000, dtype=np.float32))
