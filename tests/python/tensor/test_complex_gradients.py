"""Complex derivatives of pow and sign against their formulas evaluated per element with
Python's complex arithmetic, on the host and a GPU.

The stored gradient of z for the upstream gradient g of f(z) is g conj(f'(z)) for an
analytic f; for a real loss L it is dL/dRe z + i dL/dIm z."""
import cmath

import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.tensor import QTensor, tensor as T

COMPLEX = [kcomplex64, kcomplex128]
NUMPY = {kfloat32: np.float32, kfloat64: np.float64, kcomplex64: np.complex64, kcomplex128: np.complex128}
# Relative error of a few roundings of the precision's transcendental functions.
TOLERANCE = {kcomplex64: 2e-5, kcomplex128: 1e-12}


def _devices():
    return pytest.mark.parametrize("device", [0, 1000])


def _on(device, request):
    if device:
        request.getfixturevalue("gpu")
    return device


def _tensor(values, dtype, device, grad=True):
    return QTensor(np.asarray(values, NUMPY[dtype]), dtype=dtype, device=device, requires_grad=grad)


def _close(got, want, dtype):
    np.testing.assert_allclose(np.asarray(got, np.complex128), np.asarray(want, np.complex128),
                               rtol=TOLERANCE[dtype], atol=TOLERANCE[dtype])


def _base_gradient(g, a, b):
    return g * (b * a ** (b - 1)).conjugate()


def _exponent_gradient(g, a, b):
    return g * (cmath.log(a) * a ** b).conjugate()


def _elementwise(rule, g, a, b):
    a, b = np.broadcast_arrays(np.asarray(a, np.complex128), np.asarray(b, np.complex128))
    return np.array([rule(complex(gi), complex(ai), complex(bi)) for gi, ai, bi in zip(g.ravel(), a.ravel(), b.ravel())]
                    ).reshape(a.shape)


def _reduced(grad, shape, real):
    """The gradient of a broadcast operand: summed over the axes it was broadcast along."""
    grad = grad.sum(axis=tuple(range(grad.ndim - len(shape)))) if grad.ndim > len(shape) else grad
    for axis, n in enumerate(shape):
        if n == 1 and grad.shape[axis] != 1:
            grad = grad.sum(axis=axis, keepdims=True)
    return grad.real if real else grad


BASES = [[1.2 + 0.5j, -0.7 + 1.1j, 0.3 - 0.9j], [2.0 - 0.4j, -1.5 - 0.2j, 0.6 + 0.05j]]
EXPONENTS = [[0.7 - 0.3j, -1.2 + 0.4j, 2.5 + 0.0j], [0.0 + 1.0j, 1.5 - 2.0j, -0.5 - 0.5j]]
SEEDS = [[1.0 + 0.0j, 0.5 - 1.5j, -2.0 + 0.25j], [0.75 + 0.5j, -1.0 - 1.0j, 3.0 - 0.5j]]

# (base, base dtype, exponent, exponent dtype): tensor ** tensor with complex and real
# operands, and with broadcasting.
TENSOR_FORMS = {
    "complex ** complex": (BASES, None, EXPONENTS, None),
    "complex ** complex broadcast": (BASES, None, [EXPONENTS[0]], None),
    "complex broadcast ** complex": ([[BASES[0][0]], [BASES[1][1]]], None, EXPONENTS, None),
    "real ** complex": ([[1.2, 0.4, 2.5], [0.8, 1.7, 0.3]], "real", EXPONENTS, None),
    "complex ** real": (BASES, None, [[0.7, -1.2, 2.5], [0.3, 1.5, -0.5]], "real"),
}


@_devices()
@pytest.mark.parametrize("dtype", COMPLEX)
@pytest.mark.parametrize("form", sorted(TENSOR_FORMS))
def test_pow_of_two_tensors_has_both_conjugate_derivatives(form, dtype, device, request):
    device = _on(device, request)
    base, base_kind, exponent, exponent_kind = TENSOR_FORMS[form]
    real = {kcomplex64: kfloat32, kcomplex128: kfloat64}[dtype]
    a = _tensor(base, real if base_kind else dtype, device)
    b = _tensor(exponent, real if exponent_kind else dtype, device)
    y = T.pow(a, b)
    g = np.asarray(SEEDS, NUMPY[dtype])
    y.backward(QTensor(g, dtype=dtype, device=device))
    want_a = _reduced(_elementwise(_base_gradient, g, base, exponent), np.shape(base), bool(base_kind))
    want_b = _reduced(_elementwise(_exponent_gradient, g, base, exponent), np.shape(exponent), bool(exponent_kind))
    assert a.grad.dtype == a.dtype and b.grad.dtype == b.dtype
    _close(a.grad.to_numpy(), want_a, dtype)
    _close(b.grad.to_numpy(), want_b, dtype)


