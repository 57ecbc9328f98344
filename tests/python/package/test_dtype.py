import os
import subprocess
import sys

import numpy as np
import pytest

import zazezad.dtype as zd

ROOT = os.path.dirname(os.path.dirname(zd.__file__))


def test_codes_and_map_agree_with_the_engine():
    from zazezad import _core
    for code in range(10):
        np_type = zd.dtype_map[str(code)]
        assert _core.Tensor(np.zeros(2, dtype=np_type)).dtype == code
    assert zd.dtype_map["None"] is None
    assert list(zd.dtype_map) == [str(c) for c in range(10)] + ["None"]


@pytest.mark.parametrize("code,name", [(0, "kbool"), (5, "kint64"), (6, "kfloat32"), (9, "kcomplex128"), (42, None)])
def test_readable_names(code, name):
    assert zd.get_readable_dtype_str(code) == name


@pytest.mark.parametrize("bad", [5, 8, 6.0, True, None, "6"])
def test_set_default_dtype_refuses_all_but_the_float_codes(bad):
    before = zd.get_default_dtype()
    with pytest.raises(ValueError, match="Only float64 or float32 can be set as default data type."):
        zd.set_default_dtype(bad)
    assert zd.get_default_dtype() == before


def test_set_default_dtype_switches(default_float64):
    assert zd.get_default_dtype() == zd.kfloat64
    zd.set_default_dtype(zd.kfloat32)
    assert zd.get_default_dtype() == zd.kfloat32


@pytest.mark.parametrize("code,ok", [(6, True), (7, True), (8, True), (9, True), (0, False), (5, False)])
def test_valid_param_dtype(code, ok):
    assert zd.valid_param_dtype(code) is ok


def test_import_emits_no_deprecation_warning():
    out = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-c", "import zazezad.dtype"],
                         capture_output=True, text=True, cwd=ROOT)
    assert out.returncode == 0, out.stderr
