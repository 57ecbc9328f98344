"""Gradients of the elementary functions and nonzero, compared with NumPy.
Complex gradients multiply the incoming gradient by the conjugate of the
derivative."""
import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
kelto = _core.kelto

FLOATING = [np.float32, np.float64, np.complex64, np.complex128]


def sample(dtype, seed, low=-0.9, high=0.9):
    rng = np.random.default_rng(seed)
    values = rng.uniform(low, high, size=(2, 3))
    if np.issubdtype(dtype, np.complexfloating):
        values = values + 1j * rng.uniform(low, high, size=(2, 3))
    return values.astype(dtype)


def tolerance(dtype):
    return 2e-5 if dtype in (np.float32, np.complex64) else 1e-12


# name: (call, expected), with g the incoming gradient and a, b the operands.
GRADS = {
    "mult_grad": (lambda g, a, b: kelto.mult_grad(out_grad=g, other_opr=a), lambda g, a, b: g * np.conj(a)),
    "div_dxgrad": (lambda g, a, b: kelto.div_dxgrad(out_grad=g, y=a), lambda g, a, b: g / np.conj(a)),
    "div_dygrad": (lambda g, a, b: kelto.div_dygrad(out_grad=g, out=a, y=b), lambda g, a, b: -g * np.conj(a / b)),
    "exp_grad": (lambda g, a, b: kelto.exp_grad(out_grad=g, result=a), lambda g, a, b: g * np.conj(a)),
    "log_grad": (lambda g, a, b: kelto.log_grad(out_grad=g, input=a), lambda g, a, b: g / np.conj(a)),
    "square_grad": (lambda g, a, b: kelto.square_grad(out_grad=g, input=a), lambda g, a, b: 2 * np.conj(a) * g),
    "tanh_grad": (lambda g, a, b: kelto.tanh_grad(out_grad=g, output=a), lambda g, a, b: g * np.conj(1 - a * a)),
    "atan_grad": (lambda g, a, b: kelto.atan_grad(out_grad=g, self=a), lambda g, a, b: g / np.conj(1 + a * a)),
    "tan_grad": (lambda g, a, b: a.tan_grad(out_grad=g), lambda g, a, b: g * np.conj(1 + a * a)),
    "sqrt_grad": (lambda g, a, b: a.sqrt_grad(out_grad=g), lambda g, a, b: g / (2 * np.conj(a))),
}


@pytest.mark.parametrize("dtype", FLOATING)
@pytest.mark.parametrize("name", GRADS)
@pytest.mark.parametrize("device", [0, 1000])
def test_gradient_equals_numpy(name, dtype, device):
    call, expected = GRADS[name]
    g, a, b = sample(dtype, 1), sample(dtype, 2), sample(dtype, 3, 0.5, 2.0)
    on = (lambda x: T(x)) if device == 0 else (lambda x: T(x).GPU(device))
    got = call(on(g), on(a), on(b))
    assert got.device == device
    result = np.asarray(got.CPU())
    assert result.dtype == dtype
    np.testing.assert_allclose(result, expected(g, a, b), rtol=tolerance(dtype), atol=tolerance(dtype))


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("name, sign", [("asin_grad", 1), ("acos_grad", -1)])
def test_inverse_sine_and_cosine_gradients_equal_numpy(name, sign, dtype):
    g, x = sample(dtype, 4), sample(dtype, 5)
    got = np.asarray(getattr(kelto, name)(out_grad=T(g), input=T(x)))
    np.testing.assert_allclose(got, sign * g / np.sqrt(1 - x * x), rtol=tolerance(dtype))


def test_a_real_factor_takes_the_gradient_type_and_a_complex_one_its_own():
    g = np.array([1.0, 2.0], np.float32)
    assert np.asarray(kelto.mult_grad(T(g), T(np.array([3.0, 4.0])))).dtype == np.float32
    w = np.array([1 + 2j, -1j], np.complex64)
    got = np.asarray(kelto.mult_grad(T(g), T(w)))
    assert got.dtype == np.complex64
    np.testing.assert_allclose(got, g * np.conj(w))


def test_mismatched_operands_raise_instead_of_reading_past_the_input():
    with pytest.raises(RuntimeError, match="one data type"):
        kelto.asin_grad(T(np.ones(3, np.float32)), T(np.zeros(3, np.float64)))
    with pytest.raises(RuntimeError, match="same shape"):
        kelto.acos_grad(T(np.ones(3, np.float32)), T(np.zeros(2, np.float32)))
    with pytest.raises(RuntimeError, match="Not same data type for conjugate"):
        kelto.exp_grad(T(np.ones(2, np.complex64)), T(np.ones(2, np.complex128)))


@pytest.mark.parametrize("dtype", [np.bool_, np.int32, np.float64, np.complex64])
@pytest.mark.parametrize("device", [0, 1000])
def test_nonzero_equals_numpy(dtype, device):
    values = np.array([[0, 1, 0], [2, 0, 3]]).astype(dtype)
    t = T(values) if device == 0 else T(values).GPU(device)
    got = np.asarray(t.nonzero().CPU())
    assert got.dtype == np.int64
    np.testing.assert_array_equal(got, np.argwhere(values))


def test_nonzero_counts_nan_and_refuses_an_all_zero_tensor():
    got = np.asarray(T(np.array([0.0, np.nan, 0.0], np.float32)).nonzero())
    np.testing.assert_array_equal(got, [[1]])
    with pytest.raises(RuntimeError, match="nonzero"):
        T(np.zeros(4, np.float32)).nonzero()
