"""Flattening of a run of axes into one."""
from zazezad.tensor._op import result, tensor_arg
from zazezad.tensor._shape_ops import normalise_axis
from .module import Module

__all__ = ["Flatten"]


class Flatten(Module):
    """Axes ``start`` .. ``end`` (both included, negative from the back) become one axis."""

    def __init__(self, start=1, end=-1, name=""):
        super().__init__(name)
        self.start = start
        self.end = end

    def forward(self, x):
        x = tensor_arg(x)
        shape = x.shape
        first, last = normalise_axis(self.start, x.ndim), normalise_axis(self.end, x.ndim)
        if first > last:
            raise ValueError("Flatten: start axis %d comes after end axis %d for shape %s"
                             % (self.start, self.end, shape))
        merged = 1
        for n in shape[first:last + 1]:
            merged *= n
        native = x.data.reshape(shape[:first] + [merged] + shape[last + 1:])
        return result(native, [(x, lambda g: g.reshape(shape), ())], "flatten", (self.start, self.end))
