"""zazezad: hybrid quantum-classical machine learning over a native tensor engine."""
import importlib

__all__ = ["tensor"]

# Loaded on first use, so that light modules (zazezad.device, zazezad.dtype) do not
# pull in the native engine through the package init.
_LAZY_SUBMODULES = ("tensor", "_core")


def __getattr__(name):
    if name in _LAZY_SUBMODULES:
        return importlib.import_module("zazezad." + name)
    raise AttributeError("module 'zazezad' has no attribute %r" % name)
