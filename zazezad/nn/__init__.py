"""Models, layers, parameters and losses."""
import importlib

from .module import Module, ModuleList
from .parameter import Parameter
from .activation import *  # noqa: F401,F403
from .linear import Linear
from .conv import Conv2D, Conv1D, ConvT2D
from .pooling import MaxPool1D, MaxPool2D, AvgPool1D, AvgPool2D
from .normalization import BatchNorm1d, BatchNorm2d, LayerNorm1d, LayerNorm2d, LayerNormNd
from .dropout import Dropout
from .flatten import Flatten
from .loss import *  # noqa: F401,F403
from . import activation as _activation, loss as _loss

__all__ = (["Module", "ModuleList", "Parameter", "Linear", "Conv2D", "Conv1D", "ConvT2D",
            "MaxPool1D", "MaxPool2D", "AvgPool1D", "AvgPool2D",
            "BatchNorm1d", "BatchNorm2d", "LayerNorm1d", "LayerNorm2d", "LayerNormNd", "Dropout", "Flatten"]
           + _activation.__all__ + _loss.__all__)

# Modules that need onnx or import this package themselves load on first use.
_LAZY_SUBMODULES = ("embedding", "rnn", "lipschitz_wrap", "attention_layers", "subpixel")


def __getattr__(name):
    if name in _LAZY_SUBMODULES:
        return importlib.import_module("zazezad.nn." + name)
    raise AttributeError("module 'zazezad.nn' has no attribute %r" % name)
