"""Tensor operations leave op records only while an export traces with records on."""
import sys
import types

import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64
from zazezad.tensor import QTensor


class Info:
    def __init__(self, *fields):
        self.fields = fields


@pytest.fixture
def export_module(monkeypatch):
    config = {"save_constant": True, "save_opinfo": True}
    module = types.SimpleNamespace(OPNodesInfo=Info, get_onnx_convert_config=config.__getitem__)
    monkeypatch.setitem(sys.modules, "zazezad.onnx.export", module)
    return config


def test_no_record_outside_an_export():
    y = QTensor([1.0]).astype(kfloat64)
    assert y.oplinkinfo is None and y.link_nodes == []


def test_cast_record_while_tracing(export_module):
    x = QTensor(np.array([1.0, 2.0], np.float32))
    y = x.astype(kfloat64)
    opid, opname, ins, in_shapes, outs, out_shapes, attrs, _, _, in_dtypes, out_dtypes = y.oplinkinfo.fields
    assert (opid, opname) == (str(id(y)) + "_Cast", "Cast")
    assert ins == [str(id(x))] and outs == [str(id(y))] and in_shapes == [[2]] and out_shapes == [[2]]
    assert attrs == {"dtype": kfloat64} and in_dtypes == [kfloat32] and out_dtypes == [kfloat64]
    assert [n.tensor for n in y.link_nodes] == [x] and y.link_nodes[0].df is None


@pytest.mark.parametrize("switches", [{"save_constant": False}, {"save_opinfo": False}])
def test_switches_turn_recording_off(export_module, switches):
    export_module.update(switches)
    assert QTensor([1.0]).astype(kfloat64).oplinkinfo is None


def test_copies_are_not_recorded(export_module):
    assert QTensor([1.0]).clone().oplinkinfo is None
