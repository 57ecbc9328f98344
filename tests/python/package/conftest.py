import pytest

from zazezad import _core
from zazezad.dtype import get_default_dtype, set_default_dtype


def native_has(*names):
    """Skip marker for tests that need native operations other areas bind."""
    missing = [n for n in names if not hasattr(_core.Tensor, n) and not hasattr(_core.kelto, n)]
    return pytest.mark.skipif(bool(missing), reason="native operations not bound yet: " + ", ".join(missing))


@pytest.fixture
def default_float64():
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)
