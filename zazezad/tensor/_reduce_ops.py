"""Reductions, cumulative sums, softmax forms, norms, sorting and top-k."""
import functools

from zazezad import _core
from zazezad.dtype import kint64, get_default_dtype
from . import _copy_ops, _graph, _native
from ._graph import needs_grad
from ._native import binary, expand, zeros_of
from ._op import constant_result, named, result, tensor_arg
from ._shape_ops import normalise_axis, reshape

_kelto = _core.kelto

__all__ = [
    "sums", "mean", "std", "var", "max", "min", "argmax", "argmin", "cumsum",
    "log_softmax", "softmax", "l2_norm", "frobenius_norm", "sort", "argsort", "topk", "argtopk",
]

# A full reduction has shape [1], the rank-1 form every caller joins and indexes.
_FULL = [1]


def _axes(axis, ndim):
    if axis is None:
        return None
    if not isinstance(axis, (list, tuple, range)):
        axis = [axis]
    return sorted({normalise_axis(a, ndim) for a in axis})


def _kept_shape(shape, axes):
    return [1 if i in axes else n for i, n in enumerate(shape)]


def _kept(g, shape, axes):
    """A reduction's result (or gradient) with the reduced axes kept as extents of 1."""
    return g.reshape(_kept_shape(shape, axes)) if shape else g.reshape([])


def _spread(g, shape, axes):
    """A reduction's gradient broadcast back over the reduced axes."""
    return expand(_kept(g, shape, axes), shape)


def _keeping_full_axes(fn):
    """``fn`` whose full reduction keeps every axis when asked: it is reduced to [1], as
    the export's converters reduce it, and then reshaped by a recorded reshape."""
    @functools.wraps(fn)
    def reduction(t, axis=None, keepdims=False, *more, **kwargs):
        t = tensor_arg(t)
        r = fn(t, axis, keepdims, *more, **kwargs)
        return reshape(r, [1] * t.ndim) if axis is None and keepdims and t.ndim > 1 else r
    return reduction


def _floating(t):
    return t if _native.is_floating(t.dtype) else t.astype(get_default_dtype())


def _sum_one(t, axis, keepdims):
    shape = t.shape
    out = t.data.sum([axis], keepdims)
    if not keepdims and len(shape) == 1:
        out = out.reshape(_FULL)
    return result(out, [(t, lambda g: _spread(g, shape, [axis]), ())], "Sum", {"axes": axis, "keepdims": keepdims})


@_keeping_full_axes
def sums(t, axis=None, keepdims=False):
    """Sum of all elements ([1]) or over ``axis`` (an int or a tuple); ``()`` copies."""
    t = tensor_arg(t)
    shape = t.shape
    axes = _axes(axis, t.ndim)
    if axes is None:
        out = t.data.sum().reshape(_FULL)
        return result(out, [(t, lambda g: _spread(g, shape, list(range(len(shape)))), ())], "Sum",
                      {"axes": None, "keepdims": keepdims})
    if not axes:
        return _copy_ops.clone(t)
    # One single-axis reduction per axis, from the last, so the others keep their numbers.
    for a in reversed(axes):
        t = _sum_one(t, a, keepdims)
    return t


def _mean_one(t, axis, keepdims):
    shape = t.shape
    out = t.data.mean([axis], keepdims)
    count = shape[axis]
    return result(out, [(t, lambda g: _spread(g.div(count), shape, [axis]), ())], "Mean",
                  {"axes": axis, "keepdims": keepdims})


@_keeping_full_axes
def mean(t, axis=None, keepdims=False):
    """Mean of all elements ([1]) or over ``axis`` (an int or a tuple)."""
    t = _floating(tensor_arg(t))
    shape = t.shape
    axes = _axes(axis, t.ndim)
    if axes is None:
        out = t.data.mean().reshape(_FULL)
        count = t.size
        return result(out, [(t, lambda g: _spread(g.div(count), shape, list(range(len(shape)))), ())], "Mean",
                      {"axes": None, "keepdims": keepdims})
    if not axes:
        return _copy_ops.clone(t)
    # Means of equal-sized groups chain exactly, one axis at a time.
    for a in reversed(axes):
        t = _mean_one(t, a, keepdims)
    return t


