"""Graph links and the reverse-mode autograd engine."""
import contextlib

import numpy as np

from zazezad import _core
from zazezad._core import kelto as _kelto
from . import _native
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package

__all__ = ["GraphNode", "no_grad", "is_grad_enabled"]


class GraphNode:
    """One edge of the graph: the input ``tensor`` and the closure ``df`` mapping the
    result's gradient to that input's gradient (``df=None`` for export-only links)."""

    def __init__(self, tensor, df=None, name=""):
        self.tensor = tensor
        self.df = df
        self.name = name

    def __repr__(self):
        return "GraphNode(name=%r, df=%r)" % (self.name, self.df)


class PartGradient:
    """The ``df`` of a read of distinct positions of a tensor (a slice, a list without
    repeats). Called, it gives the gradient of the whole tensor, as any ``df``; the
    backward instead calls ``add_into(buffer, g)``, which adds the part's gradient into
    the one buffer the backward keeps for that tensor, so gathering the gradients of many
    parts of one tensor costs their own sizes, not one whole tensor each."""

    __slots__ = ("whole", "add_into")

    def __init__(self, whole, add_into):
        self.whole = whole
        self.add_into = add_into

    def __call__(self, g):
        return self.whole(g)


def graph_nodes(links, takes_part=None):
    """The graph nodes linking a result to its inputs: one per (tensor, df, name) link,
    in link order; with ``takes_part``, only for the tensors it accepts."""
    return [GraphNode(tensor, df, name) for tensor, df, name in links if takes_part is None or takes_part(tensor)]


def wants_grad(t):
    """The layers' test for a gradient node: the tensor requires grad."""
    return t.requires_grad


_grad_enabled = [True]


def is_grad_enabled():
    return _grad_enabled[0]


@contextlib.contextmanager
def no_grad():
    """Operations inside the block make no graph links."""
    previous = _grad_enabled[0]
    _grad_enabled[0] = False
    try:
        yield
    finally:
        _grad_enabled[0] = previous


def needs_grad(t):
    """An input takes part in the graph when it requires grad or carries links."""
    try:
        return bool(t.requires_grad) or bool(t.nodes)
    except AttributeError:
        return bool(getattr(t, "requires_grad", False)) or bool(getattr(t, "nodes", None))


def _as_native(value):
    """What a ``df`` returned, as a native tensor, or None for no contribution."""
    if value.__class__ is _core.Tensor or isinstance(value, _core.Tensor):
        return value
    data = getattr(value, "data", None)
    if isinstance(data, _core.Tensor):
        return data
    if isinstance(value, np.ndarray):
        return _native.from_numpy(value)
    return None


def _normalise(g, target, name):
    """A contribution in the dtype, device and shape of the tensor it belongs to."""
    native = target.data
    if _kelto.same_layout(g, native):
        return g
    # Complex to real keeps the real part: dL/dRe z + i dL/dIm z restricted to real z.
    if g.dtype != native.dtype:
        g = g.astype(native.dtype)
    if g.device != native.device:
        g = _native.to_device(g, native.device)
    shape = native.shape
    if g.shape != shape:
        if g.size != native.size:
            raise ValueError(
                "Gradient of node %r has %d elements, but its tensor has shape %s"
                % (name, g.size, shape))
        g = g.reshape(shape)
    return g


def _seed(root, g):
    if g is None:
        return _core.Tensor.ones(root.data.shape, root.data.device, root.data.dtype)
    native = _as_native(g)
    if native is None:
        native = _native.from_numpy(np.asarray(g))
    native = _native.to_device(_native.cast(native, root.dtype), root.device)
    if native.shape != root.data.shape:
        if native.size != root.data.size:
            raise ValueError("backward() seed has %d elements, the tensor has shape %s"
                             % (native.size, root.data.shape))
        native = native.reshape(root.data.shape)
    return native


def _reverse_topological(root):
    """Every tensor reachable from ``root``, each before all the tensors it depends on."""
    postorder = []
    visited = {id(root)}
    stack = [(root, iter(root.nodes))]
    while stack:
        tensor, edges = stack[-1]
        for node in edges:
            child = node.tensor
            if node.df is None or id(child) in visited or not hasattr(child, "nodes"):
                continue
            visited.add(id(child))
            stack.append((child, iter(child.nodes or ())))
            break
        else:
            stack.pop()
            postorder.append(tensor)
    postorder.reverse()
    return postorder


def _store_leaf_grad(t, g):
    QTensor = _tensor_package.QTensor
    grad = t.grad
    if isinstance(grad, QTensor) and _kelto.same_layout(grad.data, g):
        grad.data.add_(g)
    else:
        # A copy of its own: later in-place accumulation must not write into a
        # tensor that a closure handed back (the seed, a layer's buffer).
        t.grad = QTensor(g.clone())


def _add_part(pending, owned, target, add_into, g):
    """Adds a part's gradient into the buffer of ``target``'s gradient that the backward
    owns, made on the first part: zeros, plus what was gathered before. Adding into zeros
    (+0) gives the bits the whole-tensor gradients summed in the same order give."""
    key = id(target)
    buffer = pending.get(key)
    if key not in owned:
        native = target.data
        gathered = buffer
        buffer = _core.Tensor.zeros(native.shape, native.device, native.dtype)
        if gathered is not None:
            buffer.add_(gathered)
        pending[key] = buffer
        owned.add(key)
    add_into(buffer, g)


def backward(root, g=None):
    """Accumulate d(root)/d(leaf), weighted by ``g``, into the ``grad`` of every leaf."""
    if not needs_grad(root):
        raise RuntimeError("backward() on a tensor that does not require grad")
    pending = {id(root): _seed(root, g)}
    # The tensors whose pending gradient is a buffer of the backward's own (a sum it made,
    # or the buffer its parts are added into), added into in place.
    owned = set()
    for t in _reverse_topological(root):
        g_t = pending.pop(id(t), None)
        owned.discard(id(t))
        if g_t is None:
            continue
        if not t.nodes:
            if t.requires_grad:
                _store_leaf_grad(t, g_t)
            continue
        for node in t.nodes:
            if node.df is None:
                continue
            target = node.tensor
            if not _native.is_floating(target.dtype):
                continue
            if node.df.__class__ is PartGradient:
                _add_part(pending, owned, target, node.df.add_into, g_t)
                continue
            contribution = _as_native(node.df(g_t))
            if contribution is None:
                continue
            contribution = _normalise(contribution, target, node.name)
            previous = pending.get(id(target))
            if previous is None:
                pending[id(target)] = contribution
            elif id(target) in owned:
                previous.add_(contribution)
            else:
                # The sum is a tensor of the backward's own: later contributions add into it.
                pending[id(target)] = previous.add(contribution)
                owned.add(id(target))
