import pytest


def _gpu_count():
    from zazezad import _core
    try:
        return _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        return 0


@pytest.fixture
def gpu():
    """The first GPU's device code; skips where the engine sees no GPU."""
    if _gpu_count() < 1:
        pytest.skip("no GPU device")
    return 1000


@pytest.fixture
def two_gpus():
    """The device codes of the first two GPUs; skips where the engine sees fewer."""
    if _gpu_count() < 2:
        pytest.skip("fewer than two GPU devices")
    return 1000, 1001
