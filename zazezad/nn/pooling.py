"""Max and average pooling layers."""
from zazezad import _core
from zazezad.tensor._op import result, tensor_arg
from .module import Module

__all__ = ["MaxPool1D", "MaxPool2D", "AvgPool1D", "AvgPool2D"]

_kelto = _core.kelto

# The engine splits a "same" padding evenly (it refuses an odd total), as SAME_UPPER does.
_ONNX_PAD_MODES = {"same": "SAME_UPPER", "valid": "VALID"}


class _Pool(Module):
    factory = None
    opname = ""
    rank = 2

    def __init__(self, kernel, stride, padding="valid", name=""):
        super().__init__(name)
        n = self.rank
        as_list = (lambda v: [int(v)] * n if isinstance(v, int) else [int(e) for e in v])
        self.kernel = as_list(kernel)
        self.stride = as_list(stride)
        self.padding = padding if isinstance(padding, str) else as_list(padding)
        self._layer = type(self).factory(self.kernel, self.stride, self.padding)

    def forward(self, x):
        x = tensor_arg(x)
        layer = self._layer
        xd = x.data
        y = layer._forward(xd)
        # The routing of this call (argmax positions, and the geometry the backward
        # takes again from this call's input) is kept by the closure, so a later
        # forward through the same module does not change this gradient.
        cache = [c for c in layer._get_fwd_cache() if c is not None]
        attrs = dict(strides=self.stride, kernal_shape=self.kernel, **self._export_padding())
        return result(y, [(x, lambda g: layer._backward(None, None, xd, g, cache, 0), ())], self.opname, attrs)

    def _export_padding(self):
        """The padding in the form of the ONNX pooling nodes: an automatic mode, or the
        begin amounts of every axis followed by the end amounts (the engine pads both
        ends alike)."""
        if isinstance(self.padding, str):
            return {"auto_pad": _ONNX_PAD_MODES.get(self.padding.lower(), self.padding)}
        return {"pads": self.padding + self.padding}


class MaxPool2D(_Pool):
    """Maximum over kernel windows of [N, C, H, W]."""
    factory, opname = staticmethod(_kelto._MaxPool2D), "MaxPool2D"


class AvgPool2D(_Pool):
    """Mean over kernel windows of [N, C, H, W]."""
    factory, opname = staticmethod(_kelto._AvgPool2D), "AvgPool2D"


class MaxPool1D(_Pool):
    """Maximum over kernel windows of [N, C, L]."""
    factory, opname, rank = staticmethod(_kelto._MaxPool1D), "MaxPool1D", 1


class AvgPool1D(_Pool):
    """Mean over kernel windows of [N, C, L]."""
    factory, opname, rank = staticmethod(_kelto._AvgPool1D), "AvgPool1D", 1
