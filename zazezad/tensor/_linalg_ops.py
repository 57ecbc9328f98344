"""Matrix products, contractions, traces, diagonals, Hermitian eigenvalues and the
Kronecker product."""
from zazezad import _core
from . import _native
from ._native import Tensor, conj
from ._op import result, tensor_arg
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package
from . import _elementwise, _reduce_ops, _shape_ops

_kelto = _core.kelto

__all__ = ["matmul", "tensordot", "adjoint", "trace", "diag", "eigvalsh", "kron"]

# The native product of each rank whose batch axes match exactly.
_PRODUCTS = {2: Tensor.mult2D, 3: Tensor.bmm, 4: Tensor.matmul}


def _product(a, b):
    """op(A) @ op(B) of equal ranks 2 to 4, equal batch axes and one dtype."""
    product = _PRODUCTS[a.ndim]
    xa, xb = a.data, b.data
    return result(product(xa, xb, 0, 0),
                  [(a, lambda g: product(g, conj(xb), 0, 1), (xb,)),
                   (b, lambda g: product(conj(xa), g, 1, 0), (xa,))], "MatMul")


def matmul(a, b):
    """Matrix product over the last two axes; leading axes must agree (a 2-D right
    operand is shared by every leading index). 1-D operands act as a row / a column."""
    a, b = _elementwise._same_dtype(tensor_arg(a), tensor_arg(b))
    if a.ndim == 0 or b.ndim == 0:
        raise ValueError("matmul() needs tensors of at least one dimension")
    if a.ndim == 1 or b.ndim == 1:
        left = a if a.ndim > 1 else _shape_ops.unsqueeze(a, 0)
        right = b if b.ndim > 1 else _shape_ops.unsqueeze(b, -1)
        out = matmul(left, right)
        # The axes that stood for the vectors go, except the last one of a dot product.
        if a.ndim == 1 and out.ndim > 1:
            out = _shape_ops.squeeze(out, -2)
        if b.ndim == 1 and out.ndim > 1:
            out = _shape_ops.squeeze(out, -1)
        return out
    if a.shape[-1] != b.shape[-2]:
        raise ValueError("matmul() inner sizes differ: %s @ %s" % (a.shape, b.shape))
    if b.ndim == 2 and a.ndim > 2:
        rows = _shape_ops.reshape(a, [-1, a.shape[-1]])
        return _shape_ops.reshape(_product(rows, b), a.shape[:-1] + [b.shape[-1]])
    if a.ndim != b.ndim or a.shape[:-2] != b.shape[:-2]:
        raise ValueError("matmul() needs equal leading axes: %s @ %s" % (a.shape, b.shape))
    if a.ndim in _PRODUCTS:
        return _product(a, b)
    lead = a.shape[:-2]
    a3 = _shape_ops.reshape(a, [-1] + a.shape[-2:])
    b3 = _shape_ops.reshape(b, [-1] + b.shape[-2:])
    return _shape_ops.reshape(_product(a3, b3), lead + [a.shape[-2], b.shape[-1]])


def tensordot(a, b, dim1=(), dim2=()):
    """Contract a's axes dim1[i] with b's axes dim2[i]; the result has a's remaining
    axes, then b's. Empty lists give the outer product."""
    a, b = _elementwise._same_dtype(tensor_arg(a), tensor_arg(b))
    dim1 = [_shape_ops.normalise_axis(d, a.ndim) for d in dim1]
    dim2 = [_shape_ops.normalise_axis(d, b.ndim) for d in dim2]
    if len(dim1) != len(dim2) or any(a.shape[i] != b.shape[j] for i, j in zip(dim1, dim2)):
        raise ValueError("tensordot() contracts axes of equal extents pairwise: %s of %s with %s of %s"
                         % (dim1, a.shape, dim2, b.shape))
    free_a = [i for i in range(a.ndim) if i not in dim1]
    free_b = [j for j in range(b.ndim) if j not in dim2]
    inner = 1
    for i in dim1:
        inner *= a.shape[i]
    left = _shape_ops.reshape(_shape_ops.permute(a, free_a + dim1), [-1, inner])
    right = _shape_ops.reshape(_shape_ops.permute(b, dim2 + free_b), [inner, -1])
    shape = [a.shape[i] for i in free_a] + [b.shape[j] for j in free_b]
    return _shape_ops.reshape(_product(left, right), shape or [1])


def adjoint(t):
    """Conjugate transpose of the last two axes (batched)."""
    t = tensor_arg(t)
    return _shape_ops.swapaxis(_elementwise.conj(t), -2, -1)


def trace(m, k=0):
    """Sum of diagonal ``k`` of a matrix, shape [1]."""
    m = tensor_arg(m)
    if m.ndim != 2:
        raise ValueError("trace() needs a matrix, got shape %s" % m.shape)
    shape = m.shape
    return result(m.data.trace(k).reshape([1]), [(m, lambda g: Tensor.trace_grad(g, shape, k), ())], "Trace",
                  {"k": k})


def diag(v):
    """A 1-D vector as the diagonal of a square matrix; a square matrix's diagonal as 1-D."""
    v = tensor_arg(v)
    if v.ndim == 1:
        mask = Tensor.eye(v.shape[0], 0, v.device, v.dtype)
        return result(v.data.diag(0), [(v, lambda g: g.mult(mask).sum([1], False), ())], "Diag")
    if v.ndim == 2 and v.shape[0] == v.shape[1]:
        mask = _tensor_package.QTensor(Tensor.eye(v.shape[0], 0, v.device, v.dtype))
        return _reduce_ops.sums(_elementwise.mul(v, mask), 1)
    raise ValueError("diag() needs a vector or a square matrix, got shape %s" % v.shape)


def eigvalsh(t):
    """Eigenvalues of Hermitian matrices [..., d, d], ascending, real; differentiable."""
    t = tensor_arg(t)
    x = t.data
    return result(_kelto.eigvalsh(x), [(t, lambda g: _kelto.eigvalsh_grad(g, x), (x,))], "Eigvalsh")


def kron(a, b):
    """Kronecker product."""
    a, b = _elementwise._same_dtype(tensor_arg(a), tensor_arg(b))
    xa, xb = a.data, b.data
    return result(_kelto.kron(xa, xb), [(a, lambda g: _kelto.kron_t1grad(g, xa, xb), (xb,)),
                                       (b, lambda g: _kelto.kron_t2grad(g, xa, xb), (xa,))], "Kron")
