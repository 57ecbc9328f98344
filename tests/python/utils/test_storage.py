import ast
import errno
import io
import os
import pickle
import re
from collections import OrderedDict

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kfloat32, kint64, kcomplex128
from zazezad.tensor import QTensor
from zazezad.utils import storage
from zazezad.utils.storage import load_parameters, save_parameters


def sample():
    return OrderedDict([
        ("w", QTensor(np.arange(6, dtype=np.float32).reshape(2, 3))),
        ("skip_number", 3),
        ("skip_array", np.zeros(2)),
        ("skip_native", _core.Tensor(np.zeros(2))),
        ("idx", QTensor(np.array([3, 1]))),
        ("c", QTensor(np.array([1 + 2j]))),
    ])


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_round_trip_with_every_protocol(tmp_path, monkeypatch, protocol):
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    path = tmp_path / "m.params"
    save_parameters(sample(), path)
    with open(path, "rb") as f:
        assert pickle.load(f).__class__ is dict
    loaded = load_parameters(str(path))
    assert type(loaded) is dict and list(loaded) == ["w", "idx", "c"]
    assert [loaded[k].dtype for k in loaded] == [kfloat32, kint64, kcomplex128]
    np.testing.assert_array_equal(loaded["w"].to_numpy(), np.arange(6).reshape(2, 3))
    assert loaded["c"].to_numpy().tolist() == [1 + 2j]


def test_buffers_stay_open_and_hold_two_pickles():
    buf = io.BytesIO()
    save_parameters({"a": QTensor([1.0])}, buf)
    save_parameters({}, buf)
    buf.seek(0)
    assert list(load_parameters(buf)) == ["a"]
    assert load_parameters(buf) == {}
    assert not buf.closed


class Evil:
    def __init__(self, target):
        self.target = target

    def __reduce__(self):
        return self.target


@pytest.mark.parametrize("target", [
    (os.system, ("echo pwned > {marker}",)),
    (eval, ("open({marker!r}, 'w').write('x')",)),
    ("subprocess", None),
])
def test_pickles_naming_other_globals_are_refused_without_the_call(tmp_path, target):
    import subprocess
    marker = str(tmp_path / "marker")
    fn, args = target
    if fn == "subprocess":
        fn, args = subprocess.Popen, (["touch", marker],)
    else:
        args = (args[0].format(marker=marker),)
    path = tmp_path / "evil.params"
    with open(path, "wb") as f:
        pickle.dump({"w": Evil((fn, args))}, f)
    with pytest.raises(pickle.UnpicklingError):
        load_parameters(path)
    assert not os.path.exists(marker)


def test_failed_save_keeps_the_old_file(tmp_path):
    path = tmp_path / "m.params"
    save_parameters({"a": QTensor([1.0])}, path)
    before = path.read_bytes()
    with pytest.raises(AttributeError):
        save_parameters(None, path)

    class Bad(QTensor):
        def to_numpy(self):
            raise RuntimeError("boom")
    with pytest.raises(RuntimeError, match="boom"):
        save_parameters({"a": Bad([1.0])}, path)
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["m.params"]  # no temporary left behind


def test_opener_choice():
    assert storage._is_path("x") and storage._is_path(__import__("pathlib").Path("x"))
    assert not storage._is_path(b"x")
    with pytest.raises(RuntimeError, match="Expected 'r' or 'w' in mode but got a"):
        storage._open_file_like(io.BytesIO(), "a")
    assert isinstance(storage._open_file_like(io.BytesIO(), "rw"), storage._open_buf_writer)


def test_missing_file_raises_open_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        load_parameters(tmp_path / "none")


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o604], ids=oct)
def test_saving_over_a_file_keeps_its_mode(tmp_path, mode):
    path = tmp_path / "m.params"
    path.write_bytes(b"old")
    path.chmod(mode)
    save_parameters({"a": QTensor([1.0])}, path)
    assert path.stat().st_mode & 0o7777 == mode
    assert list(load_parameters(path)) == ["a"]


def test_a_new_file_gets_the_mode_of_a_plain_open(tmp_path):
    save_parameters({"a": QTensor([1.0])}, tmp_path / "m.params")
    with open(tmp_path / "plain", "wb"):
        pass
    assert (tmp_path / "m.params").stat().st_mode == (tmp_path / "plain").stat().st_mode


