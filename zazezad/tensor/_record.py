"""Op records for ONNX export, written only while an export traces a model."""
import sys

import numpy as np

from ._graph import graph_nodes

__all__ = []

# The module that traces an export; nothing is recorded while it is not loaded.
EXPORT_MODULE_NAME = "zazezad.onnx.export"


# The tensors given a list of consuming records since the last export ended; the export
# takes the lists away again, so parameters and sample inputs keep none.
_consumed = []


def forget_consumers():
    """Drop the lists of consuming records from every tensor that got one."""
    for x in _consumed:
        x.__dict__.pop("_export_consumers", None)
    _consumed.clear()


def recording():
    """Whether an export traces a model with op records on: "save_constant" the boolean
    true and "save_opinfo" anything but the boolean false. Every site that records ops
    or chooses between an engine operation and its op sequence asks this one function.

    The export module is looked up, never imported: importing it would load onnx."""
    export = sys.modules.get(EXPORT_MODULE_NAME)
    if export is None:
        return False
    config = export.get_onnx_convert_config
    return config("save_constant") is True and config("save_opinfo") is not False


def record(opname, inputs, outputs, op_attribute=None):
    """Attach one record of ``opname`` to every output."""
    if not recording():
        return
    export = sys.modules[EXPORT_MODULE_NAME]
    first = outputs[0]
    info = export.OPNodesInfo(
        str(id(first)) + "_" + opname, opname,
        [str(id(x)) for x in inputs], [x.shape for x in inputs],
        [str(id(y)) for y in outputs], [y.shape for y in outputs],
        op_attribute, [], [], [x.dtype for x in inputs], [y.dtype for y in outputs])
    for x in inputs:
        # A write into x later moves these records to the value x had before it.
        consumers = x.__dict__.get("_export_consumers")
        if consumers is None:
            consumers = x.__dict__["_export_consumers"] = []
            _consumed.append(x)
        consumers.append(info)
    for y in outputs:
        y.link_nodes = graph_nodes([(x, None, "") for x in inputs])
        y.oplinkinfo = info


def record_constant(c, value):
    """The record of a scalar operand turned into the one-element tensor ``c``."""
    record("Constant", [], [c], [{"shape": [1], "value": np.array([value])}])


def record_tensor_constant(c):
    """The record of the tensor ``c``, made outside the traced graph, as a constant of its values."""
    record("Constant", [], [c], [{"shape": c.shape, "value": c.to_numpy()}])
