"""Tensor functions: every one runs in the native engine and stays in the autograd graph."""
from zazezad import _core
# The class first: loading it loads the function modules its methods come from.
from ._qtensor import QTensor, to_tensor
from . import _native
from . import _elementwise, _linalg_ops, _reduce_ops, _shape_ops
from ._copy_ops import astype, clone, to_device
from ._elementwise import *  # noqa: F401,F403
from ._graph import GraphNode, no_grad
from ._linalg_ops import *  # noqa: F401,F403
from ._op import result, tensor_arg, whole_number
from ._reduce_ops import *  # noqa: F401,F403
from ._shape_ops import *  # noqa: F401,F403
from ._shape_ops import shape_list

__all__ = [
    "QTensor", "GraphNode", "PackedSequence", "no_grad",
    "to_tensor", "_to_tensor",
    "zeros", "ones", "full", "empty", "eye", "arange", "linspace", "randu", "randn", "multinomial",
    "zeros_like", "ones_like", "full_like",
    "astype", "clone", "to_device", "detach",
    "pad_sequence", "pack_padded_sequence", "pad_packed_sequence",
] + _elementwise.__all__ + _shape_ops.__all__ + _reduce_ops.__all__ + _linalg_ops.__all__

_to_tensor = to_tensor
_kelto = _core.kelto


class PackedSequence:
    """A batch of variable-length sequences packed along time steps."""

    def __init__(self, data, batch_sizes, sort_indice, unsorted_indice):
        self.data = data
        self.batch_sizes = batch_sizes
        self.sort_indice = sort_indice
        self.unsorted_indice = unsorted_indice


# ---- creation

def _device(device):
    return 0 if device is None else device


def full(shape, value, device=None, dtype=None, requires_grad=False):
    """A tensor of ``shape`` with every element ``value``."""
    dtype = _native.default_float(dtype)
    native = _native.full(shape_list(shape), _native.checked_integer(value, dtype), dtype, _device(device))
    return QTensor(native, requires_grad=requires_grad)


def zeros(shape, device=None, dtype=None, requires_grad=False):
    return full(shape, 0, device, dtype, requires_grad)


def ones(shape, device=None, dtype=None, requires_grad=False):
    return full(shape, 1, device, dtype, requires_grad)


def empty(shape, device=None, dtype=None, requires_grad=False):
    """A tensor of ``shape`` whose values are unset."""
    native = _core.Tensor.empty(shape_list(shape), _device(device), _native.default_float(dtype))
    return QTensor(native, requires_grad=requires_grad)


def full_like(t, value):
    """Shape, dtype and device of ``t``, storage of its own."""
    if not isinstance(t, (QTensor, _core.Tensor)):
        raise TypeError("t must be a tensor, got %s" % type(t).__name__)
    return QTensor(_native.full(t.shape, _native.checked_integer(value, t.dtype), t.dtype, t.device))


def zeros_like(t):
    return full_like(t, 0)


def ones_like(t):
    return full_like(t, 1)


def eye(n, k=0, device=None, dtype=None):
    """The n x n matrix with ones on diagonal ``k``."""
    n, k = whole_number(n, "n"), whole_number(k, "k")
    return QTensor(_core.Tensor.eye(n, k, _device(device), _native.default_float(dtype)))


def _in_dtype(native, dtype):
    return QTensor(_native.cast(native, dtype))


def arange(start, end=None, step=1, device=None, dtype=None):
    """start, start + step, ... before end, in the default float unless ``dtype``."""
    if end is None:
        start, end = 0, start
    dtype = _native.default_float(dtype)
    real = dtype if _native.is_floating(dtype) else _native.default_float(None)
    return _in_dtype(_core.Tensor.arange(start, end, step, _device(device), real), dtype)


def linspace(start, end, steps, device=None, dtype=None):
    """``steps`` evenly spaced values from start to end, both included."""
    dtype = _native.default_float(dtype)
    real = dtype if _native.is_floating(dtype) else _native.default_float(None)
    steps = whole_number(steps, "steps")
    return _in_dtype(_core.Tensor.linspace(start, end, steps, _device(device), real), dtype)


def _random(fill, shape, a, b, device, dtype, requires_grad):
    # The engine fills floating dtypes; others are filled in the default float and converted.
    dtype = _native.default_float(dtype)
    real = dtype if _native.is_floating(dtype) else _native.default_float(None)
    native = _native.cast(fill(shape_list(shape), a, b, _device(device), real), dtype)
    return QTensor(native, requires_grad=requires_grad)


def randu(shape, min=0.0, max=1.0, device=None, dtype=None, requires_grad=False):
    """Uniform values in [min, max) from the engine's seeded generator."""
    return _random(_core.Tensor.randu, shape, min, max, device, dtype, requires_grad)


def randn(shape, mean=0.0, std=1.0, device=None, dtype=None, requires_grad=False):
    """Normal values from the engine's seeded generator."""
    return _random(_core.Tensor.randn, shape, mean, std, device, dtype, requires_grad)


def multinomial(weights, k):
    """k distinct flat indices drawn without replacement, with probability proportional
    to the weights (int64)."""
    weights = tensor_arg(weights)
    return QTensor(_core.Tensor.multinomial(weights.data, whole_number(k, "k")))


# ---- copies

def detach(t):
    return tensor_arg(t).detach()


# ---- padded and packed sequences

def pad_sequence(sequences, batch_first=False, padding_value=0):
    """Sequences [L_i, *] padded to one tensor [L, B, *] (or [B, L, *])."""
    tensors = [tensor_arg(s) for s in sequences]
    natives = [s.data for s in tensors]
    lengths = [s.shape[0] for s in tensors]
    out = _kelto.pad_sequence(natives, batch_first, padding_value)
    links = []
    for i, s in enumerate(tensors):
        steps = "0:%d" % lengths[i]
        texts = [str(i), steps] if batch_first else [steps, str(i)]
        links.append((s, lambda g, texts=texts, shape=s.shape: g.select(texts).reshape(shape), ()))
    return result(out, links, "Pad_sequence", exported=False)


def pack_padded_sequence(input, lengths, batch_first=False):
    """A padded batch packed along time steps; ``lengths`` descending, each from 1 to the
    padded time axis's extent."""
    t = tensor_arg(input)
    lengths = [whole_number(n, "lengths") for n in lengths]
    data, batch_sizes = _kelto.pack_padded_sequence(t.data, lengths, batch_first)
    shape = t.shape
    out = result(data, [(t, lambda g: _kelto.pack_padded_sequence_backward(g, shape, batch_sizes, batch_first), ())],
                 "Pack_padded_sequence", {"batch_sizes": list(batch_sizes), "batch_first": batch_first})
    return PackedSequence(out, batch_sizes, None, None)


def pad_packed_sequence(sequence, batch_first=False, padding_value=0.0, total_length=0):
    """A PackedSequence padded back; returns (padded tensor, lengths)."""
    if not isinstance(sequence, PackedSequence):
        raise TypeError("sequence must be a PackedSequence, got %s" % type(sequence).__name__)
    data = tensor_arg(sequence.data)
    batch_sizes = list(sequence.batch_sizes)
    out, lengths = _kelto.pad_packed_sequence(data.data, batch_sizes, batch_first, float(padding_value),
                                             whole_number(total_length, "total_length"))
    padded = result(out, [(data, lambda g: _kelto.pad_pack_sequence_backward(g, lengths, batch_first), ())],
                    "Pad_packed_sequence",
                    {"batch_sizes": batch_sizes, "batch_first": batch_first, "padding_value": padding_value})
    return padded, lengths
