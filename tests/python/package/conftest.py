import pytest

from zazezad.dtype import get_default_dtype, set_default_dtype


@pytest.fixture
def default_float64():
    previous = get_default_dtype()
    set_default_dtype(7)
    yield
    set_default_dtype(previous)
