import numpy as np
import pytest

from zazezad import _core

K = _core.kelto
rng = np.random.default_rng(5)


def arr(t):
    return np.asarray(t)


def sample(dtype, shape=(3, 4)):
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(dtype)
    if np.issubdtype(dtype, np.floating):
        return rng.standard_normal(shape).astype(dtype)
    return rng.integers(-5, 6, shape).astype(dtype)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("axis", [0, 1, -1])
def test_axis_reductions_equal_numpy(dtype, axis):
    a = sample(dtype)
    t = _core.Tensor(a)
    tol = 1e-5 if dtype in (np.float32, np.complex64) else 1e-12
    np.testing.assert_allclose(arr(t.sum([axis], False)), a.sum(axis), rtol=tol, atol=tol)
    np.testing.assert_allclose(arr(t.mean([axis])), a.mean(axis), rtol=tol, atol=tol)
    np.testing.assert_allclose(arr(t.var([axis], False, False)), a.var(axis), rtol=tol, atol=tol)
    np.testing.assert_allclose(arr(t.std([axis], True, True)), a.std(axis, ddof=1, keepdims=True), rtol=tol, atol=tol)
    assert arr(t.var([axis])).dtype == np.abs(a).dtype
    np.testing.assert_allclose(arr(t.l2_norm(axis)[0]), np.linalg.norm(a, axis=axis), rtol=tol, atol=tol)


@pytest.mark.parametrize("dtype", [np.int8, np.int32, np.int64, np.float32, np.float64])
def test_real_reductions_equal_numpy(dtype):
    a = sample(dtype, (4, 5))
    t = _core.Tensor(a)
    np.testing.assert_array_equal(arr(t.max([1], False)), a.max(1))
    np.testing.assert_array_equal(arr(t.min([0])), a.min(0))
    np.testing.assert_array_equal(arr(t.argmax([1])), a.argmax(1))
    np.testing.assert_array_equal(arr(t.argmin([0])), a.argmin(0))
    assert t.argmax() == a.argmax() and t.argmin() == a.argmin()
    assert arr(t.max()) == a.max()
    total = arr(t.sum())
    assert total.shape == ()
    np.testing.assert_allclose(total, a.sum(), rtol=1e-5)
    assert total.dtype == (np.int64 if np.issubdtype(dtype, np.integer) else dtype)
    if np.issubdtype(dtype, np.floating):
        np.testing.assert_allclose(arr(t.median([1])), np.median(a, 1), rtol=1e-6)
        np.testing.assert_allclose(arr(t.median()), np.median(a), rtol=1e-6)


def host_of(t):
    return np.asarray(t.CPU() if t.device else t)


# Sums into int64 that widen each element as they read it: the extremes of each
# narrow dtype over lines longer than one 32-bit piece of the host's narrow sum
# (2^15 elements), and lines that end inside a piece.
WIDENING = [
    (np.int8, -128, (3, 2**15 + 5)),
    (np.uint8, 255, (2, 2**16 + 1)),
    (np.int16, -32768, (2, 3 * 2**15 - 1)),
    (np.int16, 32767, (5, 7)),
    (np.bool_, True, (3, 2**15 + 17)),
    (np.int32, -2**31, (3, 2**15 + 3)),
]


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype, extreme, shape", WIDENING)
def test_small_integer_and_bool_sums_are_exact_in_int64(device, dtype, extreme, shape):
    a = np.full(shape, extreme, dtype)
    a.reshape(-1)[::7] = np.array(1 if dtype is np.bool_ else 3, dtype)
    if dtype is np.bool_:
        a.reshape(-1)[1::5] = False
    t = _core.Tensor(a, device)
    wide = a.astype(np.int64)
    for got, want in [(t.sum(), wide.sum()), (t.sum([1], False), wide.sum(1)), (t.sum([0], True),
                                                                                 wide.sum(0, keepdims=True)),
                      (t.sum([0, 1], False), wide.sum())]:
        got = host_of(got)
        assert got.dtype == np.int64
        np.testing.assert_array_equal(got, want)
    c = host_of(K.cumsum(t, 1))
    assert c.dtype == np.int64
    np.testing.assert_array_equal(c, np.cumsum(wide, 1))


