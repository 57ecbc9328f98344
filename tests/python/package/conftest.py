import pytest

from zazezad.dtype import get_default_dtype, set_default_dtype


@pytest.fixture
def default_float64():
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)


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
