import io
import os
import pickle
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
