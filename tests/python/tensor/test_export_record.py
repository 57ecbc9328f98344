"""Tensor operations leave op records only while an export traces with records on."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64
from zazezad.tensor import QTensor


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


@pytest.mark.parametrize("copy,opname", [
    (lambda t: t.clone(), "Clone"), (lambda t: t.copy(), "Clone"), (lambda t: t.to_device(0), "ToDevice"),
    (lambda t: t.CPU(), "ToDevice"), (lambda t: t.detach(), "Detach"), (lambda t: t.sum(()), "Clone"),
])
def test_copies_record_where_their_values_came_from(export_module, copy, opname):
    x = QTensor(np.array([1.0, 2.0], np.float32))
    y = copy(x)
    assert y.oplinkinfo.fields[1] == opname and y.oplinkinfo.fields[2] == [str(id(x))]
    assert [n.tensor for n in y.link_nodes] == [x]


def test_scalar_operand_becomes_a_recorded_constant(export_module):
    x = QTensor(np.array([1.0, 2.0], np.float32))
    b = QTensor(np.array([0.5, 0.5], np.float32))
    y = x * 2.0 + b
    add = y.oplinkinfo.fields
    assert add[1] == "Add" and add[2][1] == str(id(b))
    product = y.link_nodes[0].tensor
    mul = product.oplinkinfo.fields
    assert mul[1] == "Mul" and mul[2][0] == str(id(x)) and mul[10] == [kfloat32]
    constant = product.link_nodes[1].tensor
    fields = constant.oplinkinfo.fields
    assert fields[1] == "Constant" and fields[2] == [] and fields[4] == [str(id(constant))]
    assert fields[6][0]["shape"] == [1] and fields[6][0]["value"].tolist() == [2.0]
    assert constant.dtype == kfloat32


@pytest.mark.parametrize("op,opname,attrs", [
    (lambda x: x.reshape([2, 1]), "Reshape", {"shape": [2, 1]}),
    (lambda x: x.sum(), "Sum", {"axes": None, "keepdims": False}),
    (lambda x: x.unsqueeze(-1), "Unsqueeze", {"axis": 1}),
    (lambda x: x[1:], "Basic_Indexing", {"slice": ["1:2147483646:1"]}),
    (lambda x: x > 1.0, "Greater", None),
    # The only axis of a vector, not kept, is recorded as a full reduction: both give [1].
    (lambda x: x.min(0), "Min", {"axis": None, "keepdims": False}),
    (lambda x: x.max(-1), "Max", {"axis": None, "keepdims": False}),
    (lambda x: x.min(0, True), "Min", {"axis": 0, "keepdims": True}),
])
def test_function_records(export_module, op, opname, attrs):
    y = op(QTensor(np.array([1.0, 2.0], np.float32)))
    assert y.oplinkinfo.fields[1] == opname and y.oplinkinfo.fields[6] == attrs


def test_traced_write_records_values_and_the_target_as_it_was(export_module):
    t = QTensor(np.zeros(3, np.float32))
    t[1:] = 2.0
    fields = t.oplinkinfo.fields
    assert fields[1] == "Basic_set_index" and fields[4] == [str(id(t))]
    assert fields[6]["set_items"] == ["1:2147483646:1"] and fields[6]["org"].tolist() == [0.0, 0.0, 0.0]
    assert t.to_numpy().tolist() == [0.0, 2.0, 2.0]


def test_min_of_a_matrix_records_its_axis(export_module):
    y = QTensor(np.ones((2, 3), np.float32)).min(-1)
    assert y.oplinkinfo.fields[6] == {"axis": -1, "keepdims": False}

def test_traced_write_of_a_scalar_records_a_one_element_constant(export_module):
    t = QTensor(np.zeros((3, 2), np.float32))
    t[0:2] = 1.5
    fields = t.oplinkinfo.fields
    assert fields[3] == [[1]] and len(fields[2]) == 1
    constant = t.link_nodes[0].tensor.oplinkinfo.fields
    assert constant[1] == "Constant" and constant[6][0]["value"].tolist() == [1.5]


def test_reversed_slices_record_their_last_position_as_start(export_module):
    t = QTensor(np.zeros(4, np.float32))
    assert t[::-1].oplinkinfo.fields[6] == {"slice": ["-1:2147483646:-1"]}
    t[::-2] = 1.0
    assert t.oplinkinfo.fields[6]["set_items"] == ["-1:2147483646:-2"]


def test_array_reads_and_writes_record_plain_items(export_module):
    t = QTensor(np.zeros((3, 4), np.float32))
    items = t[..., [2, 0]].oplinkinfo.fields[6]["item_for_np"]
    assert items[0] == slice(None) and items[1].tolist() == [2, 0] and items[1].dtype == np.int64
    t[np.int64(1), QTensor(np.array([3.0]))] = 2.0
    fields = t.oplinkinfo.fields
    assert fields[1] == "Multi_or_single_adv_set_index"
    assert fields[6]["set_items"][0] == 1 and type(fields[6]["set_items"][0]) is int
    assert fields[6]["set_items"][1].tolist() == [3]


def test_write_into_a_recorded_target_reads_it_before_the_write(export_module):
    x = QTensor(np.ones((2, 3), np.float32))
    y = x.astype(kfloat64)
    read = y.astype(kfloat32)
    cast = y.oplinkinfo
    y[0] = 5.0
    values, before = [n.tensor for n in y.link_nodes]
    fields = y.oplinkinfo.fields
    assert fields[2] == [str(id(values)), str(id(before))] and fields[4] == [str(id(y))]
    assert before.oplinkinfo is cast and cast.op_output_id_lists == [str(id(before))]
    assert cast.opid == str(id(before)) + "_Cast"
    # The read that came before the write reads the alias too.
    assert read.oplinkinfo.op_input_id_lists == [str(id(before))]
    assert np.array_equal(fields[6]["org"], np.ones((2, 3)))


def test_write_into_an_unrecorded_target_has_one_input(export_module):
    t = QTensor(np.zeros(3, np.float32))
    t[1] = QTensor(np.array([2.0], np.float64))
    fields = t.oplinkinfo.fields
    assert len(fields[2]) == 1 and fields[9] == [kfloat32]
    assert t.link_nodes[0].tensor.oplinkinfo.fields[1] == "Cast"
