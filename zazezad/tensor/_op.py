"""How a tensor function turns native results into graph-linked QTensors, and how it
turns Python and NumPy scalars into operands."""
import numbers
import operator
import sys

import numpy as np

from zazezad import _core
from zazezad.dtype import kbool, kint64, get_default_dtype
from . import _graph, _native
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package
from ._record import EXPORT_MODULE_NAME, record, record_constant, recording

__all__ = []


def result(native, links, opname, attrs=None, exported=True):
    """The QTensor of an operation's result.

    ``links`` pairs each tensor input with the closure mapping the result's gradient
    to that input's gradient (None for inputs without a derivative), and may name third
    the native tensors that closure reads values from (see ``_graph.linked``: a link
    that names none is taken to read every input and the result); inputs that need no
    gradient get no node. ``exported`` is False for operations the export has no op
    for (a padded batch of sequences)."""
    out = None
    if _graph._grad_enabled[0]:
        # Most calls have no input that takes part: the graph is made once one does.
        for link in links:
            x = link[0]
            if link[1] is not None and (x.requires_grad or x.nodes):
                out = _graph.linked(native, links, opname)
                break
    if out is None:
        out = _tensor_package.QTensor(native)
    # The name lookup spares the call while no export was ever loaded; record asks recording().
    if exported and EXPORT_MODULE_NAME in sys.modules:
        record(opname, [link[0] for link in links], [out], attrs)
    return out


def fused(opname, applies, engine, sequence):
    """The result of an operation the engine runs in one pass, or of its op sequence.

    ``sequence()`` computes the same values with tensor operations: the form an export
    records, and the form taken where ``applies()`` is false (inputs the engine operation
    does not take; asked only outside export). Otherwise ``engine()`` returns the native
    result and its gradient links, as ``result`` takes them, and its errors propagate: a
    refusal of the engine is never taken for a case of the sequence. Argument errors
    with their own texts are raised before this call."""
    if recording() or not applies():
        return sequence()
    native, links = engine()
    return result(native, links, opname)


def constant_result(native, inputs, opname, attrs=None):
    """The QTensor of an operation without a derivative (comparisons, indices)."""
    return result(native, [(x, None) for x in inputs], opname, attrs)


def named(fn, name, doc):
    """A generated tensor function under its public name and docstring."""
    fn.__name__ = fn.__qualname__ = name
    fn.__doc__ = doc
    return fn


_PYTHON_NUMBERS = frozenset((bool, int, float, complex))


def is_scalar(x):
    if x.__class__ in _PYTHON_NUMBERS:
        return True
    return isinstance(x, numbers.Number) or (isinstance(x, np.generic) and not isinstance(x, np.str_))


def whole_number(value, name):
    """An integer argument as a Python int: an int, a NumPy integer, an integer tensor of
    one element, or a float (or float tensor of one element) of whole value. Anything
    else is a TypeError, a float that is not whole (NaN and the infinities too) a
    ValueError, both naming the argument."""
    if value.__class__ is int:
        return value
    if not isinstance(value, (str, bytes)):
        try:
            return operator.index(value)
        except TypeError:
            pass
        try:
            number = float(value)
        except (TypeError, ValueError):
            pass
        else:
            if not number.is_integer():
                raise ValueError("%s must be a whole number, got %r" % (name, number))
            return int(number)
    raise TypeError("%s must be an integer, got %s" % (name, type(value).__name__))


def tensor_arg(x):
    """A tensor argument as a QTensor (arrays, lists and numbers converted)."""
    t = _tensor_package.to_tensor(x)
    if not isinstance(t, _tensor_package.QTensor):
        raise TypeError("expected a tensor, an array, a list or a number, got " + type(x).__name__)
    return t


def scalar_dtype(tensor_dtype, value):
    """The dtype of a tensor combined with a scalar: the tensor's when the scalar fits,
    the complex partner for a complex scalar, the default float for a float scalar on
    an integer or bool tensor."""
    if isinstance(value, (complex, np.complexfloating)):
        if tensor_dtype in _native.COMPLEX_DTYPES:
            return tensor_dtype
        if tensor_dtype in _native.FLOAT_DTYPES:
            return _native.complex_partner(tensor_dtype)
        return _native.complex_partner(get_default_dtype())
    if isinstance(value, (float, np.floating)):
        return tensor_dtype if _native.is_floating(tensor_dtype) else get_default_dtype()
    if isinstance(value, (bool, np.bool_)):
        return tensor_dtype
    return kint64 if tensor_dtype == kbool else tensor_dtype


def scalar_operand(value, dtype, device, shape=None):
    """The constant tensor standing for a scalar operand: of ``shape`` (the other
    operand's, so that nothing is broadcast) unless an export records it, which
    wants the one-element constant."""
    if shape is None or recording():
        c = _tensor_package.QTensor(_native.constant(value, dtype, device))
        record_constant(c, value)
        return c
    return _tensor_package.QTensor(_native.full(shape, value, dtype, device))


def native_of(x):
    """The native tensor of a QTensor or native tensor argument."""
    return x.data if isinstance(x, _tensor_package.QTensor) else x


def index_list(index):
    """An index argument (list, array, QTensor of any real dtype) as Python ints."""
    if isinstance(index, _tensor_package.QTensor):
        values = index.to_numpy()
    elif isinstance(index, _core.Tensor):
        values = _native.to_numpy(index)
    else:
        values = np.asarray(index)
    if values.dtype.kind == "c":
        raise IndexError("index tensors must be real")
    if values.dtype.kind == "f":
        if not np.all(np.isfinite(values)) or np.any(values != np.floor(values)):
            raise IndexError("index tensors must hold integral values")
    elif values.dtype.kind not in "ui":
        raise IndexError("index of type %s is not an integer index" % values.dtype)
    return values.astype(np.int64), list(values.shape)
