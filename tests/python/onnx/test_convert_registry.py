"""The converters' node-name counter, helper-initializer registry and helper tensors."""
import numpy as np
import pytest
from onnx import TensorProto, numpy_helper

from zazezad.onnx import convert


pytestmark = pytest.mark.usefixtures("fresh_registry")


def test_load_constants():
    assert convert.slice_none_placeholder == 2**31 - 2 and convert.py_slice is slice


def test_suffixes_count_from_one_after_init():
    convert.get_global_onnx_node_id()
    convert.init_global_onnx_node_id()
    suffixes = [convert.get_global_onnx_node_id() for _ in range(10)]
    assert suffixes == ["_NODE_GLOBAL_ID_%d" % i for i in range(1, 11)]
    assert convert.node_idx == 10
    convert.reset_global_onnx_node_id()
    assert convert.node_idx == 0


def test_registry_keeps_the_first_value_and_init_replaces_the_map():
    assert convert.set_global_onnx_init_dict("k", "first") is True
    assert convert.set_global_onnx_init_dict("k", "second") is False
    old = convert.onnx_init_dict
    assert old == {"k": "first"}
    convert.reset_global_onnx_init_dict()
    assert convert.onnx_init_dict == {} and old == {"k": "first"}


def test_one_name_twice_keeps_the_first_tensor():
    inits = ["parameter"]
    info = convert.create_helper_tensor_node(np.array([1, 2], np.int64), "axes", inits)
    assert convert.create_helper_tensor_node(np.array([7.0], np.float32), "axes", inits) is None
    assert inits[0] == "parameter" and len(inits) == 2
    assert numpy_helper.to_array(inits[1]).tolist() == [1, 2]
    assert info.name == "axes" and info.type.tensor_type.elem_type == TensorProto.INT64
    assert [d.dim_value for d in info.type.tensor_type.shape.dim] == [2]


def test_name_registered_directly_is_never_created():
    convert.set_global_onnx_init_dict("taken", 0)
    inits = []
    assert convert.create_helper_tensor_node(np.array([1.0]), "taken", inits) is None and inits == []


@pytest.mark.parametrize("value,dims,field,values", [
    (np.array(0.5, np.float32), [], "float_data", [0.5]),
    (np.zeros((2, 0), np.int64), [2, 0], "int64_data", []),
    (np.array([[1, 2], [3, 4]], np.int64), [2, 2], "int64_data", [1, 2, 3, 4]),
    (np.array([1.25, -2.0]), [2], "double_data", [1.25, -2.0]),
    (np.array([True, False]), [2], "int32_data", [1, 0]),
], ids=["0-d", "extent-0", "int64", "float64", "bool"])
def test_helper_tensor_is_stored_in_typed_fields(value, dims, field, values):
    inits = []
    info = convert.create_helper_tensor_node(value, "c", inits)
    (t,) = inits
    assert list(t.dims) == dims and list(getattr(t, field)) == values and t.raw_data == b""
    assert len(info.type.tensor_type.shape.dim) == len(dims)


def test_unmapped_dtype_raises_after_registering():
    inits = []
    with pytest.raises(KeyError):
        convert.create_helper_tensor_node(np.array(["2020-01-01"], "datetime64[D]"), "d", inits)
    assert "d" in convert.onnx_init_dict and inits == []
