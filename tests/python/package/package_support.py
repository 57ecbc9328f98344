"""Shared test helpers of the package tests."""
import pytest

from zazezad import _core


def native_has(*names):
    """Skip marker for tests that need native operations other areas bind."""
    missing = [n for n in names if not hasattr(_core.Tensor, n) and not hasattr(_core.kelto, n)]
    return pytest.mark.skipif(bool(missing), reason="native operations not bound yet: " + ", ".join(missing))
