"""Activation layers over the engine's activation layers."""
from zazezad import _core
from .module import Module
from zazezad.tensor._op import tensor_arg
from zazezad.tensor._shape_ops import normalise_axis
from ._layer import activation_result

__all__ = ["ReLu", "Tanh", "Sigmoid", "LeakyReLu", "Softplus", "Softsign",
           "HardSigmoid", "ELU", "Softmax"]

_kelto = _core.kelto


def _input(x, y):
    return (x,)


def _output(x, y):
    return (y,)


class _Activation(Module):
    """An element-wise activation; subclasses name the native kind, the export op and
    which of its input and result (``reads(x, y)``) the native backward takes values
    from."""

    kind = ""
    opname = ""
    reads = staticmethod(_input)

    def __init__(self, name="", params=()):
        super().__init__(name)
        self._params = [float(p) for p in params]
        self._layer = _kelto._Activation(self.kind, self._params)

    def _attributes(self):
        return None

    def forward(self, x):
        return activation_result(self._layer, x, self.opname, self.reads, self._attributes())


class ReLu(_Activation):
    """max(x, 0)."""
    kind, opname = "relu", "ReLu"


class Tanh(_Activation):
    """tanh(x)."""
    kind, opname, reads = "tanh", "Tanh", staticmethod(_output)


class Sigmoid(_Activation):
    """1 / (1 + exp(-x))."""
    kind, opname, reads = "sigmoid", "Sigmoid", staticmethod(_output)


class Softplus(_Activation):
    """log(1 + exp(x))."""
    kind, opname = "softplus", "Softplus"


class Softsign(_Activation):
    """x / (1 + |x|)."""
    kind, opname = "softsign", "Softsign"


class HardSigmoid(_Activation):
    """The piecewise-linear sigmoid."""
    kind, opname = "hard_sigmoid", "HardSigmoid"


class _AlphaActivation(_Activation):
    """An activation with one parameter ``alpha``, recorded as the op's attribute."""

    def __init__(self, alpha, name):
        self.alpha = alpha
        super().__init__(name, [alpha])

    def _attributes(self):
        return {"alpha": self.alpha}


class LeakyReLu(_AlphaActivation):
    """x for x > 0, alpha * x otherwise (alpha 0.01 by default)."""
    kind, opname = "leaky_relu", "LeakyReLu"

    def __init__(self, alpha=0.01, name=""):
        super().__init__(alpha, name)


class ELU(_AlphaActivation):
    """x for x > 0, alpha * (exp(x) - 1) otherwise (alpha 1.0 by default)."""
    kind, opname = "elu", "ELU"

    def __init__(self, alpha=1.0, name=""):
        super().__init__(alpha, name)


class Softmax(Module):
    """exp(x) / sum(exp(x)) along ``axis`` (the last axis by default)."""

    def __init__(self, axis=-1, name=""):
        super().__init__(name)
        self.axis = axis
        self._layers = {}

    def forward(self, x):
        x = tensor_arg(x)
        # The native layer turns a negative axis into a fixed one at its first call, so
        # each layer gets an axis already counted for this input's rank.
        axis = normalise_axis(self.axis, x.ndim)
        if axis not in self._layers:
            self._layers[axis] = _kelto._Softmax(axis)
        return activation_result(self._layers[axis], x, "Softmax", _output, {"axis": self.axis})