def test_complex_extrema_and_integer_mean_are_refused():
    c = _core.Tensor(np.array([1 + 1j], np.complex64))
    with pytest.raises(RuntimeError, match=r"max\(\) not support complex input."):
        c.max()
    with pytest.raises(RuntimeError, match="Non-Float or Non-Complexdata of mean"):
        _core.Tensor(np.arange(3)).mean()
    with pytest.raises(TypeError):
        _core.Tensor(np.ones(3)).max([0])


@pytest.mark.parametrize("dtype", [np.int32, np.float32, np.float64])
@pytest.mark.parametrize("descending", [False, True])
def test_sort_and_argsort_equal_numpy(dtype, descending):
    a = sample(dtype, (5, 6))
    t = _core.Tensor(a)
    for axis in (0, 1):
        expected = np.sort(a, axis=axis, kind="stable")
        order = np.argsort(-a if descending else a, axis=axis, kind="stable")
        if descending:
            expected = np.flip(expected, axis)
        np.testing.assert_array_equal(arr(t.sort(axis, descending)), expected)
        got = arr(t.argsort(axis, descending))
        assert got.dtype == np.int64
        np.testing.assert_array_equal(got, order)


def test_sort_places_nan_last():
    a = np.array([np.nan, 2.0, -1.0, np.nan, 0.5])
    np.testing.assert_array_equal(arr(_core.Tensor(a).sort(0)), np.sort(a))


@pytest.mark.parametrize("k,descending", [(1, True), (3, True), (2, False), (6, False)])
def test_topk_equals_a_stable_sort(k, descending):
    a = rng.integers(0, 4, (3, 6)).astype(np.float32)
    order = np.argsort(-a if descending else a, axis=1, kind="stable")[:, :k]
    t = _core.Tensor(a)
    np.testing.assert_array_equal(arr(K.topK(t, k, 1, descending)), np.take_along_axis(a, order, 1))
    np.testing.assert_array_equal(arr(K.argtopK(t, k, if_descent=descending)), order)
    g = rng.standard_normal((3, k)).astype(np.float32)
    expected = np.zeros_like(a)
    np.put_along_axis(expected, order, g, 1)
    np.testing.assert_array_equal(arr(K.topKgrad(t, _core.Tensor(g), k, 1, descending)), expected)


@pytest.mark.parametrize("k", [0, 7])
def test_topk_refuses_k_outside_the_axis(k):
    with pytest.raises(RuntimeError, match="k should"):
        K.topK(_core.Tensor(np.ones((2, 6), np.float32)), k)


def test_sortgrad_defaults_and_cumsum():
    a = np.array([[3.0, 1.0, 2.0]])
    g = np.array([[10.0, 20.0, 30.0]])
    np.testing.assert_array_equal(arr(K.sortgrad(_core.Tensor(a), _core.Tensor(g))), [[30.0, 10.0, 20.0]])
    x = sample(np.int16, (3, 4))
    c = arr(K.cumsum(_core.Tensor(x), 0))
    assert c.dtype == np.int64
    np.testing.assert_array_equal(c, np.cumsum(x, 0))
    np.testing.assert_array_equal(arr(K.cumsumgrad(_core.Tensor(np.ones((2, 3))))), [[3, 2, 1], [3, 2, 1]])


def test_log_softmax_equals_numpy():
    a = rng.standard_normal((3, 5))
    expected = a - a.max(1, keepdims=True)
    expected -= np.log(np.exp(expected).sum(1, keepdims=True))
    np.testing.assert_allclose(arr(K.log_softmax(_core.Tensor(a), -1)), expected, rtol=1e-12)


