"""Convolution layers (NCHW, and NCL for the 1-D one)."""
from types import SimpleNamespace

from zazezad import _core
from zazezad.utils.initializer import xavier_normal, zeros
from .module import Module
from .parameter import Parameter
from ._layer import weighted_result

__all__ = ["Conv2D", "Conv1D", "ConvT2D"]

_kelto = _core.kelto


def _ints(value, n):
    """An int or a sequence of ints as a list of ``n`` ints."""
    if isinstance(value, int):
        return [value] * n
    value = [int(v) for v in value]
    if len(value) != n:
        raise ValueError("expected %d values, got %r" % (n, value))
    return value


def _padding(padding, n):
    """A padding string ("same", "valid") as it stands, or ``n`` per-axis pads."""
    return padding if isinstance(padding, str) else _ints(padding, n)


class _Conv(Module):
    """Shared construction: parameters, the native layer and the export attributes."""

    factory = None
    opname = ""
    rank = 2

    def __init__(self, input_channels, output_channels, kernel_size, stride, padding,
                 weight_initializer, bias_initializer, use_bias, dilation_rate, group, dtype, name):
        super().__init__(name)
        n = self.rank
        self.input_channels = input_channels
        self.output_channels = output_channels
        self.kernel_size = _ints(kernel_size, n)
        self.stride = _ints(stride, n)
        self.padding = _padding(padding, n)
        self.dilation_rate = _ints(dilation_rate, n)
        self.group = group
        self.use_bias = use_bias
        if input_channels % group or output_channels % group:
            raise ValueError("input and output channels must be multiples of group")
        self.weights = Parameter(self._weight_shape(), weight_initializer, dtype=dtype)
        self.bias = Parameter([output_channels], bias_initializer, dtype=dtype) if use_bias else None
        self._layer = type(self).factory(output_channels, self.kernel_size, self.stride, self.padding,
                                         use_bias, group, self.dilation_rate)

    def _weight_shape(self):
        return [self.output_channels, self.input_channels // self.group] + self.kernel_size

    def _attributes(self):
        kshape = self._weight_shape()
        pads = self.padding if isinstance(self.padding, str) else None
        return SimpleNamespace(
            ph=pads or self.padding[0], pw=pads or self.padding[-1],
            sh=self.stride[0], sw=self.stride[-1],
            dh=self.dilation_rate[0], dw=self.dilation_rate[-1],
            kshape=kshape + [1] * (4 - len(kshape)), groups=self.group)

    def forward(self, x):
        return weighted_result(self._layer, x, self.weights, self.bias, self.opname, self._attributes())


class _Conv2DForm(_Conv):
    """The constructor of the two 2-D layers."""

    def __init__(self, input_channels, output_channels, kernel_size, stride=(1, 1), padding="valid",
                 weight_initializer=xavier_normal, bias_initializer=zeros, use_bias=True,
                 dilation_rate=(1, 1), group=1, dtype=None, name=""):
        super().__init__(input_channels, output_channels, kernel_size, stride, padding,
                         weight_initializer, bias_initializer, use_bias, dilation_rate, group, dtype, name)


class Conv2D(_Conv2DForm):
    """2-D cross-correlation of [N, I, H, W] with weights [O, I/group, KH, KW], bias [O]."""

    factory = staticmethod(_kelto._Conv2D)
    opname = "Conv2D"


class ConvT2D(_Conv2DForm):
    """Transposed 2-D convolution of [N, I, H, W] with weights [I, O/group, KH, KW], bias [O]."""

    factory = staticmethod(_kelto._ConvT2D)
    opname = "ConvT2D"

    def _weight_shape(self):
        return [self.input_channels, self.output_channels // self.group] + self.kernel_size


class Conv1D(_Conv):
    """1-D cross-correlation of [N, I, L] with weights [O, I/group, K, 1], bias [O]."""

    factory = staticmethod(_kelto._Conv1D)
    opname = "Conv1D"
    rank = 1

    def __init__(self, input_channels, output_channels, kernel_size, stride=1, padding="valid",
                 weight_initializer=xavier_normal, bias_initializer=zeros, use_bias=True,
                 dilation_rate=1, group=1, dtype=None, name=""):
        super().__init__(input_channels, output_channels, kernel_size, stride, padding,
                         weight_initializer, bias_initializer, use_bias, dilation_rate, group, dtype, name)

    def _weight_shape(self):
        return [self.output_channels, self.input_channels // self.group, self.kernel_size[0], 1]

    def _attributes(self):
        return SimpleNamespace(ph=self.padding if isinstance(self.padding, str) else self.padding[0],
                               dh=self.dilation_rate[0], kshape=self._weight_shape(),
                               sh=self.stride[0], groups=self.group)
