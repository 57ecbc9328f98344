import pytest


@pytest.fixture
def gpu():
    """The first GPU's device code; skips where the engine sees no GPU."""
    from zazezad.device import DEV_GPU_0, gpu_count
    try:
        count = gpu_count()
    except RuntimeError:
        count = 0
    if count < 1:
        pytest.skip("no GPU device")
    return DEV_GPU_0
