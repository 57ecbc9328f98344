import os
import sys
import threading
import types

import pytest

# The suite runs every GPU path on the engine's emulated devices. The engine reads the
# count when it first touches a GPU, so it is set here, before any test imports `_core`;
# a count the caller chose is kept.
os.environ.setdefault("ZAZEZAD_EMULATED_GPUS", "2")

# Tests import the working tree (the build places the extension modules in it).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)


@pytest.fixture
def gpu():
    """The first GPU's device code; skips where the engine sees no GPU."""
    from zazezad import _core
    try:
        count = _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        count = 0
    if count < 1:
        pytest.skip("no GPU device")
    return 1000


class _FifoReader:
    """A FIFO made at ``path`` and read to its end by a thread of its own."""

    def __init__(self, path):
        os.mkfifo(path)
        self.path = path
        self._received = []
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        with open(self.path, "rb") as f:
            self._received.append(f.read())

    def received(self, timeout=30):
        """The bytes written into the FIFO, or None when nothing wrote into it."""
        self._thread.join(timeout)
        return self._received[0] if self._received else None


@pytest.fixture
def fifo_reader():
    """Makes a FIFO whose bytes a thread collects: a save into one is checked without a
    device and without blocking the test."""
    return _FifoReader


class _StreamWriter:
    """Bytes that a thread of its own writes into a stream that cannot seek: a FIFO made at
    ``fifo_path``, or else a pipe whose read end is ``source``."""

    def __init__(self, data, fifo_path=None):
        self._fifo_path = fifo_path
        if fifo_path is None:
            read_end, write_end = os.pipe()
            self.source = os.fdopen(read_end, "rb")
            self._open_write_end = lambda: os.fdopen(write_end, "wb")
        else:
            os.mkfifo(fifo_path)
            self.source = fifo_path
            self._open_write_end = lambda: open(fifo_path, "wb")  # waits for a reader
        self._thread = threading.Thread(target=self._write, args=(data,), daemon=True)
        self._thread.start()

    def _write(self, data):
        try:
            with self._open_write_end() as f:
                f.write(data)
        except BrokenPipeError:
            pass  # the reader stopped before the end

    def close(self, timeout=30):
        """Ends the writer whatever the reader did: a writer still waiting for a reader of
        the FIFO is let through, and the pipe's read end is closed under it."""
        if self._fifo_path is None:
            self.source.close()
        else:
            os.close(os.open(self._fifo_path, os.O_RDONLY | os.O_NONBLOCK))
        self._thread.join(timeout)
        assert not self._thread.is_alive(), "the stream's writer did not end"


@pytest.fixture
def stream_writer():
    """Makes streams that cannot seek, each fed by a thread; ``make(data, fifo_path=None)``
    returns what to load from (the FIFO's path or the pipe's read end), never left blocked."""
    writers = []

    def make(data, fifo_path=None):
        writers.append(_StreamWriter(data, fifo_path))
        return writers[-1].source

    yield make
    for writer in writers:
        writer.close()


@pytest.fixture
def default_float64():
    """The package's default float is float64 for the length of one test."""
    from zazezad.dtype import get_default_dtype, set_default_dtype
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)


@pytest.fixture(autouse=True)
def engine_seed_restored():
    """A test that seeds the engine's fills leaves the next test the seed it found."""
    from zazezad import _core
    seed = _core.kelto.get_random_seed()
    yield
    _core.kelto.set_random_seed(seed)


class Info:
    """Stands in for the export's op record: keeps the fields as given."""

    def __init__(self, *fields):
        self.fields = fields
        # What a write into a recorded target renames in place.
        self.opid, self.op_input_id_lists, self.op_output_id_lists = fields[0], fields[2], fields[4]


@pytest.fixture
def export_module(monkeypatch):
    """An export module tracing with op records on; the returned dict holds its switches."""
    config = {"save_constant": True, "save_opinfo": True}
    module = types.SimpleNamespace(OPNodesInfo=Info, get_onnx_convert_config=config.__getitem__)
    monkeypatch.setitem(sys.modules, "zazezad.onnx.export", module)
    return config