def _centred(x, axes, shape):
    centre = x.mean() if len(axes) == len(shape) else x.mean(axes, True)
    return binary("sub", x, centre)


def _spread_statistic(name, opname, gradient):
    """var / std of all elements ([1]) or along one axis; ``gradient(g, x, out, axes, count)``."""
    def fn(t, axis=None, keepdims=False, unbiased=True):
        t = _floating(tensor_arg(t))
        shape = t.shape
        x = t.data
        def statistic():
            if axis is None:
                return getattr(x, name)(unbiased).reshape(_FULL)
            return getattr(x, name)(axes, keepdims, unbiased)
        axes = list(range(t.ndim)) if axis is None else [normalise_axis(axis, t.ndim)]
        out = statistic()
        count = 1
        for a in axes:
            count *= shape[a]
        divisor = count - int(unbiased)

        def df(g):
            # The statistic is computed again, as the forward computed it: the backward reads
            # the input only, so a write into the result leaves it right.
            return binary("mult", _centred(x, axes, shape), _kept(gradient(g, statistic), shape, axes)).div(divisor)
        return result(out, [(t, df, (x,))], opname, {"axes": axis, "keepdims": keepdims, "unbiased": unbiased})
    return named(fn, name, "%s of all elements ([1]) or along one axis." % opname)


# d var = 2 (x - mean) / (n - ddof); d std = d var / (2 std) (``statistic()`` gives std).
var = _keeping_full_axes(_spread_statistic("var", "Var", lambda g, statistic: g.mult(2)))
std = _keeping_full_axes(_spread_statistic("std", "Std", lambda g, statistic: g.div(statistic())))


def _extreme(name, opname):
    def fn(t, axis=None, keepdims=False):
        t = tensor_arg(t)
        shape = t.shape
        x = t.data
        if axis is None:
            axes = list(range(t.ndim))
            out = getattr(x, name)().reshape(_FULL)
        else:
            axes = [normalise_axis(axis, t.ndim)]
            out = getattr(x, name)(axes, keepdims)

        # Every element equal to the extreme shares the gradient equally. Its positions are
        # taken now, when a gradient is recorded: the backward then reads neither the input
        # nor the result, so a later write into either leaves it right.
        at = binary("equal", x, _kept(out, shape, axes)) if _graph._grad_enabled[0] and needs_grad(t) else None

        def df(g):
            hits = at.astype(g.dtype)
            count = hits.sum(axes, True)
            return binary("mult", hits, _kept(g, shape, axes).div(count))
        # The only axis of a vector, not kept, is recorded as all axes: both give [1],
        # while the export's reduction along an axis would give a rank-0 result.
        recorded = None if t.ndim == 1 and not keepdims else axis
        return result(out, [(t, df, ())], opname, {"axis": recorded, "keepdims": keepdims})
    return named(fn, name, "%s of all elements ([1]) or along one axis." % opname)


max = _keeping_full_axes(_extreme("max", "Max"))
min = _keeping_full_axes(_extreme("min", "Min"))


def _arg_extreme(name, opname, extreme):
    def fn(t, axis=None, keepdims=False):
        t = tensor_arg(t)
        if axis is None:
            out = _native.constant(getattr(t.data, name)(), kint64, t.device)
        else:
            out = getattr(t.data, name)([normalise_axis(axis, t.ndim)], keepdims)
        return constant_result(out, [t], opname, {"axis": axis, "keepdims": keepdims})
    return named(fn, name, "Flat index of the %s as a [1] int64 tensor, or its int32 positions "
                           "along one axis." % extreme)


