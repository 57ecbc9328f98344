"""Derivatives that call a native kelto.*_grad rule must give the bytes the tensor-method
formulas gave, for every floating dtype and on a GPU, special values included."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64, kcomplex64, kcomplex128
from zazezad.tensor import QTensor, tensor
from zazezad.tensor import _native

FLOATING = [kfloat32, kfloat64, kcomplex64, kcomplex128]

_NEGATIVE_NAN = -np.nan  # another payload than the NaN the values hold
_REAL = [0.0, -0.0, 0.5, -0.75, 2.0, -3.5, 1e-30, 40.0, np.nan, np.inf, -np.inf, 0.999, np.nan, 1.0]
_SEED = [1.0, -0.0, 0.0, 2.5, -1.25, np.nan, 3.0, -7.0, _NEGATIVE_NAN, 0.5, -0.5, 1.0, 2.0, _NEGATIVE_NAN]


def _values(real, dtype):
    if dtype in (kcomplex64, kcomplex128):
        return np.array([complex(r, s) for r, s in zip(real, reversed(real))])
    return np.array(real)


def conj(n):
    return _native.conj(n)


# name: (forward, old formula of the derivative (g, x, y) or for binary ones (g, a, b, y) per input)
UNARY = {
    "exp": (tensor.exp, lambda g, x, y: g.mult(conj(y))),
    "log": (tensor.log, lambda g, x, y: g.div(conj(x))),
    "sqrt": (tensor.sqrt, lambda g, x, y: g.div(conj(y).mult(2))),
    "atan": (tensor.atan, lambda g, x, y: g.div(conj(x.square().add(1)))),
    "asin": (tensor.asin, lambda g, x, y: g.div(conj(x.square().neg().add(1).sqrt()))),
}

BINARY = {
    "mul": (tensor.mul, lambda g, a, b, y: g.mult(conj(b)), lambda g, a, b, y: g.mult(conj(a))),
    "div": (tensor.div, lambda g, a, b, y: g.div(conj(b)), lambda g, a, b, y: g.mult(conj(y.div(b))).neg()),
}


def _bytes(native):
    return _native.to_numpy(native).tobytes()


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype", FLOATING)
@pytest.mark.parametrize("name", sorted(UNARY))
def test_unary_gradient_bytes_are_the_formulas(name, dtype, device, request):
    if device:
        request.getfixturevalue("gpu")
    forward, formula = UNARY[name]
    x = QTensor(_values(_REAL, dtype), dtype=dtype, device=device, requires_grad=True)
    seed = QTensor(_values(_SEED, dtype), dtype=dtype, device=device)
    y = forward(x)
    y.backward(seed)
    assert x.grad.to_numpy().tobytes() == _bytes(formula(seed.data, x.data, y.data))


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtypes", [(kfloat32, kfloat32), (kfloat64, kfloat64), (kcomplex64, kcomplex64),
                                    (kcomplex128, kcomplex128), (kfloat32, kfloat64), (kfloat64, kcomplex64),
                                    (kcomplex64, kcomplex128), (kcomplex128, kfloat32)])
@pytest.mark.parametrize("name", sorted(BINARY))
def test_binary_gradient_bytes_are_the_formulas(name, dtypes, device, request):
    if device:
        request.getfixturevalue("gpu")
    forward, da, db = BINARY[name]
    a = QTensor(_values(_REAL, dtypes[0]), dtype=dtypes[0], device=device, requires_grad=True)
    b = QTensor(_values(list(reversed(_REAL)), dtypes[1]), dtype=dtypes[1], device=device, requires_grad=True)
    y = forward(a, b)
    seed = QTensor(_values(_SEED, y.dtype), dtype=y.dtype, device=device)
    y.backward(seed)
    for t, formula in ((a, da), (b, db)):
        want = _native.cast(formula(seed.data, a.data, b.data, y.data), t.dtype)
        assert t.grad.to_numpy().tobytes() == _bytes(want), t is a
