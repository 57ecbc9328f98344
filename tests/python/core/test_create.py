import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
K = _core.kelto


def arr(t):
    return np.asarray(t)


@pytest.mark.parametrize("start,end,step,dtype,np_dtype", [
    (0, 1, 0.25, 6, np.float32), (0, 10, 1, 5, np.int64), (-3, 3, 0.5, 7, np.float64),
    (5, -5, -1.5, 7, np.float64), (0, 1, 0.1, 7, np.float64), (1, 7, 2, 4, np.int32),
])
def test_arange_equals_numpy(start, end, step, dtype, np_dtype):
    got = arr(T.arange(start, end, step, 0, dtype))
    want = np.arange(start, end, step, dtype=np.float64).astype(np_dtype)
    assert got.dtype == np_dtype
    np.testing.assert_allclose(got, want, rtol=1e-12 if dtype == 7 else 1e-6)


@pytest.mark.parametrize("start,end,steps,dtype", [(0, 1, 5, 6), (2, 7, 1, 6), (-1, 1, 11, 7), (0, 100, 7, 7)])
def test_linspace_equals_numpy(start, end, steps, dtype):
    got = arr(T.linspace(start, end, steps, 0, dtype))
    np.testing.assert_allclose(got, np.linspace(start, end, steps), rtol=1e-6 if dtype == 6 else 1e-13, atol=1e-12)


@pytest.mark.parametrize("rows,offset,dtype", [(3, 0, 6), (3, 1, 4), (4, -2, 9), (3, -5, 0)])
def test_eye_equals_numpy(rows, offset, dtype):
    got = arr(T.eye(rows, offset, 0, dtype))
    np.testing.assert_array_equal(got, np.eye(rows, k=offset))


def test_range_logspace_diag_triangles():
    np.testing.assert_array_equal(arr(T.range(0, 1, 0.25, 0, 6)), [0, 0.25, 0.5, 0.75, 1])
    np.testing.assert_allclose(arr(T.logspace(0, 2, 3, 10, 0, 6)), [1, 10, 100])
    m = np.arange(9, dtype=np.float32).reshape(3, 3)
    np.testing.assert_array_equal(arr(T(m).triu(1)), np.triu(m, 1))
    np.testing.assert_array_equal(arr(T(m).tril()), np.tril(m))
    np.testing.assert_array_equal(arr(T(np.array([1.0, 2.0])).diag(1)), np.diag([1.0, 2.0], 1))
    with pytest.raises(RuntimeError, match="step should be non zero "):
        T.arange(3, 100, 0, 0, 6)
    with pytest.raises(RuntimeError, match="offset must less than rows"):
        T.eye(3, 3, 0, 6)


@pytest.mark.parametrize("value,dtype,expected", [
    (300, 4, 300), (0.1, 7, np.float32(0.1)), (True, 6, 1.0), (-1, 5, -1), (1 + 2j, 9, 1 + 2j),
])
def test_full_ones_zeros_empty(value, dtype, expected):
    got = arr(T.full([2, 2], value, 0, dtype))
    np.testing.assert_array_equal(got, np.full((2, 2), expected, dtype=got.dtype))
    assert arr(T.ones([3], 0, 8)).tolist() == [1, 1, 1]
    assert arr(T.zeros([3], 0, 0)).tolist() == [False] * 3
    assert T.empty([2, 5], 0, 3).shape == [2, 5]


def test_seeded_random_tensors_repeat_and_reseeding_to_zero_does_not():
    assert K.get_random_seed() == 0
    K.set_random_seed(42)
    try:
        assert K.get_random_seed() == 42
        a, b = arr(T.randn([50], 0, 1, 0, 7)), arr(T.randn([50], 0, 1, 0, 7))
        np.testing.assert_array_equal(a, b)
        u = arr(T.randu([1000], -0.5, 0.5, 0, 6))
        assert u.min() >= -0.5 and u.max() < 0.5
        c = T.zeros([64], 0, 6)
        c.fill_rand_binary_(0.0)
        assert arr(c).min() == 1
        s = arr(T.multinomial(T(np.array([0.2, 0.3, 0.5], np.float32)), 3))
        assert sorted(s.tolist()) == [0, 1, 2]
    finally:
        K.set_random_seed(0)
    assert not np.array_equal(arr(T.randn([50], 0, 1, 0, 7)), arr(T.randn([50], 0, 1, 0, 7)))
    with pytest.raises(TypeError):
        K.set_random_seed(-1)
    with pytest.raises(RuntimeError, match="randu only support float or complex as dtype."):
        T.randu([2], 0, 1, 0, 5)
