"""Graph links and the reverse-mode autograd engine."""
import contextlib

import numpy as np

from zazezad import _core
from zazezad._core import kelto as _kelto
from zazezad.dtype import get_readable_dtype_str
from . import _native
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package

__all__ = ["GraphNode", "no_grad", "is_grad_enabled"]


class GraphNode:
    """One edge of the graph: the input ``tensor`` and the closure ``df`` mapping the
    result's gradient to that input's gradient (``df=None`` for export-only links)."""

    # Which value of ``tensor`` the edge reads: a recorded write into it (t[key] = v)
    # gives it a new one, and the edge keeps the earlier (see ``write_recorded``).
    incarnation = 0

    def __init__(self, tensor, df=None, name=""):
        self.tensor = tensor
        self.df = df
        self.name = name
        if _rewritten[0]:
            rewrites = getattr(tensor, "_rewrites", None)
            if rewrites:
                self.incarnation = len(rewrites)

    def __repr__(self):
        return "GraphNode(name=%r, df=%r)" % (self.name, self.df)


class PartGradient:
    """The ``df`` of a read of distinct positions of ``source``, the native tensor of a
    tensor (a slice, a list without repeats). Called, it gives the gradient of the whole
    tensor, as any ``df``; the backward instead calls ``add_into(buffer, g)``, which adds
    the part's gradient into the one buffer the backward keeps for that tensor, so
    gathering the gradients of many parts of one tensor costs their own sizes, not one
    whole tensor each. A tensor that holds another native tensor since (a new shape)
    takes the whole gradient, in the shape of the forward."""

    __slots__ = ("whole", "add_into", "source")

    def __init__(self, whole, add_into, source):
        self.whole = whole
        self.add_into = add_into
        self.source = source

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


_Tensor = _core.Tensor
_same_layout = _kelto.same_layout
_FLOATING = _native.FLOATING


def _normalise(g, native, name):
    """A contribution in the dtype, device and shape of the native tensor of the tensor it
    belongs to."""
    if _same_layout(g, native):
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


# ---- writes in place against the recorded graph
#
# Every native storage counts the writes into it (``version``). A result records the
# counts of exactly the native tensors its gradient closures read (those of the inputs
# that need a gradient); a backward that finds one changed refuses instead of computing
# a gradient from values the forward never saw, and a write the gradient does not read
# is taken.

# Whether the backward refuses such a pass (tests switch it off to see which writes
# change a gradient).
check_writes = True


def _counts(natives):
    return [(n, n.version) for n in natives]


def linked(native, links, opname):
    """The QTensor of ``native`` in the graph: one node per link whose input needs a
    gradient, and the write counts of what those links' closures read.

    A link is (input, df) or (input, df, reads), ``reads`` the native tensors ``df``
    takes values from (operands, the result ``native``, a mask); a link without it is
    taken to read every input and the result, so a new operation is checked in full."""
    out = _tensor_package.QTensor(native, True)
    nodes = []
    counts = []
    everything = False
    # Plain loops: this runs for every recorded operation.
    for link in links:
        x, df = link[0], link[1]
        if df is None or not (x.requires_grad or x.nodes):
            continue
        nodes.append(GraphNode(x, df, opname))
        if len(link) > 2:
            for read in link[2]:
                counts.append((read, read.version))
        else:
            everything = True
    if everything:
        counts = _counts([link[0].data for link in links] + [native])
    out.nodes = nodes
    out._saved = (opname, native, counts)
    return out


def record_reads(out, tensors):
    """The write counts of a node made by hand (a layer's ``QTensor(..., nodes=...)``):
    it is taken to read the ``tensors`` it links and its result."""
    native = out.data
    out._saved = (None, native, _counts([x.data for x in tensors] + [native]))


def reads_only(out, natives):
    """For a node made by hand whose closures read values of ``natives`` alone: the write
    counts its backward checks."""
    if out.nodes:
        out._saved = (None, out.data, _counts(natives))
    return out


def refuse_unrecorded_write(t, method):
    """Refuse the in-place ``method`` of ``t`` while ``t`` is computed in the graph with
    gradients on: the graph would no longer describe its values. Leaves and tensors
    outside any graph take the write (it is counted, so a graph that read them notices).
    An export's trace runs no backward: the export itself refuses a graph that reads a
    tensor written this way."""
    if not (t.nodes and _grad_enabled[0]):
        return
    from ._record import exporting  # the record module stands on this one
    if not exporting():
        raise RuntimeError(
            "%s() cannot write into a tensor computed in the autograd graph: its gradient would no "
            "longer match its values; write with t[key] = value (recorded), compute the new tensor "
            "out of place, or write under no_grad()" % method)


def write_recorded(t, write, kept_df, value_links, opname):
    """Run ``write()``, an in-place write into ``t`` (a tensor computed in the graph, or
    one outside any graph that a written value brings into it), and record it as the
    node ``opname``: ``t`` keeps its identity and takes the new value and a new graph. A
    tensor stands for a computed value before the write: the edges made so far that read
    ``t`` read it, and it takes the gradient ``kept_df`` lets through (where the write did
    not go). ``value_links`` pairs each written tensor with its gradient."""
    QTensor = _tensor_package.QTensor
    # Made first: an edge to ``t`` itself among them reads its value before the write.
    written = [GraphNode(x, df, opname) for x, df in value_links if needs_grad(x)]
    write()
    if t.nodes:
        before = QTensor(t.data, True)
        before.nodes = t.nodes
        # What the closures that read the value before the write read: the result among
        # them was overwritten, and refuses.
        before._saved = t._saved
        if t._rewrites is None:
            t._rewrites = []
        t._rewrites.append(before)
        _rewritten[0] = True
        written.insert(0, GraphNode(before, kept_df, opname))
    else:
        # A tensor outside the graph until now: its earlier values take no gradient.
        t.requires_grad = True
    t.nodes = written
    t._saved = (opname, t.data, ())