@pytest.mark.parametrize("link_text", ["real/m.params", "{tmp}/real/m.params", "hop"])
def test_saving_through_a_link_writes_its_target(tmp_path, link_text):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "m.params"
    target.write_bytes(b"old")
    target.chmod(0o600)
    (tmp_path / "hop").symlink_to(target)  # a link to a link for the last case
    link = tmp_path / "link.params"
    link.symlink_to(link_text.format(tmp=tmp_path))
    save_parameters({"a": QTensor([2.0])}, link)
    assert link.is_symlink() and (tmp_path / "hop").is_symlink()
    assert load_parameters(target)["a"].to_numpy().tolist() == [2.0]
    assert target.stat().st_mode & 0o7777 == 0o600
    assert sorted(os.listdir(tmp_path / "real")) == ["m.params"]


KILLED_SAVE = """
import os, signal, sys
from zazezad.utils.storage import save_parameters

class Dying(dict):
    def items(self):
        os.kill(os.getpid(), signal.SIGKILL)

save_parameters(Dying(), sys.argv[1])
"""


def _killed_save(path):
    """Run a save in a child process that dies while writing; return the names it left."""
    import signal
    import subprocess
    import sys
    root = os.path.dirname(os.path.dirname(os.path.dirname(storage.__file__)))
    out = subprocess.run([sys.executable, "-c", KILLED_SAVE, str(path)],
                         env=dict(os.environ, PYTHONPATH=root))
    assert out.returncode == -signal.SIGKILL
    return [name for name in os.listdir(path.parent) if name != path.name]


@pytest.mark.parametrize("planted_link", [False, True])
def test_a_later_save_replaces_what_a_killed_save_left(tmp_path, planted_link):
    path = tmp_path / "m.params"
    save_parameters({"a": QTensor([1.0])}, path)
    stray = _killed_save(path)
    assert len(stray) == 1  # the killed save's temporary
    victim = tmp_path.parent / (tmp_path.name + "-victim")
    if planted_link:  # someone put a link where the temporary goes: it is replaced, not followed
        victim.write_bytes(b"keep")
        os.unlink(tmp_path / stray[0])
        os.symlink(victim, tmp_path / stray[0])
    assert list(load_parameters(path)) == ["a"]  # a load ignores it
    save_parameters({"b": QTensor([3.0])}, path)
    assert os.listdir(tmp_path) == ["m.params"]
    assert list(load_parameters(path)) == ["b"]
    assert not planted_link or victim.read_bytes() == b"keep"
    # A killed save removes what an earlier killed save left: no more than one stays.
    _killed_save(path)
    assert len(_killed_save(path)) == 1


@pytest.mark.parametrize("name", ["a" * 240 + ".params", "b" * 255, "\u00e9" * 120 + ".p"],
                         ids=["240 characters", "255 characters", "247 bytes of two-byte characters"])
def test_a_name_as_long_as_the_folder_takes_is_saved_and_replaced(tmp_path, name):
    # The temporary beside it must fit the folder's limit too, so it cannot carry the name.
    path = tmp_path / name
    save_parameters({"w": QTensor([1.0])}, path)
    assert _killed_save(path)  # a save that died left its temporary
    save_parameters({"w": QTensor([2.0])}, path)
    assert os.listdir(tmp_path) == [name]
    assert load_parameters(path)["w"].to_numpy().tolist() == [2.0]


def test_a_leftover_the_folder_keeps_from_us_does_not_stop_a_save(tmp_path, monkeypatch):
    # As /tmp keeps another user's files: its sticky bit refuses their removal.
    path = tmp_path / "m.params"
    (stray,) = _killed_save(path)
    real_unlink = os.unlink

    def guarded_unlink(name, *args, **kwargs):
        if os.path.basename(os.fsdecode(name)) == stray:
            raise PermissionError(errno.EPERM, os.strerror(errno.EPERM), name)
        return real_unlink(name, *args, **kwargs)
    monkeypatch.setattr(os, "unlink", guarded_unlink)
    save_parameters({"w": QTensor([2.0])}, path)
    assert sorted(os.listdir(tmp_path)) == sorted(["m.params", stray])
    assert load_parameters(path)["w"].to_numpy().tolist() == [2.0]


