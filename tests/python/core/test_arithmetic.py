import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
kelto = _core.kelto

DTYPES = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64, np.float32, np.float64, np.complex64,
          np.complex128]
NUMERIC = DTYPES[1:]


def sample(dtype, seed=0):
    rng = np.random.default_rng(seed)
    if dtype == np.bool_:
        return rng.integers(0, 2, size=(2, 3)).astype(np.bool_)
    if np.issubdtype(dtype, np.integer):
        return rng.integers(1, 9, size=(2, 3)).astype(dtype)
    values = rng.uniform(-3, 3, size=(2, 3))
    if np.issubdtype(dtype, np.complexfloating):
        values = values + 1j * rng.uniform(-3, 3, size=(2, 3))
    return values.astype(dtype)


@pytest.mark.parametrize("dtype", NUMERIC)
def test_tensor_sum_and_product_equal_numpy(dtype):
    a, b = sample(dtype, 1), sample(dtype, 2)
    np.testing.assert_allclose(np.asarray(T(a).add(T(b))), a + b, rtol=1e-6)
    np.testing.assert_allclose(np.asarray(T(a).mult(T(b))), a * b, rtol=1e-6)


@pytest.mark.parametrize("dtype", [np.int32, np.float32, np.float64, np.complex64, np.complex128])
def test_times_a_python_float_is_taken_at_single_precision(dtype):
    a = sample(dtype)
    got = np.asarray(T(a).mult(2.5))
    expected = a * np.float32(2.5) if dtype != np.int32 else a.astype(np.float32) * np.float32(2.5)
    np.testing.assert_allclose(got, expected, rtol=1e-6)


@pytest.mark.parametrize("a_dtype,b_dtype,expected", [
    (np.int8, np.uint8, np.int16), (np.int32, np.float32, np.float32), (np.float64, np.complex64, np.complex128),
    (np.bool_, np.bool_, np.bool_), (np.int64, np.float64, np.float64),
])
def test_tensor_sum_promotes_like_the_table(a_dtype, b_dtype, expected):
    r = np.asarray(T(sample(a_dtype)).add(T(sample(b_dtype))))
    assert r.dtype == expected


def test_each_kind_of_python_number_reaches_its_own_overload():
    i = T(np.array([5, 6], np.int32))
    assert np.asarray(i.add(True)).dtype == np.int32
    assert np.asarray(i.add(1)).dtype == np.int32
    assert np.asarray(i.add(2.5)).dtype == np.float32
    assert np.asarray(i.add(1j)).dtype == np.complex64
    # A large int is an integer scalar (its low 32 bits), never a bool.
    np.testing.assert_array_equal(np.asarray(i.add(2 ** 40)), [5, 6])
    np.testing.assert_array_equal(np.asarray(T(np.array([1], np.int64)).add(2 ** 40)), [2 ** 40 + 1])
    b = T(np.array([True, False]))
    np.testing.assert_array_equal(np.asarray(b.add(True)), [True, True])
    assert np.asarray(b.add(1)).dtype == np.int64
    with pytest.raises(TypeError):
        i.add(2 ** 70)
    with pytest.raises(TypeError):
        i.add(None)


def test_in_place_forms_refuse_what_the_tensor_cannot_hold():
    i = T(np.array([3, 4], np.int32))
    with pytest.raises(RuntimeError, match="Not supported data type casting."):
        i.add_(2.5)
    with pytest.raises(RuntimeError, match="Non-Float or Non-Complexdata divide in-place is not supported."):
        i.div_(2)
    with pytest.raises(RuntimeError, match="with a bool tensor is not supported"):
        i.sub(True)
    np.testing.assert_array_equal(np.asarray(i), [3, 4])
    f = T(np.array([3.0, 4.0], np.float32))
    f.add_(T(np.array([1, 2], np.int64)))
    f.div_(2)
    np.testing.assert_array_equal(np.asarray(f), [2.0, 3.0])


def test_integer_division_is_true_division_in_float32():
    r = np.asarray(T(np.array([3, 0, 1], np.int32)).div(T(np.array([2, 0, 0], np.int32))))
    assert r.dtype == np.float32
    np.testing.assert_array_equal(r, np.array([1.5, np.nan, np.inf], np.float32))


