import numpy as np
import pytest

import verazara


@pytest.fixture(autouse=True)
def seeded_shots():
    """Every layer's machine draws its shots from a fixed seed."""
    verazara.set_shot_seed(2024)
    yield
    verazara.set_shot_seed(0)


@pytest.fixture
def gpu_export_refused():
    """The first GPU's device code, once host-only NumPy export refuses GPU tensors."""
    from zazezad import _core
    try:
        count = _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        count = 0
    if count < 1:
        pytest.skip("no GPU device")
    probe = _core.Tensor(np.zeros(2))
    probe.toGPU(1000)
    try:
        np.array(probe)
    except ValueError:
        return 1000
    pytest.skip("the engine's NumPy export still accepts GPU tensors (fixed with the engine faults)")
