"""QTensor's methods and operators, as the mixin classes its class statement names.

Each method is the tensor function of its name (or calls it), so the two cannot
drift apart. The function modules reach the QTensor class through the package when
they run, never while they load, so they load here, before the class exists."""
import numpy as np

from zazezad import _core
from . import _copy_ops, _elementwise, _graph, _indexing, _linalg_ops, _native, _reduce_ops, _shape_ops
from ._op import is_scalar, native_of
from ._record import note_in_place
from ._shape_ops import shape_list

__all__ = ["TensorFunctionMethods", "TensorOperators", "TensorValueMethods"]

_ew = _elementwise


class TensorFunctionMethods:
    """The tensor functions that take the tensor as their first argument."""

    astype = _copy_ops.astype
    clone = _copy_ops.clone
    to_device = _copy_ops.to_device
    reshape = _shape_ops.reshape
    flatten = _shape_ops.flatten
    squeeze = _shape_ops.squeeze
    unsqueeze = _shape_ops.unsqueeze
    permute = _shape_ops.permute
    transpose = _shape_ops.transpose
    swapaxis = _shape_ops.swapaxis
    broadcast_to = _shape_ops.broadcast_to
    l2_norm = _reduce_ops.l2_norm
    sum = _reduce_ops.sums
    mean = _reduce_ops.mean
    std = _reduce_ops.std
    var = _reduce_ops.var
    max = _reduce_ops.max
    min = _reduce_ops.min
    argmax = _reduce_ops.argmax
    argmin = _reduce_ops.argmin
    abs = _ew.abs
    conj = _ew.conj
    sqrt = _ew.sqrt
    exp = _ew.exp
    log = _ew.log
    sin = _ew.sin
    cos = _ew.cos
    tan = _ew.tan
    tanh = _ew.tanh
    sinh = _ew.sinh
    cosh = _ew.cosh
    atan = _ew.atan
    asin = _ew.asin
    acos = _ew.acos
    sigmoid = _ew.sigmoid
    square = _ew.square
    sign = _ew.sign
    neg = _ew.neg
    reciprocal = _ew.reciprocal
    floor = _ew.floor
    ceil = _ew.ceil
    round = _ew.round
    real = _ew.real
    imag = _ew.imag


class TensorValueMethods:
    """In-place writes of values and shape (not recorded in the graph; an export refuses
    them in its graph)."""

    def reshape_(self, shape, *more):
        """A new shape of as many elements, in place: the tensor takes a new native
        tensor over its values, so what a recorded backward holds keeps the shape of its
        forward. A tensor computed in the graph is refused while gradients are on."""
        _graph.refuse_unrecorded_write(self, "reshape_")
        native = self.data.alias()
        native.reshape_(shape_list(shape, *more))
        self.data = native
        note_in_place(self, "reshape_")
        return self

    def copy_value_from(self, x):
        """Copy the values of a same-shape tensor (or a number, or any one-element tensor,
        into a one-element tensor) in place, converted to this tensor's dtype. A tensor
        computed in the graph is refused while gradients are on."""
        _graph.refuse_unrecorded_write(self, "copy_value_from")
        if isinstance(x, (TensorValueMethods, _core.Tensor)):
            # One value fits any one-element tensor, whatever the two shapes say.
            if list(x.shape) != self.shape and not (self.size == 1 and x.size == 1):
                raise ValueError("copy_value_from() needs a tensor of shape %s, got shape %s"
                                 % (self.shape, list(x.shape)))
            note_in_place(self, "copy_value_from")
            return self._copy_c_data_from(x)
        if is_scalar(x) and self.size == 1:
            note_in_place(self, "copy_value_from")
            _native.set_values(self.data, _native.full(self.shape, _native.checked_integer(x, self.dtype),
                                                       self.dtype, self.device))
            return self
        raise ValueError("copy_value_from() takes a tensor of shape %s%s, got a %s"
                         % (self.shape, " or a number" if self.size == 1 else "", type(x).__name__))

    def _copy_c_data_from(self, other):
        """Copy the values of a tensor with as many elements in place, converted to this
        tensor's dtype and shape. A tensor computed in the graph is refused while
        gradients are on."""
        _graph.refuse_unrecorded_write(self, "_copy_c_data_from")
        src = native_of(other)
        if not isinstance(src, _core.Tensor):
            raise TypeError("_copy_c_data_from() takes a QTensor or a native tensor, got "
                            + type(other).__name__)
        if src.size != self.size:
            raise ValueError("_copy_c_data_from() needs %d elements, got %d" % (self.size, src.size))
        src = _native.to_device(_native.cast(src, self.dtype), self.device)
        if src.shape != self.shape:
            src = src.reshape(self.shape)
        note_in_place(self, "_copy_c_data_from")
        _native.set_values(self.data, src)
        return self


def _binary_operator(fn, name, reflected=False):
    """The operator ``name`` calling ``fn``; an operand it cannot take gives NotImplemented."""
    if reflected:
        def op(self, other):
            if isinstance(other, _OPERAND_TYPES) or is_scalar(other):
                return fn(other, self)
            return NotImplemented
    else:
        def op(self, other):
            if isinstance(other, _OPERAND_TYPES) or is_scalar(other):
                return fn(self, other)
            return NotImplemented
    op.__name__ = op.__qualname__ = name
    return op


class TensorOperators:
    """Arithmetic, comparison, indexing and iteration. In-place forms rebind: a += b is
    a = a + b."""

    __add__ = __iadd__ = _binary_operator(_ew.add, "__add__")
    __radd__ = _binary_operator(_ew.add, "__radd__", True)
    __sub__ = __isub__ = _binary_operator(_ew.sub, "__sub__")
    __rsub__ = _binary_operator(_ew.sub, "__rsub__", True)
    __mul__ = __imul__ = _binary_operator(_ew.mul, "__mul__")
    __rmul__ = _binary_operator(_ew.mul, "__rmul__", True)
    __truediv__ = __itruediv__ = _binary_operator(_ew.div, "__truediv__")
    __rtruediv__ = _binary_operator(_ew.div, "__rtruediv__", True)
    __pow__ = _binary_operator(_ew.pow, "__pow__")
    __rpow__ = _binary_operator(_ew.pow, "__rpow__", True)
    __matmul__ = _binary_operator(_linalg_ops.matmul, "__matmul__")
    __rmatmul__ = _binary_operator(_linalg_ops.matmul, "__rmatmul__", True)
    __gt__ = _binary_operator(_ew.greater, "__gt__")
    __ge__ = _binary_operator(_ew.greater_equal, "__ge__")
    __lt__ = _binary_operator(_ew.less, "__lt__")
    __le__ = _binary_operator(_ew.less_equal, "__le__")
    __eq__ = _binary_operator(_ew.equal, "__eq__")
    __ne__ = _binary_operator(_ew.not_equal, "__ne__")
    __neg__ = _ew.neg
    __abs__ = _ew.abs
    __getitem__ = _indexing.getitem
    __setitem__ = _indexing.setitem

    def __iter__(self):
        return (self[i] for i in range(len(self)))

    # NumPy scalars and arrays on the left defer to the QTensor operators.
    __array_ufunc__ = None


_OPERAND_TYPES = (TensorOperators, _core.Tensor, np.ndarray, list, tuple)
