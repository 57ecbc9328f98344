"""Tensor functions: every one runs in the native engine and stays in the autograd graph."""
from zazezad.dtype import get_default_dtype
from . import _graph, _native
from ._graph import GraphNode, needs_grad, no_grad
from ._qtensor import QTensor, to_tensor
from ._record import record

__all__ = [
    "QTensor", "GraphNode", "PackedSequence", "no_grad",
    "to_tensor", "_to_tensor",
    "zeros", "ones", "full", "zeros_like", "ones_like", "full_like",
    "astype", "clone", "to_device", "detach",
]

_to_tensor = to_tensor


class PackedSequence:
    """A batch of variable-length sequences packed along time steps."""

    def __init__(self, data, batch_sizes, sort_indice, unsorted_indice):
        self.data = data
        self.batch_sizes = batch_sizes
        self.sort_indice = sort_indice
        self.unsorted_indice = unsorted_indice


def _result(native, links, opname, attrs=None, exported=True):
    """The QTensor of an operation's result.

    ``links`` pairs each tensor input with the closure mapping the result's gradient
    to that input's gradient; inputs that need no gradient get no node. ``exported``
    is False for operations the export has no op for (copies)."""
    nodes = []
    if _graph.is_grad_enabled():
        nodes = [GraphNode(x, df, opname) for x, df in links if needs_grad(x)]
    out = QTensor(native, requires_grad=bool(nodes), nodes=nodes)
    if exported:
        record(opname, [x for x, _ in links], [out], attrs)
    return out


def _shape_list(shape):
    if isinstance(shape, int):
        return [shape]
    return [int(n) for n in shape]


# ---- creation

def full(shape, value, device=None, dtype=None, requires_grad=False):
    """A tensor of ``shape`` with every element ``value``."""
    native = _native.full(_shape_list(shape), value, _native.default_float(dtype), device or 0)
    return QTensor(native, requires_grad=requires_grad)


def zeros(shape, device=None, dtype=None, requires_grad=False):
    return full(shape, 0, device, dtype, requires_grad)


def ones(shape, device=None, dtype=None, requires_grad=False):
    return full(shape, 1, device, dtype, requires_grad)


def full_like(t, value):
    """Shape, dtype and device of ``t``, storage of its own."""
    return QTensor(_native.full(t.shape, value, t.dtype, t.device))


def zeros_like(t):
    return full_like(t, 0)


def ones_like(t):
    return full_like(t, 1)


# ---- conversion and copies

def astype(t, dtype):
    """A copy in ``dtype``: complex to real keeps the real part, real to complex adds 0i."""
    t = to_tensor(t)
    source = t.dtype
    native = t.data.astype(dtype)
    # Casting the gradient back is the transposed map in both directions.
    return _result(native, [(t, lambda g: g.astype(source))], "Cast", {"dtype": dtype})


def clone(t):
    """A copy that stays in the graph."""
    t = to_tensor(t)
    return _result(t.data.clone(), [(t, lambda g: g)], "Clone", exported=False)


def to_device(t, device):
    """A copy on ``device`` that stays in the graph (the engine moves the gradient back)."""
    t = to_tensor(t)
    native = t.data.clone() if t.device == device else _native.to_device(t.data, device)
    return _result(native, [(t, lambda g: g)], "ToDevice", exported=False)


def detach(t):
    return to_tensor(t).detach()


def _install_methods():
    QTensor.astype = astype
    QTensor.clone = clone
    QTensor.to_device = to_device


_install_methods()
