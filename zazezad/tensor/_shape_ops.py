"""Shape functions: reshapes, axis moves, broadcasting, repetition, joins and
selection along one axis. Each gradient is the inverse shape operation."""
from zazezad import _core
from . import _native
from ._graph import PartGradient, is_grad_enabled, needs_grad
from ._native import expand, reduce_to
from ._op import index_list, result, tensor_arg, whole_number

_kelto = _core.kelto

__all__ = [
    "reshape", "flatten", "squeeze", "unsqueeze", "permute", "transpose", "swapaxis",
    "broadcast_to", "tile", "flip", "cat", "concatenate", "stack", "index_select", "gather",
    "scatter", "triu", "tril",
]


def shape_list(shape, *more):
    """A shape argument (an int, ints, a list, a tuple or a native shape) as a list."""
    if more:
        return [whole_number(n, "shape") for n in (shape,) + more]
    if isinstance(shape, int):
        return [shape]
    try:
        extents = list(shape)
    except TypeError:
        raise TypeError("shape must be an integer or a sequence of integers, got %s"
                        % type(shape).__name__) from None
    return [n if n.__class__ is int else whole_number(n, "shape") for n in extents]


def normalise_axis(axis, ndim):
    axis = whole_number(axis, "axis")
    if not -ndim <= axis < max(ndim, 1):
        raise IndexError("axis %d is out of range for a tensor of %d dimensions" % (axis, ndim))
    return axis + ndim if axis < 0 else axis


def _back_to(shape):
    return lambda g: g.reshape(shape) if g.shape != shape else g


def reshape(t, shape, *more):
    """Row-major reshape; one -1 is inferred."""
    t = tensor_arg(t)
    new_shape = shape_list(shape, *more)
    return result(t.data.reshape(new_shape), [(t, _back_to(t.shape), ())], "Reshape", {"shape": new_shape})


def flatten(t):
    """The elements as one axis, row-major."""
    return reshape(t, [-1])


def squeeze(t, axis=None):
    """Removes ``axis`` when its extent is 1 (unchanged otherwise); None removes every unit axis."""
    t = tensor_arg(t)
    if axis is None:
        out = t.data.squeeze()
        recorded = -1
    else:
        axis = normalise_axis(axis, t.ndim)
        if t.shape[axis] != 1:
            # A copy of unchanged shape, recorded as such: a Squeeze of that axis is refused.
            return result(t.data.clone(), [(t, _back_to(t.shape), ())], "Reshape", {"shape": t.shape})
        out = t.data.squeeze(axis)
        recorded = axis
    return result(out, [(t, _back_to(t.shape), ())], "Squeeze", {"axis": recorded})


