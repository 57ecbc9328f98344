import os
import sys

import pytest

# The ONNX helpers (onnx_harness) serve the export tests of the layers too.
ONNX_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "onnx")
if ONNX_TESTS not in sys.path:
    sys.path.insert(0, ONNX_TESTS)


@pytest.fixture(params=["cpu", "gpu"])
def device(request):
    """Each test once on the host and once on the first GPU (skipped without one)."""
    if request.param == "cpu":
        return 0
    return request.getfixturevalue("gpu")


@pytest.fixture
def opinfo_switch():
    """The export switch "save_opinfo", restored after the test."""
    from zazezad.onnx import export
    saved = export.global_dict["save_opinfo"]
    yield export
    export.set_global_onnx_convert_config_value("save_opinfo", saved)


@pytest.fixture
def default_float64():
    """float64 as the process default dtype while the test runs."""
    from zazezad.dtype import get_default_dtype, set_default_dtype, kfloat64
    previous = get_default_dtype()
    set_default_dtype(kfloat64)
    yield
    set_default_dtype(previous)