@pytest.mark.parametrize("dtype", [np.int32, np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("ta,tb", [(0, 0), (1, 0), (0, 1), (1, 1)])
def test_products_equal_numpy(dtype, ta, tb):
    a, b = sample(dtype, (3, 4)), sample(dtype, (4, 5))
    a_in = a.T.copy() if ta else a
    b_in = b.T.copy() if tb else b
    tol = 1e-5 if dtype in (np.float32, np.complex64) else 1e-12
    np.testing.assert_allclose(arr(_core.Tensor.mult2D(_core.Tensor(a_in), _core.Tensor(b_in), ta, tb)), a @ b,
                               rtol=tol, atol=tol)
    a3, b3 = sample(dtype, (2, 3, 4)), sample(dtype, (2, 4, 5))
    np.testing.assert_allclose(arr(_core.Tensor.bmm(_core.Tensor(a3), _core.Tensor(b3))), a3 @ b3, rtol=tol, atol=tol)
    a4, b4 = sample(dtype, (2, 2, 3, 4)), sample(dtype, (2, 2, 4, 5))
    np.testing.assert_allclose(arr(_core.Tensor.matmul(_core.Tensor(a4), _core.Tensor(b4))), a4 @ b4, rtol=tol, atol=tol)


def test_product_refusals():
    with pytest.raises(RuntimeError, match="Not same data type for tensor's dot product."):
        _core.Tensor.mult2D(_core.Tensor(np.ones((2, 2), np.float32)), _core.Tensor(np.ones((2, 2))))
    with pytest.raises(RuntimeError, match=r"ta,tb should be"):
        _core.Tensor.matmul(_core.Tensor(np.ones((1, 1, 2, 2))), _core.Tensor(np.ones((1, 1, 2, 2))), 2, 0)
    with pytest.raises(RuntimeError, match="Incompatible dims"):
        _core.Tensor.bmm(_core.Tensor(np.ones((2, 2, 3))), _core.Tensor(np.ones((2, 2, 3))))
    with pytest.raises(TypeError):
        _core.Tensor.mult2D(None, _core.Tensor(np.ones((2, 2))))


def hermitian(dtype, shape):
    m = sample(dtype, shape)
    return (m + np.conj(np.swapaxes(m, -1, -2))).astype(dtype)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("shape", [(4, 4), (3, 5, 5)])
def test_eigen_solvers_equal_numpy(dtype, shape):
    h = hermitian(dtype, shape)
    tol = 1e-4 if dtype in (np.float32, np.complex64) else 1e-10
    w = arr(K.eigvalsh(_core.Tensor(h)))
    np.testing.assert_allclose(w, np.linalg.eigvalsh(h), rtol=tol, atol=tol)
    v = arr(K.eigh(_core.Tensor(h)))
    assert v.dtype == dtype and v.shape == h.shape
    np.testing.assert_allclose(h @ v, v * w[..., None, :], rtol=tol, atol=tol)
    g = rng.standard_normal(w.shape).astype(w.dtype)
    grad = arr(K.eigvalsh_grad(_core.Tensor(g), _core.Tensor(h)))
    np.testing.assert_allclose(grad, (v * g[..., None, :]) @ np.conj(np.swapaxes(v, -1, -2)), rtol=tol, atol=tol)


def test_kron_and_complex_parts():
    a, b = sample(np.complex128, (2, 3)), sample(np.complex128, (3, 2))
    np.testing.assert_allclose(arr(K.kron(_core.Tensor(a), _core.Tensor(b))), np.kron(a, b))
    np.testing.assert_array_equal(arr(K.real(_core.Tensor(a))), a.real)
    np.testing.assert_array_equal(arr(K.imag(_core.Tensor(a))), a.imag)
    with pytest.raises(RuntimeError, match=r"real\(\) is not valid for non-complex tensor."):
        K.real(_core.Tensor(np.ones(2)))
    np.testing.assert_array_equal(arr(K.mean_all_grad(_core.Tensor(np.array([6.0], np.float32)), [2, 3])),
                                  np.ones((2, 3), np.float32))
