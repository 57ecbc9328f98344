import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
kelto = _core.kelto

COMPARISONS = [("greater", np.greater), ("greater_equal", np.greater_equal), ("less", np.less),
               ("less_equal", np.less_equal), ("equal", np.equal), ("not_equal", np.not_equal)]
REAL = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64, np.float32, np.float64]


def values(dtype, seed):
    rng = np.random.default_rng(seed)
    if dtype == np.bool_:
        return rng.integers(0, 2, size=(3, 4)).astype(np.bool_)
    v = rng.integers(0, 4, size=(3, 4)).astype(dtype)
    if np.issubdtype(dtype, np.complexfloating):
        v = v + 1j * rng.integers(0, 2, size=(3, 4))
    return v.astype(dtype)


@pytest.mark.parametrize("name,numpy_function", COMPARISONS)
@pytest.mark.parametrize("dtype", REAL)
def test_comparisons_equal_numpy(name, numpy_function, dtype):
    a, b = values(dtype, 1), values(dtype, 2)
    got = np.asarray(getattr(T(a), name)(T(b)))
    assert got.dtype == np.bool_
    np.testing.assert_array_equal(got, numpy_function(a, b))


@pytest.mark.parametrize("dtype", [np.complex64, np.complex128])
def test_complex_equality_and_refused_orderings(dtype):
    a, b = values(dtype, 3), values(dtype, 4)
    np.testing.assert_array_equal(np.asarray(T(a).equal(T(b))), a == b)
    np.testing.assert_array_equal(np.asarray(T(a).not_equal(T(b))), a != b)
    with pytest.raises(RuntimeError, match="greater\\(\\) does not support complex inputs."):
        T(np.ones((3, 4), np.float32)).greater(T(a))


def test_mixed_dtypes_compare_in_the_promoted_type():
    a = np.array([-1, 3], np.int8)
    b = np.array([255, 3], np.uint8)
    np.testing.assert_array_equal(np.asarray(T(a).less(T(b))), [True, False])
    nan = np.array([np.nan, 1.0])
    np.testing.assert_array_equal(np.asarray(T(nan).not_equal(T(nan))), [True, False])


@pytest.mark.parametrize("name,numpy_function", [("logical_and", np.logical_and), ("logical_or", np.logical_or),
                                                 ("logical_xor", np.logical_xor)])
def test_logical_operators_equal_numpy(name, numpy_function):
    a = np.array([0, 2, -3, 0], np.int32)
    b = np.array([0.0, 0.5, 0.0, np.nan])
    np.testing.assert_array_equal(np.asarray(getattr(T(a), name)(T(b))), numpy_function(a, b))
    np.testing.assert_array_equal(np.asarray(T(a).logical_not()), np.logical_not(a))


def test_classification_and_truth_tests():
    x = np.array([np.inf, -np.inf, np.nan, 1.0], np.float32)
    for name, f in [("isfinite", np.isfinite), ("isinf", np.isinf), ("isnan", np.isnan),
                    ("isposinf", np.isposinf), ("isneginf", np.isneginf)]:
        np.testing.assert_array_equal(np.asarray(getattr(T(x), name)()), f(x))
    t = T(np.array([1.0, 0.0]))
    assert t.any() and not t.all() and t.is_nonzero()
    assert kelto.all(T(np.array([np.nan]))) and not kelto.any(T(np.array([0j], np.complex64)))
    # A complex element counts as non-zero when either part is, as in NumPy.
    z = np.array([1j, 2], np.complex128)
    assert kelto.all(T(z)) == np.all(z) and kelto.any(T(z[:1])) == np.any(z[:1])


# The engine's table keeps float32 for an integer with float32 (NumPy widens).
@pytest.mark.parametrize("x_dtype,y_dtype,result_dtype", [
    (np.int32, np.float32, np.float32), (np.complex64, np.complex128, np.complex128), (np.bool_, np.int8, np.int8),
    (np.float64, np.float64, np.float64),
])
def test_where_equals_numpy(x_dtype, y_dtype, result_dtype):
    cond = np.array([[True, False, True], [False, False, True]])
    x, y = np.arange(6).reshape(2, 3).astype(x_dtype), (np.arange(6).reshape(2, 3) * 10).astype(y_dtype)
    got = np.asarray(kelto.where(T(cond), T(x), T(y)))
    expected = np.where(cond, x, y).astype(result_dtype)
    assert got.dtype == result_dtype
    np.testing.assert_array_equal(got, expected)


def test_where_refuses_a_condition_that_is_not_bool():
    x = T(np.ones(3))
    with pytest.raises(RuntimeError, match="boolean"):
        kelto.where(T(np.ones(3, np.int32)), x, x)


def test_masked_fill_overloads_follow_the_kind_of_the_value():
    mask = T(np.array([True, False]))
    i = T(np.array([7, 7], np.int32))
    np.testing.assert_array_equal(np.asarray(kelto.masked_fill_broadcast(i, mask, 2.5)), [2, 7])
    np.testing.assert_array_equal(np.asarray(kelto.masked_fill_broadcast(i, mask, 300)), [300, 7])
    with pytest.raises(RuntimeError, match="fill  bool tensor with non-boolean value"):
        kelto.masked_fill_broadcast(i, mask, True)
    z = np.asarray(kelto.masked_fill_broadcast(T(np.zeros(2, np.complex128)), mask, 1 + 2j))
    np.testing.assert_array_equal(z, [1 + 2j, 0])
    with pytest.raises(RuntimeError, match="mask should be boolean tensor"):
        kelto.masked_fill_broadcast(i, i, 1)
    grad = kelto.masked_fill_broadcast_grad(T(np.array([1.0, 2.0])), mask, mask)
    np.testing.assert_array_equal(np.asarray(grad), [0.0, 2.0])
