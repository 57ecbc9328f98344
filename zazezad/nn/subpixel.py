"""
Subpixel
"""
from zazezad.nn import Module
from zazezad.tensor import tensor
from zazezad.tensor import _graph
from zazezad.tensor._record import record
from zazezad import _core
from ._typed import check_layer_input

_kelto = _core.kelto

__all__ = ["Subpixel", "Pixel_Unshuffle"]


def _rearranged(native_layer, x, node_name, opname, factor):
    """The QTensor of ``native_layer`` applied to ``x``; its gradient is the inverse
    rearrangement of the upstream gradient."""
    y = native_layer._forward(x.data)
    nodes = _graph.graph_nodes([(x, lambda g: native_layer._backward(g), node_name + str(x.shape))],
                               _graph.wants_grad)
    # A rearrangement: its gradient reads no values.
    out = _graph.reads_only(tensor.QTensor(y, requires_grad=True, nodes=nodes, device=x.device), ())
    record(opname, [x], [out], {"factor": factor})
    return out


class Subpixel(Module):
    """Depth-to-space: (*, C * r^2, H, W) becomes (*, C, H * r, W * r).

    :param upscale_factors: the factor r
    :param name: a name, default ""

    Example::

        from zazezad.nn.subpixel import Subpixel
        from zazezad.tensor import tensor

        layer = Subpixel(3)
        y = layer(tensor.ones([5, 2, 3, 18, 4, 4], requires_grad=True))   # [5, 2, 3, 2, 12, 12]
    """

    def __init__(self, upscale_factors, name=""):
        super(Subpixel, self).__init__()
        self.name = name
        self.upscale_factors = upscale_factors
        self._subpixel = _kelto._PixelShuffle(upscale_factors)

    def forward(self, x):
        check_layer_input(self, x)
        return _rearranged(self._subpixel, x, "subpixel x grad ", "Subpixel", self.upscale_factors)


class Pixel_Unshuffle(Module):
    """Space-to-depth: (*, C, H * r, W * r) becomes (*, C * r^2, H, W).

    :param downscale_factors: the factor r
    :param name: a name, default ""

    Example::

        from zazezad.nn.subpixel import Pixel_Unshuffle
        from zazezad.tensor import tensor

        layer = Pixel_Unshuffle(3)
        y = layer(tensor.ones([5, 2, 3, 2, 12, 12], requires_grad=True))   # [5, 2, 3, 18, 4, 4]
    """

    def __init__(self, downscale_factors, name=""):
        super(Pixel_Unshuffle, self).__init__()
        self.downscale_factors = downscale_factors
        self.name = name
        self._pixel_unshuffle = _kelto._PixelUnshuffle(downscale_factors)

    def forward(self, x):
        check_layer_input(self, x)
        return _rearranged(self._pixel_unshuffle, x, "pixel unshuffle x grad ", "Pixel_Unshuffle",
                           self.downscale_factors)