argmax = _arg_extreme("argmax", "Argmax", "maximum")
argmin = _arg_extreme("argmin", "Argmin", "minimum")


def cumsum(t, axis=-1):
    """Running sums along ``axis``."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    return result(_kelto.cumsum(t.data, axis), [(t, lambda g: _kelto.cumsumgrad(g, axis), ())], "CumSum",
                  {"axis": axis})


def log_softmax(t, axis=-1):
    """log(softmax(t)) along ``axis``, computed stably; a line that is all -inf gives NaN."""
    t = _floating(tensor_arg(t))
    axis = normalise_axis(axis, t.ndim)
    out = _kelto.log_softmax(t.data, axis)
    return result(out, [(t, lambda g: _kelto.log_softmax_grad(g, out, axis), (out,))], "LogSoftmax", {"axis": axis})


def softmax(t, axis=-1):
    """exp(t) normalised along ``axis``; a line that is all -inf gives NaN, as 0 / 0."""
    t = _floating(tensor_arg(t))
    axis = normalise_axis(axis, t.ndim)
    # The log-softmax of such a line is NaN already.
    out = _kelto.log_softmax(t.data, axis).exp()

    def df(g):
        inner = g.mult(out).sum([axis], True)
        return out.mult(binary("sub", g, inner))
    return result(out, [(t, df, (out,))], "Softmax", {"axis": axis})


def l2_norm(t):
    """Euclidean norm of all elements, shape [1] (the modulus for complex elements)."""
    t = tensor_arg(t)
    x = t.data
    norm = x.l2_norm().reshape(_FULL)

    def df(g):
        # The norm is computed again: the backward reads the input only.
        norm = x.l2_norm().reshape(_FULL)
        zero = norm.equal(zeros_of(norm))
        ratio = _kelto.where(zero, zeros_of(norm), g.div(norm))
        return binary("mult", x, ratio)
    return result(norm, [(t, df, (x,))], "Frobenius_Norm", {"axes": None, "keepdims": False})


frobenius_norm = l2_norm


def _to_positions(x, positions, axis):
    """The gradient of values read from ``x`` at ``positions`` along ``axis`` (the
    forward's own positions, so the backward reads neither the input nor the result)."""
    shape, device, dtype = x.shape, x.device, x.dtype
    return lambda g: _kelto.gather_grad(_native.Tensor.zeros(shape, device, dtype), g, positions, axis)


def sort(t, axis=-1, descending=False, stable=True):
    """Values sorted along ``axis``; the gradient returns to the source positions."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    x = t.data
    df = None
    if _graph._grad_enabled[0] and needs_grad(t):
        df = _to_positions(x, x.argsort(axis, descending, stable), axis)
    # The export sorts by a TopK over the whole axis: k is the axis's extent.
    return result(x.sort(axis, descending, stable), [(t, df, ())], "sort",
                  {"k": t.shape[axis], "axis": axis, "largest": int(bool(descending))})


def argsort(t, axis=-1, descending=False, stable=True):
    """Positions that sort ``t`` along ``axis``, int64."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    return constant_result(t.data.argsort(axis, descending, stable), [t], "argsort",
                           {"k": t.shape[axis], "axis": axis, "largest": int(bool(descending))})


def topk(t, k, axis=-1, largest=True):
    """The k largest (or smallest) values along ``axis``, in order."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    x = t.data
    df = None
    if _graph._grad_enabled[0] and needs_grad(t):
        df = _to_positions(x, _kelto.argtopK(x, k, axis, largest), axis)
    return result(_kelto.topK(x, k, axis, largest), [(t, df, ())], "topK",
                  {"k": k, "axis": axis, "largest": int(bool(largest))})


def argtopk(t, k, axis=-1, largest=True):
    """Positions of the k largest (or smallest) values along ``axis``, int64."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    return constant_result(_kelto.argtopK(t.data, k, axis, largest), [t], "argtopK",
                           {"k": k, "axis": axis, "largest": int(bool(largest))})
