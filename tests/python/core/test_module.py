import sys

import numpy as np
import pytest

from zazezad import _core


def test_module_and_submodule_documentation():
    assert _core.__doc__ == "_core module"
    assert _core.kelto.__doc__ == "Bindings for ::kelto namespace"
    assert sys.modules["zazezad._core.kelto"] is _core.kelto


def test_device_constants():
    assert _core.kelto.DEV_CPU == 0
    assert [getattr(_core.kelto, f"DEV_GPU_{k}") for k in range(8)] == list(range(1000, 1008))


def test_host_pooling_switch():
    kelto = _core.kelto
    assert kelto.IfUseDynamicCPUMem() is True
    kelto.SetUseDynamicCPUMem(False)
    try:
        assert kelto.IfUseDynamicCPUMem() is False
        with pytest.raises(RuntimeError, match="SetUseDynamicCPUMem\\(True\\) is need."):
            _core.Tensor(np.ones(3))
    finally:
        kelto.SetUseDynamicCPUMem(flag=True)
    assert np.asarray(_core.Tensor(np.ones(3))).sum() == 3