def test_pow_base_derivative_of_the_example():
    a = QTensor([1.2 + 0.5j], requires_grad=True)
    T.pow(a, QTensor([0.7 - 0.3j])).backward()
    want = ((0.7 - 0.3j) * (1.2 + 0.5j) ** (0.7 - 0.3j - 1)).conjugate()
    _close(a.grad.to_numpy(), [want], a.dtype)


@_devices()
@pytest.mark.parametrize("dtype", COMPLEX)
@pytest.mark.parametrize("number", [0.7 - 0.3j, 2.5, -1.5j])
def test_pow_with_a_number_exponent(number, dtype, device, request):
    device = _on(device, request)
    a = _tensor(BASES[0], dtype, device)
    g = np.asarray(SEEDS[0], NUMPY[dtype])
    (a ** number).backward(QTensor(g, dtype=dtype, device=device))
    _close(a.grad.to_numpy(), _elementwise(_base_gradient, g, BASES[0], number), dtype)


@_devices()
@pytest.mark.parametrize("dtype", COMPLEX)
@pytest.mark.parametrize("number", [0.7 - 0.3j, 2.0, -1.5 + 0.5j])
def test_pow_of_a_number_base(number, dtype, device, request):
    device = _on(device, request)
    b = _tensor(EXPONENTS[1], dtype, device)
    g = np.asarray(SEEDS[1], NUMPY[dtype])
    (number ** b).backward(QTensor(g, dtype=dtype, device=device))
    _close(b.grad.to_numpy(), _elementwise(_exponent_gradient, g, number, EXPONENTS[1]), dtype)


def _sign_gradient(g, z):
    """g mapped through the derivative of z/|z| (0 at z = 0)."""
    if z == 0:
        return 0j
    s = z / abs(z)
    return (g - s * (g * s.conjugate()).real) / abs(z)


POINTS = [1 + 1j, 2 - 1j, 0j, -0.5 + 0.0j, 0.0 - 3.0j, -1e-3 + 2e-3j, 40.0 + 0.5j, -0.0 - 0.0j]
POINT_SEEDS = [1.0 + 0.0j, 0.5 - 2.0j, 3.0 + 1.0j, -1.0 + 0.5j, 0.25 + 0.25j, 1.0 - 1.0j, -2.0 + 0.0j, 1.0 + 1.0j]


@_devices()
@pytest.mark.parametrize("dtype", COMPLEX)
def test_complex_sign_has_the_derivative_of_z_over_its_modulus(dtype, device, request):
    device = _on(device, request)
    z = _tensor(POINTS, dtype, device)
    g = np.asarray(POINT_SEEDS, NUMPY[dtype])
    T.sign(z).backward(QTensor(g, dtype=dtype, device=device))
    stored = np.asarray(POINTS, NUMPY[dtype])
    want = [_sign_gradient(complex(gi), complex(zi)) for gi, zi in zip(g, stored)]
    got = z.grad.to_numpy()
    assert z.grad.dtype == dtype and not np.isnan(got).any()
    _close(got, want, dtype)


@_devices()
@pytest.mark.parametrize("dtype", COMPLEX)
def test_complex_sign_of_a_real_loss(dtype, device, request):
    device = _on(device, request)
    z = _tensor([1 + 1j, 2 - 1j], dtype, device)
    T.sums(T.real(T.sign(z))).backward()
    _close(z.grad.to_numpy(), [0.5 ** 1.5 * (1 - 1j), (0.2 + 0.4j) / 5 ** 0.5], dtype)


@_devices()
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
def test_real_sign_has_gradient_zero(dtype, device, request):
    device = _on(device, request)
    x = _tensor([1.5, -2.0, 0.0, -0.0], dtype, device)
    T.sign(x).backward(QTensor(np.ones(4), dtype=dtype, device=device))
    assert x.grad.to_numpy().tolist() == [0, 0, 0, 0]
