import sys
import types

import pytest


class Info:
    """Stands in for the export's op record: keeps the fields as given."""

    def __init__(self, *fields):
        self.fields = fields
        # What a write into a recorded target renames in place.
        self.opid, self.op_input_id_lists, self.op_output_id_lists = fields[0], fields[2], fields[4]


@pytest.fixture
def export_module(monkeypatch):
    """An export module tracing with op records on; the returned dict holds its switches."""
    config = {"save_constant": True, "save_opinfo": True}
    module = types.SimpleNamespace(OPNodesInfo=Info, get_onnx_convert_config=config.__getitem__)
    monkeypatch.setitem(sys.modules, "zazezad.onnx.export", module)
    return config
