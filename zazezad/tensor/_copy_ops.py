"""Tensor functions that copy a tensor into another dtype or device, or as it is,
staying in the autograd graph."""
from . import _native
from ._op import result, tensor_arg

__all__ = ["astype", "clone", "to_device"]


def _same(g):
    return g


def astype(t, dtype):
    """A copy in ``dtype``: complex to real keeps the real part, real to complex adds 0i."""
    t = tensor_arg(t)
    source = t.dtype
    native = t.data.astype(dtype)
    # Casting the gradient back is the transposed map in both directions.
    return result(native, [(t, lambda g: g.astype(source), ())], "Cast", {"dtype": dtype})


def clone(t):
    """A copy that stays in the graph."""
    t = tensor_arg(t)
    return result(t.data.clone(), [(t, _same, ())], "Clone")


def to_device(t, device):
    """A copy on ``device`` that stays in the graph (the engine moves the gradient back)."""
    t = tensor_arg(t)
    native = t.data.clone() if t.device == device else _native.to_device(t.data, device)
    return result(native, [(t, _same, ())], "ToDevice")
