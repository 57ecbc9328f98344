import pytest

from zazezad.dtype import kfloat32, kfloat64


def _gpu_count():
    from zazezad import _core
    try:
        return _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        return 0


@pytest.fixture(params=[0, 1000], ids=["host", "gpu"])
def device(request):
    """Each optimizer test runs on the host and on the first (emulated) GPU."""
    if request.param and _gpu_count() < 1:
        pytest.skip("no GPU device")
    return request.param


@pytest.fixture
def gpu():
    if _gpu_count() < 1:
        pytest.skip("no GPU device")
    return 1000


@pytest.fixture(params=[kfloat32, kfloat64], ids=["float32", "float64"])
def real_dtype(request):
    return request.param
