"""Op records for ONNX export, written only while an export traces a model."""
import sys

import numpy as np

from ._graph import graph_nodes

__all__ = []

# The module that traces an export; nothing is recorded while it is not loaded.
EXPORT_MODULE_NAME = "zazezad.onnx.export"


# Every tensor a record of the running export names, by identity. Records name a value
# by its tensor's identity, so each stays alive until the export ends: a freed tensor's
# identity would pass to a later one and two values would share one name.
_named = {}

# The native tensor each of them held when first named, with its storage's write count
# then: a write through any tensor sharing that storage (``detach()``, ``QTensor(x)``, a
# native in-place method reached through ``.data``) moves the count.
_named_versions = {}
# Their keys by the identity of that native tensor.
_named_by_native = {}

# The tensors the running export saw changed in place, by identity, each with the first
# method that changed it and the records that had read it by its latest change; kept
# alive for the same reason.
_written = {}


def forget_named():
    """Let go of the tensors the records named and drop the lists of consuming records
    from them, so parameters and sample inputs keep none."""
    for x in _named.values():
        x.__dict__.pop("_export_consumers", None)
    _named.clear()
    _named_versions.clear()
    _named_by_native.clear()
    _written.clear()


def note_in_place(t, method):
    """Remember that ``method`` changes ``t`` in place after a record of the running
    export named it: no record holds the change, so the export refuses a graph that
    reads or returns ``t``. A write before any record names ``t`` is fine: the records
    see its result."""
    if id(t) in _named:
        _note_written(t, "%s()" % method)


def _note_written(t, how):
    first = _written.get(id(t), (t, how))[1]
    _written[id(t)] = (t, first, list(t.__dict__.get("_export_consumers", ())))


def note_recorded_write(t):
    """A write into ``t`` that a record of the running export holds: the count of its
    native tensor moves on without making ``t``, or a named tensor over the same native
    tensor (the value before the write), a tensor written in place."""
    native = t.data
    for key in _named_by_native.get(id(native), ()):
        _named_versions[key] = (native, native.version)


def written_in_place():
    """The tensors changed in place during the running export, each with how it was
    first changed and the records that read it before its latest change noted here.
    A named tensor whose storage counts a write no method noted was written through
    another tensor over its values or a native method."""
    for key, (native, version) in _named_versions.items():
        if key not in _written and native.version != version:
            _note_written(_named[key], "a write through a tensor sharing its values or a native method")
    return list(_written.values())


def exporting():
    """Whether an export runs (its switch "save_constant" on), recording or not: a layer
    that writes its own record may turn recording off meanwhile."""
    export = sys.modules.get(EXPORT_MODULE_NAME)
    return export is not None and export.get_onnx_convert_config("save_constant") is True


def value_names(tensors):
    """The names records give ``tensors``; while an export runs each is kept until it ends."""
    if exporting():
        for t in tensors:
            if id(t) not in _named:
                _named[id(t)] = t
                _named_versions[id(t)] = (t.data, t.data.version)
                _named_by_native.setdefault(id(t.data), []).append(id(t))
    return [str(id(t)) for t in tensors]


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
        value_names(inputs), [x.shape for x in inputs],
        value_names(outputs), [y.shape for y in outputs],
        op_attribute, [], [], [x.dtype for x in inputs], [y.dtype for y in outputs])
    for x in inputs:
        # A write into x later moves these records to the value x had before it.
        consumers = x.__dict__.get("_export_consumers")
        if consumers is None:
            consumers = x.__dict__["_export_consumers"] = []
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
