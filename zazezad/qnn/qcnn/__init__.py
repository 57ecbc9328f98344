"""Quantum convolution layers.

    from zazezad.qnn.qcnn import Quanvolution, QFilter

The layers load on first use, so that importing ``quanv_functions`` alone loads only
NumPy and the package's utils (not the SDK, onnx or the hybrid layers)."""
import importlib

_LAZY_NAMES = {
    "Quanvolution": "zazezad.qnn.qcnn.qfilter",
    "QFilter": "zazezad.qnn.qcnn.qfilter",
}

__all__ = list(_LAZY_NAMES)


def __getattr__(name):
    if name in _LAZY_NAMES:
        return getattr(importlib.import_module(_LAZY_NAMES[name]), name)
    raise AttributeError("module 'zazezad.qnn.qcnn' has no attribute %r" % name)
