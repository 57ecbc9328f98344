"""fill_ with a Python float or complex number sets the element NumPy makes of it in the
tensor's dtype, every bit of a double kept where the dtype holds it, host and GPU; Python
numbers reach the engine's fill as they are."""
import numpy as np
import pytest

from zazezad.dtype import kbool, kint8, kfloat32, kfloat64, kcomplex64, kcomplex128
from zazezad.tensor import QTensor, _native

DEVICES = [0, 1000]
REAL = [0.1, 1e300, 1e-50, -2.0 ** -1074, 16777217.0]
COMPLEX = [0.1 + 0.2j, 1e300 - 1e-50j, complex(1e-320, -7.0)]
DTYPES = {kfloat32: np.float32, kfloat64: np.float64, kcomplex64: np.complex64, kcomplex128: np.complex128}
NUMPY_DTYPES = {kbool: np.bool_, kint8: np.int8, **DTYPES}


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


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype, value", [(kint8, -128), (kfloat32, 2 ** 70), (kfloat64, True), (kbool, 2 ** 70)])
def test_python_numbers_reach_the_engine_fill_as_they_are(dtype, value, device, monkeypatch):
    def converted(*args):
        raise AssertionError("the package converted the number")
    monkeypatch.setattr(_native, "checked_integer", converted)
    monkeypatch.setattr(_native, "_as_float", converted)
    t = QTensor(np.zeros(2), dtype=dtype, device=device).fill_(value)
    np.testing.assert_array_equal(t.to_numpy(), np.full(2, value, dtype=NUMPY_DTYPES[dtype]))
    # The engine refuses what the dtype cannot hold, with the package's message.
    with pytest.raises(OverflowError, match=r"^integer 128 out of bounds for kint8$"):
        QTensor(np.zeros(2), dtype=kint8, device=device).fill_(128)