CONCURRENT_WRITER = """
import sys
import numpy as np
from zazezad.tensor import QTensor
from zazezad.utils.storage import save_parameters

path, value, saves = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
for _ in range(saves):
    save_parameters({"w": QTensor(np.full(%d, value))}, path)
"""

CONCURRENT_READER = """
import os, sys
from zazezad.utils.storage import load_parameters

path, done, loads = sys.argv[1], sys.argv[2], int(sys.argv[3])
seen = set()
for _ in range(loads):
    params = load_parameters(path)  # any failure ends the reader with an error
    values = params["w"].to_numpy()
    if list(params) != ["w"] or values.shape != (%d,) or len(set(values.tolist())) != 1:
        sys.exit("an incomplete or mixed file: %%r" %% (sorted(set(values.tolist()))[:4],))
    seen.add(values[0].item())
    if os.path.exists(done):
        break
print(sorted(seen))
"""

# Large enough that one write takes many system calls, so writers and the reader interleave.
CONCURRENT_ELEMENTS = 200_000


def test_two_writers_and_a_reader_on_one_path_see_only_complete_files(tmp_path):
    import subprocess
    import sys
    root = os.path.dirname(os.path.dirname(os.path.dirname(storage.__file__)))
    env = dict(os.environ, PYTHONPATH=root)
    path = tmp_path / "m.params"
    done = tmp_path / "writers.done"
    save_parameters({"w": QTensor(np.zeros(CONCURRENT_ELEMENTS))}, path)
    writer = CONCURRENT_WRITER % CONCURRENT_ELEMENTS
    reader = subprocess.Popen(
        [sys.executable, "-c", CONCURRENT_READER % CONCURRENT_ELEMENTS, str(path), str(done), "3000"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    writers = [subprocess.Popen([sys.executable, "-c", writer, str(path), str(v), "40"],
                                env=env, stderr=subprocess.PIPE, text=True)
               for v in (1.0, 2.0)]
    writer_errors = [w.communicate(timeout=120)[1] for w in writers]
    done.write_bytes(b"")
    out, err = reader.communicate(timeout=120)
    assert [w.returncode for w in writers] == [0, 0], writer_errors
    assert reader.returncode == 0, err
    assert set(ast.literal_eval(out)) <= {0.0, 1.0, 2.0}
    final = load_parameters(path)["w"].to_numpy()
    assert final.shape == (CONCURRENT_ELEMENTS,) and set(final.tolist()) in ({1.0}, {2.0})
    assert sorted(os.listdir(tmp_path)) == ["m.params", "writers.done"]  # no temporary left



@pytest.mark.parametrize("through_link", [False, True])
def test_a_save_to_a_fifo_writes_into_it_and_leaves_it_a_fifo(tmp_path, fifo_reader, through_link):
    import stat
    fifo = fifo_reader(tmp_path / "pipe")
    target = fifo.path
    if through_link:
        target = tmp_path / "link.params"
        target.symlink_to(fifo.path)
    save_parameters({"w": QTensor([1.0, 2.0])}, target)
    received = fifo.received()
    assert stat.S_ISFIFO(os.lstat(fifo.path).st_mode)
    assert sorted(os.listdir(tmp_path)) == sorted({"pipe", target.name})  # no temporary beside it
    assert received is not None, "nothing was written into the FIFO"
    assert load_parameters(io.BytesIO(received))["w"].to_numpy().tolist() == [1.0, 2.0]


class UserPath:
    """A caller's own os.PathLike, neither a str nor a pathlib.Path."""

    def __init__(self, path, as_bytes=False):
        self.path, self.as_bytes = str(path), as_bytes

    def __fspath__(self):
        return os.fsencode(self.path) if self.as_bytes else self.path


TARGET_FORMS = {
    "str": str,
    "pathlib.Path": lambda p: p,
    "os.PathLike": UserPath,
    "os.PathLike of bytes": lambda p: UserPath(p, as_bytes=True),
}


@pytest.mark.parametrize("form", TARGET_FORMS.values(), ids=TARGET_FORMS.keys())
def test_any_path_like_names_the_file_to_save_and_load(tmp_path, form):
    target = form(tmp_path / "m.params")
    save_parameters({"w": QTensor([1.0, 2.0])}, target)
    save_parameters({"w": QTensor([3.0])}, target)  # replacing an existing file
    assert os.listdir(tmp_path) == ["m.params"]
    assert load_parameters(target)["w"].to_numpy().tolist() == [3.0]


def _refuse_creating_in(folder):
    """os.open that refuses to create a file in ``folder``, as the kernel does for a user
    without write permission on it (tests run as root, which it never refuses)."""
    real_open = os.open

    def fake_open(path, flags, *args, **kwargs):
        if flags & os.O_CREAT and os.path.dirname(os.fsdecode(path)) == str(folder):
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
        return real_open(path, flags, *args, **kwargs)
    return fake_open


# (operation, where the target is, the OS error the caller gets)
UNREACHABLE = {
    "save into a missing folder": ("save", "missing/m.params", FileNotFoundError),
    "save onto a folder": ("save", "folder", IsADirectoryError),
    "save into a read-only folder": ("save", "read-only/m.params", PermissionError),
    "load from a missing file": ("load", "m.params", FileNotFoundError),
    "load from a folder": ("load", "folder", IsADirectoryError),
}


@pytest.mark.parametrize("form", TARGET_FORMS.values(), ids=TARGET_FORMS.keys())
@pytest.mark.parametrize("operation, where, error", UNREACHABLE.values(), ids=UNREACHABLE.keys())
def test_an_os_error_names_the_target_the_caller_gave(tmp_path, monkeypatch, form, operation, where, error):
    (tmp_path / "folder").mkdir()
    (tmp_path / "read-only").mkdir()
    monkeypatch.setattr(os, "open", _refuse_creating_in(tmp_path / "read-only"))
    target = form(tmp_path / where)
    with pytest.raises(error) as caught:
        if operation == "save":
            save_parameters({"w": QTensor([1.0])}, target)
        else:
            load_parameters(target)
    assert caught.value.filename == os.fspath(target) and caught.value.filename2 is None
    assert storage._TEMPORARY_SUFFIX not in str(caught.value)
    assert sorted(os.listdir(tmp_path)) == ["folder", "read-only"]
    assert os.listdir(tmp_path / "folder") == os.listdir(tmp_path / "read-only") == []


@pytest.mark.parametrize("form", TARGET_FORMS.values(), ids=TARGET_FORMS.keys())
def test_a_file_in_a_read_only_folder_is_kept_and_the_refusal_names_it(tmp_path, monkeypatch, form):
    # The folder refuses the temporary beside the file: the save is refused, naming the
    # target, and the old file stays whole.
    folder = tmp_path / "read-only"
    folder.mkdir()
    path = folder / "m.params"
    save_parameters({"w": QTensor([1.0])}, path)
    monkeypatch.setattr(os, "open", _refuse_creating_in(folder))
    with pytest.raises(PermissionError) as caught:
        save_parameters({"w": QTensor([2.0, 3.0])}, form(path))
    assert caught.value.filename == os.fspath(form(path))
    assert os.listdir(folder) == ["m.params"]
    assert load_parameters(path)["w"].to_numpy().tolist() == [1.0]


@pytest.mark.parametrize("operation", ["save", "load"])
def test_an_empty_name_is_refused_as_a_plain_open_refuses_it(tmp_path, monkeypatch, operation):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        if operation == "save":
            save_parameters({"w": QTensor([1.0])}, "")
        else:
            load_parameters("")
    assert caught.value.filename == ""
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("target", [None, 5, b"m.params", object()], ids=["None", "int", "bytes", "object"])
@pytest.mark.parametrize("operation", ["save", "load"])
def test_a_target_that_is_neither_a_name_nor_a_file_object_is_named(tmp_path, monkeypatch, operation, target):
    # A bytes name is no file name here: it is taken as an object to write into.
    monkeypatch.chdir(tmp_path)
    function = "save_parameters" if operation == "save" else "load_parameters"
    with pytest.raises(TypeError, match="^%s: f should be a file name \\(a str or an os.PathLike\\) or a binary "
                                        "file object, got %s$" % (function, type(target).__name__)) as caught:
        if operation == "save":
            save_parameters({"w": QTensor([1.0])}, target)
        else:
            load_parameters(target)
    # A save's missing flush raised the AttributeError before the target was checked.
    assert operation == "load" or isinstance(caught.value, AttributeError)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("operation", ["save", "load"])
def test_a_file_opened_in_text_mode_is_named(tmp_path, operation):
    path = tmp_path / "m.params"
    save_parameters({"w": QTensor([1.0])}, path)
    mode, function = ("w", "save_parameters") if operation == "save" else ("r", "load_parameters")
    with open(path, mode) as f, pytest.raises(TypeError, match=r"^%s: f is a file opened in text mode; a parameter "
                                                              r"file is opened in binary mode \('%sb'\)$"
                                                              % (function, mode)):
        if operation == "save":
            save_parameters({"w": QTensor([2.0])}, f)
        else:
            load_parameters(f)


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into a read-only folder")
def test_a_save_into_a_read_only_folder_names_the_target(tmp_path):
    folder = tmp_path / "read-only"
    folder.mkdir()
    folder.chmod(0o500)
    try:
        with pytest.raises(PermissionError) as caught:
            save_parameters({"w": QTensor([1.0])}, folder / "m.params")
    finally:
        folder.chmod(0o700)
    assert caught.value.filename == str(folder / "m.params")


@pytest.mark.parametrize("obj", [5, None, [("w", QTensor([1.0]))], "w"], ids=repr)
def test_save_refuses_an_object_that_is_not_a_mapping_and_keeps_the_file(tmp_path, obj):
    path = tmp_path / "m.params"
    save_parameters({"a": QTensor([1.0])}, path)
    before = path.read_bytes()
    with pytest.raises(TypeError, match="save_parameters takes a mapping from parameter name "
                                        "to QTensor") as caught:
        save_parameters(obj, path)
    assert isinstance(caught.value, AttributeError)  # what a missing items raised before
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["m.params"]


def _ext(opcode, width):
    return b"\x80\x02" + opcode + (1).to_bytes(width, "little") + b"."


NOT_PARAMETER_FILES = {
    "text": b"hello, this is a text file\nwith two lines\n",
    "random bytes": bytes(np.random.default_rng(5).integers(0, 256, 512, dtype=np.uint8)),
    "an unknown opcode": b"\x80\x02\xff.",
    "a call with nothing to call": b"\x80\x02R.",
    "a protocol 0 int that is not a number": b"Iabc\n.",
    "an unsupported protocol": b"\x80\x09}.",
    "extension code, one byte": _ext(pickle.EXT1, 1),
    "extension code, two bytes": _ext(pickle.EXT2, 2),
    "extension code, four bytes": _ext(pickle.EXT4, 4),
    "a parameter file cut short": pickle.dumps({"w": np.zeros(8)}, protocol=2)[:60],
    "a pickle of a list": pickle.dumps([np.zeros(2)], protocol=2),
    "a pickle of an array": pickle.dumps(np.zeros(2), protocol=2),
    "a pickle of a number": pickle.dumps(3, protocol=2),
}


@pytest.mark.parametrize("data", NOT_PARAMETER_FILES.values(), ids=NOT_PARAMETER_FILES.keys())
def test_a_file_that_is_not_a_parameter_file_is_an_unpickling_error_saying_so(tmp_path, data):
    path = tmp_path / "m.params"
    path.write_bytes(data)
    with pytest.raises(pickle.UnpicklingError, match="is not a parameter file") as caught:
        load_parameters(path)
    assert str(path) in str(caught.value)


def test_an_empty_file_is_the_end_of_input_saying_it_is_not_a_parameter_file(tmp_path):
    path = tmp_path / "m.params"
    path.write_bytes(b"")
    with pytest.raises(EOFError, match="is empty: not a parameter file"):
        load_parameters(path)


@pytest.mark.parametrize("protocol", [storage.DEFAULT_PROTOCOL, pickle.HIGHEST_PROTOCOL])
def test_two_hundred_megabytes_of_distinct_arrays_load(tmp_path, monkeypatch, protocol):
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    rows = np.random.default_rng(1).random((50, 500_000))  # 50 arrays of 4 MB
    path = tmp_path / "big.params"
    save_parameters({"w%d" % i: QTensor(row) for i, row in enumerate(rows)}, path)
    del rows
    loaded = load_parameters(path)
    assert len(loaded) == 50
    expected = np.random.default_rng(1).random((50, 500_000))
    for i in (0, 49):
        np.testing.assert_array_equal(loaded["w%d" % i].to_numpy(), expected[i])


# Values no tensor is made of: each is refused naming its entry, where it escaped as
# another error (or an engine error) before.
NOT_ARRAYS = {
    "text": "abc",
    "a huge integer": 1 << 2000,
    "a list of huge integers": [1 << 2000],
    "a list of texts": ["a", "b"],
    "rows of unequal lengths": [[1.0, 2.0], [3.0]],
    "nothing": None,
    "a dict": {"inner": np.zeros(2)},
}


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
@pytest.mark.parametrize("value", NOT_ARRAYS.values(), ids=NOT_ARRAYS.keys())
def test_an_entry_that_is_no_array_is_refused_naming_it(tmp_path, value, protocol):
    path = tmp_path / "m.params"
    path.write_bytes(pickle.dumps({"a": np.zeros(2), "bad.weight": value}, protocol=protocol))
    with pytest.raises(pickle.UnpicklingError) as caught:
        load_parameters(path)
    assert str(caught.value) == ("%r is not a parameter file: the entry 'bad.weight' holds a %s where a "
                                 "parameter file holds an array" % (str(path), type(value).__name__))


# Numbers a tensor is made of: they load as the tensor QTensor makes of them, as they did
# before entries were checked.
NUMBERS = {
    "a number": 1.5,
    "an integer": 7,
    "a numpy scalar": np.float32(1.5),
    "a list of numbers": [1.0, 2.0],
    "a list repeating one row": [[0.0] * 10] * 20,
    "a tuple of booleans": (True, False),
}


@pytest.mark.parametrize("value", NUMBERS.values(), ids=NUMBERS.keys())
def test_an_entry_of_numbers_loads_as_its_tensor(value):
    loaded = load_parameters(io.BytesIO(pickle.dumps({"a": np.zeros(2), "w": value}, protocol=2)))
    expected = QTensor(value)
    assert loaded["w"].dtype == expected.dtype and loaded["w"].shape == expected.shape
    np.testing.assert_array_equal(loaded["w"].to_numpy(), expected.to_numpy())


@pytest.mark.parametrize("value", [[], [[]], [1.0, []]], ids=["empty list", "empty row", "a row beside a number"])
def test_a_list_no_tensor_can_hold_is_refused_naming_its_entry(value):
    with pytest.raises(pickle.UnpicklingError, match="^the data read is not a parameter file: the entry 'w' holds "):
        load_parameters(io.BytesIO(pickle.dumps({"w": value}, protocol=2)))


@pytest.mark.parametrize("shape", [(0,), (0, 3), (3, 0, 2)], ids=str)
def test_an_array_no_tensor_can_hold_is_refused_naming_its_entry(shape):
    data = pickle.dumps({"w": np.zeros(shape, np.float32)}, protocol=2)
    with pytest.raises(pickle.UnpicklingError, match=r"^the data read is not a parameter file: the entry 'w' "
                                                     r"holds an array of shape \(%s" % shape[0]):
        load_parameters(io.BytesIO(data))


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_every_element_type_and_tied_entries_load_at_every_protocol(monkeypatch, protocol):
    from zazezad import dtype as dtypes
    monkeypatch.setattr(storage, "DEFAULT_PROTOCOL", protocol)
    rng = np.random.default_rng(3)
    saved = OrderedDict()
    for code in range(dtypes.kcomplex128 + 1):
        values = (rng.standard_normal((2, 3)) * 50).astype(np.complex128)
        saved["t%d" % code] = QTensor(values.real if code < dtypes.kcomplex64 else values, dtype=code)
    saved["scalar"] = QTensor(np.array(2.5))
    saved["tied"] = saved["t%d" % dtypes.kfloat32]  # one tensor under two names
    saved[7] = QTensor([1.0])  # a plain key that is no string
    buffer = io.BytesIO()
    save_parameters(saved, buffer)
    buffer.seek(0)
    loaded = load_parameters(buffer)
    assert list(loaded) == list(saved)
    for key, tensor in saved.items():
        assert loaded[key].dtype == tensor.dtype and loaded[key].shape == tensor.shape
        np.testing.assert_array_equal(loaded[key].to_numpy(), tensor.to_numpy())


@pytest.mark.parametrize("through", ["path", "BytesIO", "pipe"])
def test_a_refusal_names_the_file_it_read(tmp_path, stream_writer, through):
    data = b"\x80\x02}X\x01\x00\x00\x00wcnumpy\ndtype\nX\x02\x00\x00\x00f8\x89\x88\x87R}bs."
    path = tmp_path / "m.params"
    path.write_bytes(data)
    source, name = {"path": (path, repr(str(path))), "BytesIO": (io.BytesIO(data), "the data read"),
                    "pipe": (None, "the data read")}[through]
    if source is None:
        source = stream_writer(data)
    with pytest.raises(pickle.UnpicklingError, match="^%s is not a parameter file: " % re.escape(name)):
        load_parameters(source)


def test_a_deeply_nested_value_is_refused_naming_its_entry():
    # 150,000 one-element tuples under the key 'w', a byte string in front paying for them.
    depth = 150_000
    pad = (48 * depth + 4096 - (1 << 20)) // 32 + 4096
    data = (b"\x80\x04}\x8e" + pad.to_bytes(8, "little") + bytes(pad) + b"0X\x01\x00\x00\x00w"
            + b"K\x01" + b"\x85" * depth + b"s.")
    with pytest.raises(pickle.UnpicklingError, match="the entry 'w' holds a tuple where"):
        load_parameters(io.BytesIO(data))


@pytest.mark.parametrize("protocol", [0, 1, 2, 3])
def test_a_refusal_inside_an_entry_names_the_entry(protocol):
    # Cut inside the second array's bytes (protocols 4 and 5 read the whole frame first).
    data = pickle.dumps({"a": np.zeros(3), "b.weight": np.ones(40)}, protocol=protocol)[:-40]
    with pytest.raises(pickle.UnpicklingError, match="^the data read is not a parameter file: in the entry "
                                                     "'b.weight': (pickle data was truncated|malformed)"):
        load_parameters(io.BytesIO(data))


# An array as the rebuild makes it with elements and no state after it: the file never
# sets its values, which would be whatever memory the array was given.
_UNSET_ARRAY = (b"cnumpy.core.multiarray\n_reconstruct\ncnumpy\nndarray\n%s\x85C\x01b\x87R")
UNSET_VALUES = {
    "eight elements": b"\x80\x02}X\x01\x00\x00\x00w" + _UNSET_ARRAY % b"K\x08" + b"s.",
    "500 elements after a 4 kB entry": (pickle.dumps({"pad": np.zeros(4096, np.uint8)}, protocol=2)[:-1]
                                        + b"X\x01\x00\x00\x00w" + _UNSET_ARRAY % b"M\xf4\x01" + b"s."),
}


@pytest.mark.parametrize("data", UNSET_VALUES.values(), ids=UNSET_VALUES.keys())
def test_an_array_whose_values_the_file_never_sets_is_refused(data):
    with pytest.raises(pickle.UnpicklingError, match=r"^the data read is not a parameter file: in the entry 'w': "
                                                     r"an array rebuilt with a shape other than \(0,\) holds "
                                                     r"values this file never sets"):
        load_parameters(io.BytesIO(data))


def _as_memoryview(payload):
    """A protocol 5 pickle of {'w': memoryview(payload)}: a byte array made read-only."""
    return (b"\x80\x05}X\x01\x00\x00\x00w" + pickle.BYTEARRAY8 + len(payload).to_bytes(8, "little")
            + payload + pickle.READONLY_BUFFER + b"s.")


def _nested(depth):
    value = 1.0
    for _ in range(depth):
        value = [value]
    return value


# Values no tensor holds that escaped as the engine's or the constructor's own error:
# (the file, what the refusal says the entry holds).
ESCAPED_VALUES = {
    "20 axes": (pickle.dumps({"w": np.ones((1,) * 20, np.float32)}, protocol=2),
                "an array of 20 axes, and a tensor has at most 19"),
    "32 axes": (pickle.dumps({"w": np.ones((1,) * 32, np.int8)}, protocol=4),
                "an array of 32 axes, and a tensor has at most 19"),
    "numbers nested 20 deep": (pickle.dumps({"w": _nested(20)}, protocol=2), "a list where a parameter file"),
    "uint64 of 2**63": (pickle.dumps({"w": np.array([1, 2 ** 63], np.uint64)}, protocol=2),
                        "uint64 values of 2**63 or more"),
    "a uint64 scalar of 2**64 - 1": (pickle.dumps({"w": np.uint64(2 ** 64 - 1)}, protocol=2),
                                     "uint64 values of 2**63 or more"),
    "a bytearray": (pickle.dumps({"w": bytearray(b"\x01\x02")}, protocol=2), "a bytearray where"),
    "a bytearray at protocol 5": (pickle.dumps({"w": bytearray(b"\x01\x02")}, protocol=5), "a bytearray where"),
    "a memoryview": (_as_memoryview(b"\x01\x02"), "a memoryview where"),
}


@pytest.mark.parametrize("data, holds", ESCAPED_VALUES.values(), ids=ESCAPED_VALUES.keys())
def test_a_value_no_tensor_holds_is_refused_naming_its_entry(data, holds):
    with pytest.raises(pickle.UnpicklingError, match="^the data read is not a parameter file: the entry 'w' holds "
                                                     + re.escape(holds)):
        load_parameters(io.BytesIO(data))


def _converting_to(values):
    """A tensor whose conversion to the host gives ``values``, as a subclass's own may."""
    class Converted(QTensor):
        def to_numpy(self):
            return values
    return Converted([1.0])


class Name(str):
    pass


class Subarray(np.ndarray):
    pass


# What save_parameters is given that its loader refuses: (key, tensor, the error and the
# start of what the refusal says after "save_parameters: ").
UNLOADABLE = {
    "a tuple key": (("a", 1), QTensor([1.0]), TypeError, "the key ('a', 1) is a tuple, and the keys"),
    "a frozenset key": (frozenset({"a"}), QTensor([1.0]), TypeError, "the key frozenset({'a'}) is a frozenset"),
    "a numpy integer key": (np.int64(3), QTensor([1.0]), TypeError, "the key 3 is a int64"),
    "a key of a str subclass": (Name("w"), QTensor([1.0]), TypeError, "the key 'w' is a Name"),
    "an empty array": ("w", _converting_to(np.zeros((2, 0), np.float32)), ValueError,
                       "the entry 'w' holds an array of shape (2, 0)"),
    "an array of 20 axes": ("w", _converting_to(np.ones((1,) * 20)), ValueError,
                            "the entry 'w' holds an array of 20 axes"),
    "uint64 values of 2**63": ("w", _converting_to(np.array([2 ** 63], np.uint64)), ValueError,
                               "the entry 'w' holds uint64 values of 2**63 or more"),
    "an array of objects": ("w", _converting_to(np.array([1.0, None])), TypeError,
                            "the entry 'w' holds a ndarray where"),
    "an array subclass": ("w", _converting_to(np.ones(2).view(Subarray)), TypeError,
                          "the entry 'w' holds a Subarray where"),
    "text": ("w", _converting_to("1.0"), TypeError, "the entry 'w' holds a str where"),
}


@pytest.mark.parametrize("key, tensor, error, refusal", UNLOADABLE.values(), ids=UNLOADABLE.keys())
def test_a_save_its_loader_would_refuse_writes_nothing_and_keeps_the_old_file(tmp_path, key, tensor, error,
                                                                               refusal):
    path = tmp_path / "m.params"
    save_parameters({"a": QTensor([1.0])}, path)
    before = path.read_bytes()
    saved = OrderedDict([("first", QTensor([2.0])), (key, tensor)])
    buffer = io.BytesIO()
    for target in (path, buffer):
        with pytest.raises(error, match="^save_parameters: " + re.escape(refusal)):
            save_parameters(saved, target)
    assert buffer.getvalue() == b""
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["m.params"]
    # The same entry written by pickle itself is a file the loader refuses.
    with pytest.raises(pickle.UnpicklingError, match="is not a parameter file"):
        load_parameters(io.BytesIO(pickle.dumps({key: tensor.to_numpy()}, protocol=storage.DEFAULT_PROTOCOL)))


def test_the_entries_of_tensors_pass_in_bulk(monkeypatch):
    # One look at all entries stands in for the judgement of each, which only names a fault.
    def one_by_one(key, value):
        raise AssertionError("entry %r judged by itself" % (key,))
    monkeypatch.setattr(storage, "_entry_fault", one_by_one)
    saved = OrderedDict([("w", QTensor(np.ones((2, 3), np.float32))), ("b", QTensor(np.arange(3))),
                         (7, QTensor(np.array(2.5))), ("c", QTensor(np.array([1j])))])
    buffer = io.BytesIO()
    save_parameters(saved, buffer)
    buffer.seek(0)
    loaded = load_parameters(buffer)
    assert list(loaded) == list(saved) and [t.shape for t in loaded.values()] == [t.shape for t in saved.values()]
