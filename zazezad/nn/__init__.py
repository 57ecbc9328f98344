"""Models, layers and parameters."""
import importlib

from .module import Module, ModuleList
from .parameter import Parameter

__all__ = ["Module", "ModuleList", "Parameter"]

# Modules that need onnx or import this package themselves load on first use.
_LAZY_SUBMODULES = ("embedding", "rnn", "lipschitz_wrap", "attention_layers", "subpixel")


def __getattr__(name):
    if name in _LAZY_SUBMODULES:
        return importlib.import_module("zazezad.nn." + name)
    raise AttributeError("module 'zazezad.nn' has no attribute %r" % name)
