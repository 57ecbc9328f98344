"""Quantum layers, templates and measurement helpers.

Names load on first use, so that importing one ``zazezad.qnn`` module does not pull in
the SDK, onnx or the hybrid layers."""
import importlib

_LAZY_NAMES = {
    "expval": "zazezad.qnn.measure",
    "RandomTemplate": "zazezad.qnn.templates",
    "ComplexEntangelingTemplate": "zazezad.qnn.templates",
    "HybridLayerV2": "zazezad.qnn.hybridlayer",
    "HardwareEfficientAnsatz": "zazezad.qnn.ansatz",
    "zne_with_poly_extrapolate": "zazezad.qnn.mitigating",
}

__all__ = list(_LAZY_NAMES)


def __getattr__(name):
    if name in _LAZY_NAMES:
        return getattr(importlib.import_module(_LAZY_NAMES[name]), name)
    raise AttributeError("module 'zazezad.qnn' has no attribute %r" % name)
