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
