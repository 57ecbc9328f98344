"""Native behaviour the package layer relies on but the engine does not give yet."""
import numpy as np
import pytest

from zazezad import _core


@pytest.mark.xfail(strict=True, reason="the native elementwise product prints both shapes to stdout "
                                       "before it refuses operands of unequal shapes")
def test_refused_product_prints_nothing(capfd):
    with pytest.raises(RuntimeError, match="Incompatible dims"):
        _core.Tensor(np.ones(2)).mult(_core.Tensor(np.ones(1)))
    assert capfd.readouterr().out == ""
