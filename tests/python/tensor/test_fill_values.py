"""fill_ with a Python float or complex number sets the element NumPy makes of it in the
tensor's dtype, every bit of a double kept where the dtype holds it, host and GPU."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64, kcomplex64, kcomplex128
from zazezad.tensor import QTensor

DEVICES = [0, 1000]
REAL = [0.1, 1e300, 1e-50, -2.0 ** -1074, 16777217.0]
COMPLEX = [0.1 + 0.2j, 1e300 - 1e-50j, complex(1e-320, -7.0)]
DTYPES = {kfloat32: np.float32, kfloat64: np.float64, kcomplex64: np.complex64, kcomplex128: np.complex128}


def _package_fill(t, value):
    assert t.fill_(value) is t


def _engine_fill(t, value):
    t.data.fill_(value)


FILLS = {"fill_": _package_fill, "engine fill_": _engine_fill}


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("fill", list(FILLS))
@pytest.mark.parametrize("dtype, value", [(d, v) for d in DTYPES for v in REAL]
                         + [(d, v) for d in (kcomplex64, kcomplex128) for v in COMPLEX])
def test_a_fill_keeps_the_value_the_dtype_holds(dtype, value, fill, device):
    t = QTensor(np.ones(3), dtype=dtype, device=device)
    with np.errstate(over="ignore", under="ignore"):
        expected = np.full(3, value, dtype=DTYPES[dtype])
    FILLS[fill](t, value)
    got = t.to_numpy()
    assert got.dtype == expected.dtype
    # Bit for bit: a value rounded through single precision differs in its low bits.
    assert got.tobytes() == expected.tobytes(), (got, expected)
