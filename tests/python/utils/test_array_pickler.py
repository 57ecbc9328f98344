"""The parameter files' writer writes the bytes pickle writes, and large arrays are saved and
loaded without holding their data many times over."""
import io
import pickle
import tracemalloc

import numpy as np
import pytest

from zazezad.tensor import QTensor
from zazezad.utils import array_pickler
from zazezad.utils.storage import load_parameters, save_parameters


@pytest.fixture
def small_pieces(monkeypatch):
    """Arrays from 64 bytes up are written in pieces of 100 bytes."""
    monkeypatch.setattr(array_pickler, "_STREAMED_BYTES", 64)
    monkeypatch.setattr(array_pickler, "_PIECE_BYTES", 100)


_RNG = np.random.default_rng(4)
_TIED = (_RNG.standard_normal(300) * 100).astype(np.float32)

# Arrays written in pieces beside arrays pickle writes whole, each in a form NumPy's pickle
# treats apart: every byte value (the text's two-byte UTF-8 and protocol 0's escapes), the
# column order, the other byte order, a tied array, a piece boundary inside the bytes.
MIXED = {
    "every byte": np.tile(np.arange(256, dtype=np.uint8), 3),
    "escaped bytes": np.frombuffer(b"\\\0\n\r\x1a" * 40, np.uint8).copy(),
    "column order": np.asfortranarray(_RNG.standard_normal((30, 20))),
    "big-endian": np.arange(70, dtype=">i4"),
    "tied": _TIED,
    "tied again": _TIED,
    "small": np.arange(3),
    "bool": _RNG.random(130) > 0.5,
    "complex": _RNG.standard_normal(40) + 1j * _RNG.standard_normal(40),
    "0-d": np.array(1.5),
}


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_the_writer_writes_the_bytes_pickle_writes(small_pieces, protocol):
    written = io.BytesIO()
    array_pickler.dump(MIXED, written, protocol)
    assert written.getvalue() == pickle.dumps(MIXED, protocol=protocol)
    assert load_parameters(io.BytesIO(written.getvalue()))["every byte"].to_numpy().tolist() == list(range(256)) * 3


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_saved_file_is_the_pickle_of_its_arrays(tmp_path, monkeypatch, small_pieces, protocol):
    from zazezad.utils import storage
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    tensors = {"w": QTensor(_TIED), "b": QTensor(np.arange(5.0)), "tied": None}
    tensors["tied"] = tensors["w"]
    save_parameters(tensors, tmp_path / "m.params")
    # Each tensor is copied to an array of its own, a tied one too.
    arrays = {"w": _TIED, "b": np.arange(5.0), "tied": _TIED.copy()}
    assert (tmp_path / "m.params").read_bytes() == pickle.dumps(arrays, protocol=protocol)


def test_a_text_past_the_protocol_limit_writes_nothing(monkeypatch):
    # As pickle refuses a text of more than 4 GiB below protocol 4, before it writes.
    monkeypatch.setattr(array_pickler, "_LONGEST_TEXT", 1000)
    monkeypatch.setattr(array_pickler, "_STREAMED_BYTES", 64)
    written = io.BytesIO()
    with pytest.raises(OverflowError, match="larger than 4 GiB requires pickle protocol 4"):
        array_pickler.dump({"a": np.zeros(10), "w": np.full(600, 200, np.uint8)}, written, 2)
    assert written.getvalue() == b""


_DATA_BYTES = 8 << 20


def _peak(call):
    """The most memory Python and NumPy held at once during ``call``, beyond what they
    held before."""
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        call()
        return tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("protocol", [0, 2])
def test_a_large_array_is_saved_holding_its_data_about_once(tmp_path, monkeypatch, protocol):
    from zazezad.utils import storage
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    monkeypatch.setattr(array_pickler, "_PIECE_BYTES", 1 << 20)
    tensor = QTensor(np.random.default_rng(0).standard_normal(_DATA_BYTES // 4).astype(np.float32))
    # The tensor's copy as an array, and a piece of its text: pickle held four copies.
    assert _peak(lambda: save_parameters({"w": tensor}, tmp_path / "m.params")) < 1.5 * _DATA_BYTES


@pytest.mark.parametrize("protocol", [2, 3, 4])
def test_a_large_array_is_loaded_holding_its_data_at_most_twice(tmp_path, protocol):
    values = np.random.default_rng(0).standard_normal(_DATA_BYTES // 4).astype(np.float32)
    path = tmp_path / "m.params"
    path.write_bytes(pickle.dumps({"w": values}, protocol=protocol))
    # Its text or bytes and the array, one step at a time: the reader held three copies.
    assert _peak(lambda: load_parameters(path)) < 2.2 * _DATA_BYTES


def test_a_stand_in_not_found_alone_leaves_the_whole_pickle_to_pickle(monkeypatch, small_pieces):
    monkeypatch.setattr(array_pickler, "_text_opcode", lambda protocol, marker: b"never written")
    written = io.BytesIO()
    array_pickler.dump(MIXED, written, 2)
    assert written.getvalue() == pickle.dumps(MIXED, protocol=2)
