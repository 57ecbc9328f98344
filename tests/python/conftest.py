import os
import sys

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


@pytest.fixture
def default_float64():
    """The package's default float is float64 for the length of one test."""
    from zazezad.dtype import get_default_dtype, set_default_dtype
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)
