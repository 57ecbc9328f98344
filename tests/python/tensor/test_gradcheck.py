"""Every differentiable tensor function against central finite differences.

Real outputs are weighted by a fixed random tensor w (L = sum(w * y)); complex outputs
use L = sum(|y|^2). The stored gradient of a complex input z is dL/dRe z + i dL/dIm z."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64
from zazezad.tensor import QTensor, tensor as T

rng = np.random.default_rng(7)
H = 1e-6


def real(*shape, low=-1.0, high=1.0):
    return rng.uniform(low, high, shape)


def cplx(*shape, scale=1.0):
    return scale * (rng.uniform(-1, 1, shape) + 1j * rng.uniform(-1, 1, shape))


def positive(*shape):
    return real(*shape, low=0.2, high=0.9)


def distinct(*shape):
    """Values at least 0.05 apart, so max / min / sort have one winner."""
    n = int(np.prod(shape))
    return (rng.permutation(n) * 0.1 - 0.3 * n * 0.1).reshape(shape) + 0.01


WEIGHTS = real(3, 2)


def hermitian_eigs(a):
    return T.eigvalsh((a + T.adjoint(a)) * 0.5)


CASES = [
    # unary, real
    *[(name, getattr(T, name), [positive(2, 3)]) for name in (
        "exp", "log", "sqrt", "sin", "cos", "tan", "sinh", "cosh", "tanh", "atan", "asin", "acos",
        "sigmoid", "square", "reciprocal", "neg", "abs", "conj", "real", "imag")],
    ("abs_negative", T.abs, [-positive(4)]),
    # unary, complex
    *[("c_" + name, getattr(T, name), [cplx(2, 3)]) for name in (
        "exp", "log", "sqrt", "sin", "cos", "tan", "sinh", "cosh", "tanh", "sigmoid", "square",
        "reciprocal", "neg", "conj", "abs", "real", "imag")],
    *[("c_" + name, getattr(T, name), [cplx(2, 2, scale=0.5)]) for name in ("atan", "asin", "acos")],
    ("c_sign", lambda z: T.real(T.sign(z) * (0.3 - 0.7j)), [cplx(2, 3)]),
    ("c_abs_squared", lambda z: T.abs(z) ** 2, [cplx(3)]),
    ("c_real2_plus_imag2", lambda z: T.real(z) ** 2 + T.imag(z) ** 2, [cplx(3)]),
    ("astype_real_to_complex", lambda x: x.astype(kcomplex128) * (1 + 2j), [real(3)]),
    ("astype_complex_to_real", lambda z: z.astype(kfloat64), [cplx(3)]),
    # arithmetic with broadcasting and scalars
    ("add_broadcast", lambda a, b: a + b, [real(2, 3), real(3)]),
    ("sub_broadcast", lambda a, b: a - b, [real(2, 1), real(1, 3)]),
    ("mul_broadcast", lambda a, b: a * b, [real(2, 3), real(2, 1)]),
    ("div_broadcast", lambda a, b: a / b, [real(4, 2), positive(4, 1)]),
    ("c_mul_broadcast", lambda a, b: a * b, [cplx(2, 3), cplx(3)]),
    ("c_div", lambda a, b: a / b, [cplx(3), cplx(3) + 2]),
    ("real_times_complex", lambda a, b: a * b, [real(3), cplx(3)]),
    ("scalars", lambda x: 2.5 * x - x / 3 + 1 - 0.5 * x * 4, [real(3)]),
    ("reflected_scalars", lambda x: 1.5 - 1 / x, [positive(3)]),
    ("complex_scalar", lambda x: -0.5j * x + x * (1 + 1j), [real(3)]),
    ("pow_scalar", lambda x: x ** 3 + x ** 0.5, [positive(3)]),
    ("rpow", lambda x: 2 ** x, [real(3)]),
    ("pow_tensors", lambda a, b: a ** b, [positive(3), real(3)]),
    ("c_pow_scalar", lambda z: z ** 2, [cplx(3)]),
    ("c_pow_tensors", lambda a, b: a ** b, [cplx(3) + 1.5, cplx(3)]),
    ("c_pow_complex_scalar", lambda z: z ** (0.7 - 0.3j), [cplx(3) + 1.5]),
    ("c_rpow_complex_scalar", lambda z: (0.5 + 1j) ** z, [cplx(3)]),
    ("maximum", T.maximum, [distinct(2, 3), distinct(3)[::-1].copy()]),
    ("minimum", T.minimum, [distinct(4), distinct(4)[::-1].copy()]),
    ("where", lambda a, b: T.where(a > 0.1, a, b), [distinct(2, 3), real(3)]),
    ("masked_fill", lambda a: T.masked_fill(a, a > 0.1, 2.0), [distinct(2, 3)]),
    ("clip", lambda a: T.clip(a, -0.4, 0.3), [distinct(3, 2)]),
    # shapes, joins and indexing
    ("reshape", lambda a: a.reshape([3, -1]) * WEIGHTS, [real(2, 3)]),
    ("flatten_unsqueeze_squeeze", lambda a: a.flatten().unsqueeze(-1).squeeze(), [real(2, 3)]),
    ("permute", lambda a: a.permute([2, 0, 1]), [real(2, 3, 4)]),
    ("transpose_swapaxis", lambda a: a.transpose().swapaxis(0, 1), [real(2, 3, 4)]),
    ("broadcast_to", lambda a: T.broadcast_to(a, [2, 3, 4]), [real(3, 1)]),
    ("tile", lambda a: T.tile(a, [2, 1, 3]), [real(2, 2)]),
    ("flip", lambda a: T.flip(a, [0, -1]), [real(2, 3)]),
    ("cat", lambda a, b: T.cat([a, b, a], axis=-1), [real(2, 3), real(2, 1)]),
    ("stack", lambda a, b: T.stack([a, b], axis=-1), [real(2, 3), real(2, 3)]),
    ("c_stack", lambda a, b: T.stack((a, b), 0), [cplx(3), cplx(3)]),
    ("index_select_repeats", lambda a: T.index_select(a, 1, QTensor([2, 0, 2])), [real(2, 3)]),
    ("gather", lambda a: T.gather(a, 1, np.array([[0, 0], [1, 0]])), [real(2, 2)]),
    ("scatter", lambda a, s: T.scatter(a, 0, np.array([[2, 0, 1], [0, 2, 2]]), s), [real(3, 3), real(2, 3)]),
    ("getitem_int_slice", lambda a: a[1, ::-2] * 3 + a[-1:, 2:], [real(3, 4)]),
    ("getitem_list", lambda a: a[:, [2, 0, 0]], [real(2, 3)]),
    ("getitem_1d_element", lambda a: a[2] * a[0], [real(4)]),
    ("getitem_index_tensor", lambda a: a[QTensor([[1.0, 0.0]])], [real(3, 2)]),
    ("pad_sequence", lambda a, b: T.pad_sequence([a, b], batch_first=True), [real(3, 2), real(2, 2)]),
    ("pack_padded_sequence", lambda a: T.pack_padded_sequence(a, [3, 2]).data, [real(3, 2, 2)]),
    ("pad_packed_sequence", lambda a: T.pad_packed_sequence(T.pack_padded_sequence(a, [3, 1]))[0],
     [real(3, 2, 2)]),
    ("triu_tril", lambda a: T.triu(a, 1) + T.tril(a) * 2, [real(3, 3)]),
    # reductions
    ("sums_all", T.sums, [real(2, 3)]),
    ("sums_axes", lambda a: T.sums(a, (0, 2)), [real(2, 3, 4)]),
    ("sums_keepdims", lambda a: T.sums(a, -1, keepdims=True), [real(2, 3)]),
    ("c_sums", lambda a: T.sums(a, 0), [cplx(2, 3)]),
    ("mean", lambda a: T.mean(a) + T.mean(a, 0, True), [real(2, 3)]),
    ("var_std", lambda a: T.var(a, 1) + T.std(a), [real(2, 4)]),
    ("max_min", lambda a: T.max(a) + T.min(a, axis=0), [distinct(2, 3)]),
    ("cumsum", lambda a: T.cumsum(a, 0), [real(3, 2)]),
    ("log_softmax", lambda a: T.log_softmax(a, axis=1), [real(2, 4)]),
    ("softmax", lambda a: T.softmax(a), [real(2, 4)]),
    ("l2_norm", lambda a: a.l2_norm(), [real(2, 3)]),
    ("c_l2_norm", lambda a: a.l2_norm(), [cplx(2, 3)]),
    ("sort", lambda a: T.sort(a, 1, descending=True), [distinct(2, 3)]),
    ("topk", lambda a: T.topk(a, 2), [distinct(2, 4)]),
    # products and linear algebra
    ("matmul_2d", T.matmul, [real(2, 3), real(3, 4)]),
    ("matmul_3d", T.matmul, [real(2, 2, 3), real(2, 3, 2)]),
    ("matmul_4d", T.matmul, [real(2, 1, 2, 3), real(2, 1, 3, 2)]),
    ("matmul_5d", T.matmul, [real(2, 1, 1, 2, 3), real(2, 1, 1, 3, 2)]),
    ("matmul_nd_2d", T.matmul, [real(2, 2, 3), real(3, 2)]),
    ("matmul_vector", T.matmul, [real(3), real(3, 2)]),
    ("c_matmul", lambda a, b: a @ b, [cplx(2, 3), cplx(3, 2)]),
    ("tensordot", lambda a, b: T.tensordot(a, b, dim1=[1, 2], dim2=[1, 0]), [real(2, 3, 4), real(4, 3, 2)]),
    ("c_tensordot_outer", lambda a, b: T.tensordot(a, b, dim1=[], dim2=[]), [cplx(2), cplx(3)]),
    ("adjoint", T.adjoint, [cplx(2, 2, 3)]),
    ("trace", T.trace, [real(3, 3)]),
    ("c_trace", T.trace, [cplx(3, 3)]),
    ("diag_vector", T.diag, [real(3)]),
    ("diag_matrix", T.diag, [real(3, 3)]),
    ("eigvalsh", hermitian_eigs, [real(2, 3, 3)]),
    ("c_eigvalsh", hermitian_eigs, [cplx(3, 3)]),
    ("c_eigen_entropy", lambda a: T.sums(T.exp(hermitian_eigs(a) * -1.0)), [cplx(3, 3)]),
    ("kron", T.kron, [real(2, 2), real(2, 3)]),
    ("c_kron", T.kron, [cplx(2, 1), cplx(1, 2)]),
]


def loss_and_seed(y, w):
    """The scalar loss of an output array and the seed of backward (dL/dRe y + i dL/dIm y)."""
    if np.iscomplexobj(y):
        return float(np.sum(np.abs(y) ** 2)), 2 * y
    return float(np.sum(w * y)), w


def evaluate(fn, arrays):
    return fn(*[QTensor(a) for a in arrays]).to_numpy()


@pytest.mark.parametrize("name,fn,arrays", CASES, ids=[c[0] for c in CASES])
def test_gradient_matches_finite_differences(name, fn, arrays):
    inputs = [QTensor(a, requires_grad=True) for a in arrays]
    y = fn(*inputs)
    out = y.to_numpy()
    w = rng.uniform(-1, 1, out.shape)
    _, seed = loss_and_seed(out, w)
    y.backward(seed)
    for k, a in enumerate(arrays):
        numeric = np.zeros(a.shape, dtype=a.dtype)
        directions = (1.0, 1j) if np.iscomplexobj(a) else (1.0,)
        for j in np.ndindex(a.shape):
            for d in directions:
                up, down = [x.copy() for x in arrays], [x.copy() for x in arrays]
                up[k][j] += d * H
                down[k][j] -= d * H
                slope = (loss_and_seed(evaluate(fn, up), w)[0] - loss_and_seed(evaluate(fn, down), w)[0]) / (2 * H)
                numeric[j] += d * slope
        got = inputs[k].grad
        assert got is not None, "input %d got no gradient" % k
        assert got.dtype == inputs[k].dtype and got.shape == list(a.shape)
        np.testing.assert_allclose(got.to_numpy(), numeric, rtol=1e-6, atol=1e-7, err_msg="input %d" % k)
