"""Trainable tensors."""
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _native
from zazezad.tensor._shape_ops import shape_list
from zazezad.utils import initializer as _initializer

__all__ = ["Parameter"]


class Parameter(QTensor):
    """A trainable leaf tensor.

    ``Parameter(shape, initializer=None, device=0, dtype=None, name="")``: the initializer
    is called with the shape alone (a list of ints) and may return a native tensor, an
    ndarray or a QTensor; the values are converted to ``dtype`` (the default float when
    None) and then moved to ``device``. The default initializer is a standard normal.
    """

    def __init__(self, shape, initializer=None, device=0, dtype=None, name=""):
        shape = shape_list(shape)
        init = _initializer.normal if initializer is None else initializer
        values = init(shape)
        super().__init__(values, requires_grad=True, device=device,
                         dtype=_native.default_float(dtype), name=name)
