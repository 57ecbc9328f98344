"""ONNX export of traced models: the export driver and its node converters."""
import sys


_EXPORT_MODULE_NAME = __name__ + ".export"


def _export_module():
    """The export module, looked up when called. The modules it is split into read its
    converters and its element-type mapping through it at that moment: the export
    module imports them, so they import nothing of it, and a name replaced on it takes
    effect."""
    return sys.modules[_EXPORT_MODULE_NAME]
