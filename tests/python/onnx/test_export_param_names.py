"""Parameters become initializers named by their parameter names."""
from collections import OrderedDict

import numpy as np
import pytest
from onnx import numpy_helper

from zazezad.onnx.export import OPNodesInfo, _convert_param_name


class Param:
    """Stands in for a parameter tensor: only its identity is used."""


def rec(opname, ins, in_shapes=None, outs=("out",)):
    return OPNodesInfo(opname + str(len(ins)), opname, list(ins),
                       in_shapes or [[1]] * len(ins), list(outs), [[1]] * len(outs), {}, [], [])


def initializers(names, values, records):
    params = OrderedDict((n, Param()) for n in names)
    ops = OrderedDict()
    for op in records(params):
        ops[op.opid] = op
    out_ops, inits = _convert_param_name(params, dict(zip(names, values)), ops)
    assert out_ops is ops
    return params, ops, {t.name: numpy_helper.to_array(t) for t in inits}


def pid(p):
    return str(id(p))


@pytest.mark.parametrize("value,opnames,shape", [
    (np.zeros((4, 3, 5, 1)), ["Conv1D"], [4, 3, 5]),
    (np.zeros((4, 3, 5, 1)), ["Conv1D", "Conv1D"], [4, 3, 5]),
    (np.zeros((4, 3, 1, 1)), ["Conv1D", "Conv1D"], [4, 3, 1]),
    (np.zeros(1), ["Conv1D"], [1]),
    (np.zeros((4, 1)), ["BatchNorm1d"], [4, 1]),
    (np.zeros((4, 1)), ["Add"], [4, 1]),
])
def test_one_dimensional_trim(value, opnames, shape):
    _, _, inits = initializers(["w"], [value], lambda p: [rec(n + str(i), ["x", pid(p["w"])])
                                                          for i, n in enumerate(opnames)])
    assert list(inits["w"].shape) == shape


@pytest.mark.parametrize("value,shape", [(np.arange(24.0), [2, 3, 4]), (np.zeros((2, 12)), [2, 12])])
def test_layer_norm_2d_takes_the_sample_shape(value, shape):
    _, _, inits = initializers(["g"], [value], lambda p: [
        rec("LayerNorm2d", ["x", pid(p["g"])], [[5, 2, 3, 4], list(value.shape)])])
    assert list(inits["g"].shape) == shape
    assert inits["g"].flatten().tolist() == value.flatten().tolist()


def test_layer_norm_2d_of_another_size_fails():
    with pytest.raises(ValueError):
        initializers(["g"], [np.zeros(5)], lambda p: [
            rec("LayerNorm2d", ["x", pid(p["g"])], [[5, 2, 3, 4], [5]])])


def test_ids_are_renamed_in_place_and_unused_parameters_kept():
    def records(p):
        return [rec("Add", ["x", pid(p["b"])], outs=[pid(p["a"])])]

    params, ops, inits = initializers(["a", "b", "unused"], [np.ones(2), np.zeros(2), np.ones(3)], records)
    (op,) = ops.values()
    assert op.op_input_id_lists == ["x", "b"] and op.op_output_id_lists == ["a"]
    assert list(inits) == ["a", "b", "unused"]


def test_one_object_under_two_names_gives_two_initializers_and_the_later_name():
    shared = Param()
    params = OrderedDict([("first", shared), ("second", shared)])
    op = rec("Add", ["x", pid(shared)])
    _, inits = _convert_param_name(params, {"first": np.ones(1), "second": np.zeros(1)},
                                   OrderedDict(A=op))
    assert [t.name for t in inits] == ["first", "second"] and op.op_input_id_lists[1] == "second"


def test_missing_value_fails_before_any_rename():
    p = Param()
    op = rec("Add", ["x", pid(p)])
    with pytest.raises(KeyError):
        _convert_param_name(OrderedDict(w=p), {}, OrderedDict(A=op))
    assert op.op_input_id_lists == ["x", pid(p)]
