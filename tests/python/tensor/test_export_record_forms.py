"""Records whose attributes the ONNX converters read as they stand: the sort's k and
the squeeze of an axis that is not a unit axis."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.tensor import QTensor


@pytest.mark.parametrize("op,opname,attrs", [
    (lambda x: T.sort(x.reshape([2, 1]), 0, True), "sort", {"k": 2, "axis": 0, "largest": 1}),
    (lambda x: T.argsort(x.reshape([1, 2])), "argsort", {"k": 2, "axis": 1, "largest": 0}),
    (lambda x: x.reshape([2, 1]).squeeze(-1), "Squeeze", {"axis": 1}),
    (lambda x: x.squeeze(), "Squeeze", {"axis": -1}),
    (lambda x: x.squeeze(0), "Reshape", {"shape": [2]}),
])
def test_records(export_module, op, opname, attrs):
    y = op(QTensor(np.array([1.0, 2.0], np.float32)))
    assert y.oplinkinfo.fields[1] == opname and y.oplinkinfo.fields[6] == attrs


def test_squeeze_of_a_non_unit_axis_is_a_copy():
    x = QTensor(np.array([1.0, 2.0], np.float32))
    y = x.squeeze(0)
    assert y.shape == [2] and y.to_numpy().tolist() == [1.0, 2.0]
    assert y.data is not x.data


@pytest.mark.parametrize("op,opname", [
    (lambda x: T.mean(x, None, True), "Mean"), (lambda x: T.std(x, None, True, False), "Std"),
    (lambda x: T.var(x, keepdims=True), "Var"), (lambda x: T.max(x, None, True), "Max"),
    (lambda x: T.min(x, keepdims=True), "Min"), (lambda x: T.sums(x, None, True), "Sum"),
])
def test_full_reduction_keeping_axes_is_recorded_to_one_element_then_reshaped(export_module, op, opname):
    x = QTensor(np.array([[1.0, 2.0, 4.0], [0.5, -1.0, 3.0]], np.float32))
    y = op(x)
    assert y.shape == [1, 1]
    assert y.oplinkinfo.fields[1] == "Reshape" and y.oplinkinfo.fields[6] == {"shape": [1, 1]}
    reduced = y.link_nodes[0].tensor
    assert reduced.oplinkinfo.fields[1] == opname and reduced.shape == [1]
    assert reduced.oplinkinfo.fields[2] == [str(id(x))]