# Whether any recorded write was made yet: until then no edge needs resolving.
_rewritten = [False]


def _resolved(node):
    """The tensor an edge reads: its ``tensor``, or the value it had before recorded
    writes made after the edge."""
    child = node.tensor
    rewrites = getattr(child, "_rewrites", None)
    if rewrites is not None and node.incarnation < len(rewrites):
        return rewrites[node.incarnation]
    return child


def _read_name(t, saved, native):
    """Which tensor of ``t``'s node a refused read is, for the message."""
    if native is saved[1]:
        return "its result"
    for i, node in enumerate(t.nodes):
        if _resolved(node).data is native:
            return "operand %d" % i
    return "a tensor it saved"


def _refuse_changed(t, saved, native, then):
    opname = saved[0]
    if opname is None:
        names = [n.name for n in t.nodes if n.name]
        opname = names[0] if names else getattr(t.nodes[0].df, "__qualname__", "a layer")
    raise RuntimeError(
        "backward of %r: a tensor its gradient needs (%s) was changed in place after the forward "
        "(write count %d, the forward left %d); compute the new values out of place, or run the "
        "forward again after the write" % (opname, _read_name(t, saved, native), native.version, then))


def _layout(native):
    return "dtype %s, device %d, shape %s" % (get_readable_dtype_str(native.dtype), native.device, native.shape)


def _check_grad_layout(t):
    """A hand-set ``grad`` that the backward cannot add its gradient into is refused, never
    replaced: it must be a QTensor of the tensor's dtype, device and shape."""
    grad = t.grad
    if grad is None:
        return
    QTensor = _tensor_package.QTensor
    if not isinstance(grad, QTensor):
        raise TypeError("backward(): the grad of a tensor must be a QTensor or None, got %s"
                        % type(grad).__name__)
    if _kelto.same_layout(grad.data, t.data):
        return
    error = TypeError if grad.dtype != t.dtype else ValueError
    raise error("backward(): cannot add the gradient into a grad of %s: the tensor has %s; a grad takes "
                "the dtype, device and shape of its tensor (set it to None to start again)"
                % (_layout(grad.data), _layout(t.data)))


def _check(t, checking):
    """The refusals of ``t``'s part in a backward pass: a changed value its closures read,
    or a hand-set grad of another layout."""
    saved = getattr(t, "_saved", None)
    if saved is not None:
        if checking:
            for native, version in saved[2]:
                if native.version != version:
                    _refuse_changed(t, saved, native, version)
    elif not t.nodes and t.requires_grad and t.grad is not None:
        _check_grad_layout(t)


def _reverse_topological(root):
    """Every tensor reachable from ``root``, each before all the tensors it depends on;
    each is checked on the way (``_check``), so every refusal comes before any gradient
    changes."""
    checking = check_writes
    postorder = []
    visited = {id(root)}
    stack = [(root, iter(root.nodes))]
    while stack:
        tensor, edges = stack[-1]
        for node in edges:
            child = _resolved(node) if _rewritten[0] else node.tensor
            if node.df is None or id(child) in visited or not hasattr(child, "nodes"):
                continue
            visited.add(id(child))
            stack.append((child, iter(child.nodes or ())))
            break
        else:
            stack.pop()
            _check(tensor, checking)
            postorder.append(tensor)
    postorder.reverse()
    return postorder


def _store_leaf_grad(t, g):
    grad = t.grad
    if grad is not None:
        # Its layout was checked before the pass.
        grad.data.add_(g)
    else:
        # A copy of its own: later in-place accumulation must not write into a
        # tensor that a closure handed back (the seed, a layer's buffer).
        t.grad = _tensor_package.QTensor(g.clone())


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
    order = _reverse_topological(root)
    # The tensors whose pending gradient is a buffer of the backward's own (a sum it made,
    # or the buffer its parts are added into), added into in place.
    owned = set()
    rewritten = _rewritten[0]
    # A plain loop with the common cases inline: it runs for every node of the graph.
    for t in order:
        key = id(t)
        g_t = pending.pop(key, None)
        if key in owned:
            owned.remove(key)
        if g_t is None:
            continue
        nodes = t.nodes
        if not nodes:
            if t.requires_grad:
                _store_leaf_grad(t, g_t)
            continue
        saved = t._saved
        if saved is not None and saved[1] is not t.data:
            # Its shape changed after the forward (``reshape_`` under no_grad): the
            # closures take the gradient in the shape the forward gave.
            g_t = _normalise(g_t, saved[1], nodes[0].name)
        for node in nodes:
            df = node.df
            if df is None:
                continue
            target = _resolved(node) if rewritten else node.tensor
            native = target.data
            if native.dtype not in _FLOATING:
                continue
            if df.__class__ is PartGradient and df.source is native:
                _add_part(pending, owned, target, df.add_into, g_t)
                continue
            contribution = df(g_t)
            if contribution.__class__ is not _Tensor:
                contribution = _as_native(contribution)
                if contribution is None:
                    continue
            if not _same_layout(contribution, native):
                contribution = _normalise(contribution, native, node.name)
            target_key = id(target)
            previous = pending.get(target_key)
            if previous is None:
                pending[target_key] = contribution
            elif target_key in owned:
                previous.add_(contribution)
            else:
                # The sum is a tensor of the backward's own: later contributions add into it.
                pending[target_key] = previous.add(contribution)
                owned.add(target_key)
