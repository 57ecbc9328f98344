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


@pytest.fixture
def default_float64():
    from zazezad.dtype import get_default_dtype, set_default_dtype
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)


@pytest.fixture
def cloud_token():
    """A token the cloud machine accepts for the length of one test."""
    import verazara
    token = "tok-" + "7f3a9c1e55d2b804"
    verazara.Skyvell.accepted_tokens.add(token)
    yield token
    verazara.Skyvell.accepted_tokens.discard(token)
