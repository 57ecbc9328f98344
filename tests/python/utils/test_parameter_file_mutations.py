"""Randomly mutated parameter files, each loaded from a path, a buffer and a pipe: every
load gives tensors or refuses the file by name, whatever the mutation hit."""
import io
import os
import pickle
from collections import OrderedDict

import numpy as np
import pytest

from zazezad.tensor import QTensor
from zazezad.utils import safe_pickle, storage
from zazezad.utils.storage import load_parameters, save_parameters

# A pipe holds this much before a write blocks: each mutated file fits, so it is written
# whole before the load reads it.
_PIPE_CAPACITY = 1 << 16


def _state_dict(rng):
    """A small model's parameters: several element types, ranks and one tied entry."""
    state = OrderedDict()
    state["conv.weight"] = QTensor(rng.standard_normal((2, 1, 3, 3)).astype(np.float32))
    state["conv.bias"] = QTensor(rng.standard_normal(2).astype(np.float32))
    state["embedding"] = QTensor(rng.standard_normal((4, 3)))
    state["steps"] = QTensor(np.array([7, -3]))
    state["mask"] = QTensor(np.array([True, False, True]))
    state["phase"] = QTensor(np.array([1 + 2j, -0.5j], np.complex64))
    state["codes"] = QTensor(np.array([1, 200], np.uint8))
    state["scale"] = QTensor(np.array(0.5))
    state["decoder.weight"] = state["embedding"]
    return state


def _saved_files():
    """The package's own files of one model, at every protocol."""
    state = _state_dict(np.random.default_rng(11))
    files = []
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        buffer = io.BytesIO()
        previous, storage.DEFAULT_PROTOCOL = storage.DEFAULT_PROTOCOL, protocol
        try:
            save_parameters(state, buffer)
        finally:
            storage.DEFAULT_PROTOCOL = previous
        files.append(buffer.getvalue())
    return files


# Bytes a mutation writes: pickle opcodes, the bytes of large and negative lengths, and
# any byte at all.
_OPCODE_BYTES = [code[0] for code in (
    pickle.MARK, pickle.STOP, pickle.TUPLE, pickle.TUPLE1, pickle.TUPLE2, pickle.TUPLE3, pickle.LIST,
    pickle.DICT, pickle.EMPTY_DICT, pickle.EMPTY_LIST, pickle.EMPTY_SET, pickle.FROZENSET, pickle.ADDITEMS,
    pickle.APPEND, pickle.APPENDS, pickle.SETITEM, pickle.SETITEMS, pickle.BUILD, pickle.REDUCE,
    pickle.BINGET, pickle.LONG_BINGET, pickle.BINPUT, pickle.MEMOIZE, pickle.POP, pickle.POP_MARK, pickle.DUP,
    pickle.NEWOBJ, pickle.FRAME, pickle.BINBYTES8, pickle.BINUNICODE, pickle.BYTEARRAY8,
    pickle.READONLY_BUFFER, pickle.NONE, pickle.NEWTRUE, pickle.BININT1, pickle.LONG1, pickle.GLOBAL,
    pickle.STACK_GLOBAL, pickle.EXT1)]
_LENGTHS = [b"\xff\xff\xff\xff", b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", b"\x00\x00\x10\x00",
            b"\xff" * 8, b"\x00\x00\x00\x00\x01\x00\x00\x00"]


def _mutated(data, rng):
    data = bytearray(data)
    for _ in range(rng.integers(1, 4)):
        kind = rng.integers(7)
        at = int(rng.integers(len(data) + 1))
        if kind == 0 and at < len(data):  # one byte changed
            data[at] = int(rng.integers(256))
        elif kind == 1 and at < len(data):  # one byte made an opcode
            data[at] = _OPCODE_BYTES[rng.integers(len(_OPCODE_BYTES))]
        elif kind == 2:  # a length written over what stood there
            length = _LENGTHS[rng.integers(len(_LENGTHS))]
            data[at:at + len(length)] = length
        elif kind == 3:  # a run removed
            del data[at:at + int(rng.integers(1, 64))]
        elif kind == 4:  # a run repeated
            end = at + int(rng.integers(1, 256))
            data[at:at] = data[at:end]
        elif kind == 5:  # random bytes put in
            data[at:at] = rng.integers(256, size=int(rng.integers(1, 16)), dtype=np.uint8).tobytes()
        else:  # cut short
            del data[at:]
    return bytes(data[:_PIPE_CAPACITY - 1])


def _outcome(source, name):
    """What a load gives: the entries as arrays, or the refusal, checked to name the file."""
    try:
        loaded = load_parameters(source)
    except pickle.UnpicklingError as e:
        assert str(e).startswith("%s is not a parameter file: " % name), str(e)
        return "refused"
    except EOFError as e:
        assert str(e) == "%s is empty: not a parameter file" % name, str(e)
        return "refused"
    assert type(loaded) is dict and all(type(v) is QTensor for v in loaded.values())
    return [(k, v.to_numpy().dtype, v.to_numpy().tobytes()) for k, v in loaded.items()]


def _from_a_pipe(data):
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, data)  # within the pipe's capacity: never blocks
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb") as source:
        return _outcome(source, "the data read")


SAVED = _saved_files()
BATCHES, FILES_PER_BATCH = 8, 400


@pytest.mark.filterwarnings("error")  # a damaged file is refused, never warned about
@pytest.mark.parametrize("batch", range(BATCHES))
def test_mutated_parameter_files_load_or_are_refused_by_name(tmp_path, monkeypatch, batch):
    assert all(len(data) < _PIPE_CAPACITY // 2 for data in SAVED)
    if batch % 2:  # the reader's way for large values taken by every array's bytes
        monkeypatch.setattr(safe_pickle, "_LARGE_BYTES", 16)
        monkeypatch.setattr(safe_pickle, "_TEXT_PIECE_BYTES", 20)
    rng = np.random.default_rng([2026, batch])
    path = tmp_path / "mutated.params"
    loads = 0
    for _ in range(FILES_PER_BATCH):
        data = _mutated(SAVED[rng.integers(len(SAVED))], rng)
        path.write_bytes(data)
        from_path = _outcome(path, repr(str(path)))
        assert _outcome(io.BytesIO(data), "the data read") == from_path
        assert _from_a_pipe(data) == from_path
        loads += from_path != "refused"
    assert loads < FILES_PER_BATCH  # the mutations reach the reader's refusals