def test_shapes_are_not_broadcast():
    with pytest.raises(RuntimeError, match="Incompatible shape"):
        T(np.ones((2, 3), np.float32)).add(T(np.ones((3, 2), np.float32)))


@pytest.mark.parametrize("name,numpy_function", [
    ("exp", np.exp), ("log", np.log), ("sin", np.sin), ("cos", np.cos), ("tan", np.tan), ("tanh", np.tanh),
    ("sqrt", np.sqrt), ("sinh", np.sinh), ("cosh", np.cosh), ("atan", np.arctan), ("reciprocal", np.reciprocal),
])
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128, np.int32])
def test_floating_functions_equal_numpy(name, numpy_function, dtype):
    a = np.abs(sample(dtype)) + 1 if dtype == np.int32 else sample(dtype)
    got = np.asarray(getattr(T(a), name)())
    expected_dtype = np.float32 if dtype == np.int32 else dtype
    assert got.dtype == expected_dtype
    with np.errstate(all="ignore"):
        np.testing.assert_allclose(got, numpy_function(a.astype(expected_dtype)), rtol=2e-5, atol=1e-6)


@pytest.mark.parametrize("dtype", [np.int8, np.int32, np.float32, np.float64])
def test_abs_neg_square_sign_keep_the_dtype(dtype):
    a = sample(dtype) - (4 if np.issubdtype(dtype, np.integer) else 0)
    for name, f in [("abs", np.abs), ("neg", np.negative), ("square", np.square), ("sign", np.sign)]:
        got = np.asarray(getattr(T(a), name)())
        assert got.dtype == dtype
        np.testing.assert_allclose(got, f(a), rtol=1e-6)


def test_rounding_clamp_and_power():
    x = np.array([0.5, 1.5, 2.5, -0.5, -2.5, 1.2], np.float64)
    np.testing.assert_array_equal(np.asarray(T(x).round()), np.round(x))
    np.testing.assert_array_equal(np.asarray(T(x).clamp(-1.0, 1.0)), np.clip(x, -1, 1))
    assert np.asarray(T(np.array([True])).clamp(0, 1)).dtype == np.int64
    np.testing.assert_array_equal(np.asarray(T(np.array([3, 4], np.int32)).pow(2.0)), [9, 16])
    np.testing.assert_allclose(np.asarray(T(x).abs().pow(0.5)), np.abs(x) ** 0.5)
    with pytest.raises(RuntimeError, match="min should smaller than max"):
        T(x).clamp(1.0, 1.0)
    grad = np.asarray(T(x).clamp_grad(T(np.ones(6)), -1.0, 1.0))
    np.testing.assert_array_equal(grad, [1, 0, 0, 1, 0, 0])


def test_maximum_minimum_and_element_pow():
    a, b = np.array([1, 5, -2], np.int16), np.array([3.5, 2.0, -2.5], np.float32)
    np.testing.assert_array_equal(np.asarray(T.maximum(T(a), T(b))), np.maximum(a, b))
    np.testing.assert_array_equal(np.asarray(T.minimum(T(a), T(b))), np.minimum(a, b))
    np.testing.assert_array_equal(np.asarray(T.element_pow(T(np.array([2, 3], np.int32)), T(np.array([10, 2], np.int32)))),
                                  [1024, 9])


def test_tensor_list_sum_keeps_the_first_dtype():
    a, b = np.ones(3, np.float32), np.arange(3, dtype=np.int32)
    r = np.asarray(T(a).add_tensor_list([T(a), T(b)]))
    assert r.dtype == np.float32
    np.testing.assert_array_equal(r, a + b)


def test_power_gradients():
    ones = T(np.ones(2, np.float32))
    base = kelto.power_grad_of_base(ones, T(np.array([0, 2], np.float32)), T(np.array([0, 3], np.float32)))
    np.testing.assert_array_equal(np.asarray(base), [0, 12])
    x, e = np.array([0, np.e], np.float32), np.array([2, 2], np.float32)
    out = T.element_pow(T(x), T(e))
    grad = np.asarray(kelto.power_grad_of_exp(ones, T(x), T(e), out))
    np.testing.assert_allclose(grad, [0, np.e ** 2], rtol=1e-5)