def unsqueeze(t, axis=0):
    """A new axis of extent 1 at ``axis`` (negative counts from the end of the result)."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim + 1)
    return result(t.data.unsqueeze(axis), [(t, _back_to(t.shape), ())], "Unsqueeze", {"axis": axis})


def permute(t, order):
    """Result axis i is input axis order[i]."""
    t = tensor_arg(t)
    order = [normalise_axis(a, t.ndim) for a in order]
    if sorted(order) != list(range(t.ndim)):
        raise ValueError("permute() needs a permutation of the %d axes, got %s" % (t.ndim, order))
    inverse = [order.index(i) for i in range(t.ndim)]
    return result(t.data.permute(order), [(t, lambda g: g.permute(inverse), ())], "Transpose",
                  {"dim": order})


def transpose(t, dims=None):
    """Axes reversed (the 2-D transpose), or permuted by ``dims``."""
    t = tensor_arg(t)
    return permute(t, list(range(t.ndim))[::-1] if dims is None else dims)


def swapaxis(t, axis1, axis2):
    """Axes ``axis1`` and ``axis2`` exchanged."""
    t = tensor_arg(t)
    a, b = normalise_axis(axis1, t.ndim), normalise_axis(axis2, t.ndim)
    return result(t.data.swapaxis(a, b), [(t, lambda g: g.swapaxis(a, b), ())], "Swapaxis",
                  {"axis1": a, "axis2": b})


def broadcast_to(t, shape):
    """``t`` broadcast to ``shape``; the gradient sums back over the expanded axes."""
    t = tensor_arg(t)
    shape = shape_list(shape)
    if len(shape) < t.ndim or _native.broadcast_shape(t.shape, shape) != shape:
        raise ValueError("cannot broadcast a tensor of shape %s to %s" % (t.shape, shape))
    source = t.shape
    # A shape it has already gives a copy, as any other broadcast gives a new tensor.
    native = t.data.clone() if source == shape else expand(t.data, shape)
    return result(native, [(t, lambda g: reduce_to(g, source), ())], "Broadcast")


def tile(t, reps):
    """``t`` repeated ``reps[i]`` times along axis i; ``reps`` may be longer than the rank."""
    t = tensor_arg(t)
    reps = shape_list(reps)
    source = t.shape
    shape = [1] * (len(reps) - t.ndim) + source
    reps = [1] * (len(shape) - len(reps)) + reps

    def df(g):
        return _back_to(source)(_kelto.TileGrad(g, shape, reps))
    # The engine pads the shape with leading 1s itself: no reshaped copy first.
    return result(_kelto.tile(t.data, reps), [(t, df, ())], "Tile", {"reps": reps})


def flip(t, dims):
    """The listed axes reversed."""
    t = tensor_arg(t)
    dims = [normalise_axis(a, t.ndim) for a in ([dims] if isinstance(dims, int) else dims)]
    return result(t.data.flip(dims), [(t, lambda g: g.flip(dims), ())], "Flip", {"dims": dims})


def _common_dtype(tensors):
    dtype = tensors[0].dtype
    for x in tensors[1:]:
        dtype = _native.promote(dtype, x.dtype)
    return [x if x.dtype == dtype else x.astype(dtype) for x in tensors]


def _slice_text(axis, text):
    return [":"] * axis + [text]


def cat(tensors, axis=0):
    """Join along an existing axis, in list order; mixed dtypes are promoted."""
    tensors = _common_dtype([tensor_arg(x) for x in tensors])
    if not tensors:
        raise ValueError("cat() needs at least one tensor")
    axis = normalise_axis(axis, tensors[0].ndim)
    links, start = [], 0
    for x in tensors:
        stop = start + x.shape[axis]
        texts = _slice_text(axis, "%d:%d" % (start, stop))
        links.append((x, lambda g, texts=texts: g.select(texts), ()))
        start = stop
    return result(_kelto.concat([x.data for x in tensors], axis), links, "Concat", {"axis": axis})


def concatenate(tensors, axis=0):
    return cat(tensors, axis)


def stack(tensors, axis=0):
    """Join along a new axis: entry r becomes index r."""
    tensors = _common_dtype([tensor_arg(x) for x in tensors]) if tensors else []
    if not tensors:
        raise ValueError("stack() needs at least one tensor")
    axis = normalise_axis(axis, tensors[0].ndim + 1)
    if len(tensors) == 1:
        return unsqueeze(tensors[0], axis)
    links = []
    for r, x in enumerate(tensors):
        texts, source = _slice_text(axis, str(r)), x.shape
        links.append((x, lambda g, texts=texts, source=source: _back_to(source)(g.select(texts)), ()))
    return result(_kelto.stack([x.data for x in tensors], axis), links, "Stack", {"axis": axis})


def _check_positions(positions, extent):
    for i in positions:
        if not -extent <= i < extent:
            raise IndexError("index %d is out of bounds for an axis of size %d" % (i, extent))


def _positions_text(positions):
    text = ",".join(str(int(i)) for i in positions)
    return text + "," if len(positions) == 1 else text


def axis_index_text(positions, extent):
    """The select text of positions along one axis, each checked against ``extent``."""
    _check_positions(positions, extent)
    return _positions_text(positions)


def _positions(index, extent):
    """An index argument along an axis of ``extent`` as a flat list of Python ints, each
    checked against ``extent``. The one place that takes a list of Python ints in range
    as it is; any other index, and any to refuse, goes through ``index_list``."""
    if index.__class__ is list and index:
        for i in index:
            if i.__class__ is not int or not -extent <= i < extent:
                break
        else:
            return list(index)
    positions, _ = index_list(index)
    positions = positions.reshape(-1).tolist()
    _check_positions(positions, extent)
    return positions


def index_select(t, axis, index):
    """result[..., j, ...] = t[..., index[j], ...]; repeats allowed."""
    t = tensor_arg(t)
    x = t.data
    shape = x.shape
    axis = normalise_axis(axis, len(shape))
    extent = shape[axis]
    positions = _positions(index, extent)
    if not positions:
        raise IndexError("index_select() needs at least one index")
    out = x.select_positions(axis, positions)
    attrs = {"axis": axis, "index": positions}
    if not (is_grad_enabled() and needs_grad(t)):
        return result(out, [(t, None)], "Index_select", attrs)
    texts = _slice_text(axis, _positions_text(positions))

    def df(g):
        return x.select_bp(texts, g)
    if len({i % extent for i in positions}) == len(positions):
        df = PartGradient(df, lambda buffer, g: buffer.select_bp_(texts, g), x)
    return result(out, [(t, df, ())], "Index_select", attrs)


def gather(t, axis, index):
    """result[i][j] = t[index[i][j]][j] along ``axis`` (index of t's rank)."""
    t = tensor_arg(t)
    axis = normalise_axis(axis, t.ndim)
    positions, shape = index_list(index)
    idx = _native.from_numpy(positions, None, t.device)
    x = t.data
    return result(_kelto.gather(x, idx, axis),
                  [(t, lambda g: _kelto.gather_grad(_native.zeros_of(x), g, idx, axis), ())], "Gather", {"axis": axis})


def scatter(t, axis, index, src):
    """A copy of ``t`` with result[index[i][j]][j] = src[i][j] along ``axis`` (index and
    src of one shape, of t's rank). Where an index repeats, the last write wins."""
    t, src = tensor_arg(t), tensor_arg(src)
    axis = normalise_axis(axis, t.ndim)
    positions, _ = index_list(index)
    idx = _native.from_numpy(positions, None, t.device)
    shape = t.shape
    # Overwritten elements of t receive no gradient; src receives the gradient at its targets.
    return result(_kelto.scatter(t.data, src.data, idx, axis),
                  [(t, lambda g: _kelto.scatter_grad(g, shape, idx, axis, False), ()),
                   (src, lambda g: _kelto.scatter_grad(g, shape, idx, axis, True), ())],
                  "Scatter", {"axis": axis})


def triu(t, k=0):
    """Upper triangle from diagonal ``k`` up."""
    t = tensor_arg(t)
    return result(t.data.triu(k), [(t, lambda g: g.triu(k), ())], "Triu", {"k": k})


def tril(t, k=0):
    """Lower triangle from diagonal ``k`` down."""
    t = tensor_arg(t)
    return result(t.data.tril(k), [(t, lambda g: g.tril(k), ())], "Tril", {"k": k})
