"""Where, clip, top-k and dropout converters: nodes, initializer names and values,
NumPy's numbers in onnxruntime and traced models against the engine."""
import numpy as np
import pytest
from onnx import TensorProto, helper, numpy_helper

from zazezad import nn
from zazezad import tensor as T
from zazezad.onnx import convert

from engine_compare import Traced, export_and_compare
from onnx_harness import assemble, check, run, value_info

pytestmark = pytest.mark.usefixtures("fresh_registry")


def initializers(init_list):
    return {t.name: numpy_helper.to_array(t) for t in init_list}


# ---- where

def test_where_casts_the_condition_then_selects():
    nodes, init_list = [], []
    convert.get_global_onnx_node_id()
    assert convert.convert_where(["m", "a", "b", "extra"], ["y"], None, "Where", init_list, nodes) is None
    cast, where = nodes
    assert (cast.op_type, list(cast.input), list(cast.output)) == \
        ("Cast", ["m"], ["m_bool_where_NODE_GLOBAL_ID_2"])
    assert helper.get_attribute_value(cast.attribute[0]) == TensorProto.BOOL == 9
    assert (where.op_type, list(where.input), list(where.output)) == \
        ("Where", ["m_bool_where_NODE_GLOBAL_ID_2", "a", "b"], ["y"])
    convert.convert_where(["m", "a", "b"], ["z"], None, "Where", init_list, nodes)
    assert nodes[2].output[0] == "m_bool_where_NODE_GLOBAL_ID_3" and init_list == []


@pytest.mark.parametrize("mask_dtype", [np.bool_, np.float32, np.int64])
@pytest.mark.parametrize("shapes", [([2, 3], [2, 3], [2, 3]), ([3], [2, 3], [1]), ([2, 1], [3], [2, 3])])
def test_where_equals_numpy(mask_dtype, shapes):
    m = (np.arange(np.prod(shapes[0])).reshape(shapes[0]) % 2).astype(mask_dtype)
    a = np.arange(np.prod(shapes[1]), dtype=np.float32).reshape(shapes[1])
    b = -np.arange(np.prod(shapes[2]), dtype=np.float32).reshape(shapes[2]) - 1
    nodes = []
    convert.convert_where(["m", "a", "b"], ["y"], None, "Where", [], nodes)
    expected = np.where(m.astype(bool), a, b)
    model = check(assemble(nodes, [value_info("m", m), value_info("a", a), value_info("b", b)],
                           [value_info("y", expected)]))
    np.testing.assert_array_equal(run(model, {"m": m, "a": a, "b": b})["y"], expected)


# ---- clip

def test_clip_bounds_are_float_vectors_named_by_value():
    init_list = []
    node = convert.convert_clip(["h", "other"], ["y"], {"min": 0, "max": 6}, init_list)
    assert list(node.input) == ["h", "h_clip_min_0.0", "h_clip_max_6.0"] and len(node.attribute) == 0
    assert [(t.name, t.data_type, list(t.dims), list(t.float_data)) for t in init_list] == [
        ("h_clip_min_0.0", TensorProto.FLOAT, [1], [0.0]), ("h_clip_max_6.0", TensorProto.FLOAT, [1], [6.0])]
    again = convert.convert_clip(["h"], ["z"], {"min": 0.0, "max": 6.0}, init_list)
    assert list(again.input) == list(node.input) and len(init_list) == 2


@pytest.mark.parametrize("attr,inputs", [
    ({"min": None, "max": 1.5}, ["h", "", "h_clip_max_1.5"]),
    ({"min": -0.25, "max": None}, ["h", "h_clip_min_-0.25", ""]),
    ({"min": None, "max": None}, ["h", "", ""]),
])
def test_missing_bound_stays_an_empty_input(attr, inputs):
    init_list = []
    assert list(convert.convert_clip(["h"], ["y"], attr, init_list).input) == inputs
    assert [t.name for t in init_list] == [name for name in inputs[1:] if name]


def test_two_clips_of_one_tensor_with_other_bounds_both_hold():
    init_list = []
    nodes = [convert.convert_clip(["h"], ["y"], {"min": 0, "max": 6}, init_list),
             convert.convert_clip(["h"], ["z"], {"min": -1.0, "max": 0.5}, init_list),
             convert.convert_clip(["h"], ["w"], {"min": None, "max": 2.0}, init_list)]
    h = np.linspace(-3, 8, 12, dtype=np.float32).reshape(3, 4)
    model = check(assemble(nodes, [value_info("h", h)], [value_info(n, h) for n in "yzw"], init_list))
    out = run(model, {"h": h})
    np.testing.assert_array_equal(out["y"], np.clip(h, 0, 6))
    np.testing.assert_array_equal(out["z"], np.clip(h, -1.0, 0.5))
    np.testing.assert_array_equal(out["w"], np.minimum(h, 2.0))


def test_clip_reads_both_keys_before_registering():
    init_list = []
    with pytest.raises(KeyError, match="max"):
        convert.convert_clip(["h"], ["y"], {"min": 0}, init_list)
    assert init_list == [] and convert.onnx_init_dict == {}


# ---- top-k

def test_topks_share_k_and_write_their_own_indices():
    nodes, init_list = [], []
    assert convert.convert_topk(["x"], ["v"], {"k": 3, "largest": 1, "axis": -1}, init_list, nodes) is None
    convert.convert_topk(["x"], ["w"], {"k": 3, "largest": 0, "axis": 0}, init_list, nodes)
    assert [(t.name, t.data_type, list(t.dims), list(t.int64_data)) for t in init_list] == \
        [("topk_3", TensorProto.INT64, [1], [3])]
    first, second = nodes
    assert list(first.input) == ["x", "topk_3"] and first.output[0] == "v"
    assert first.output[1] != second.output[1] and first.output[1].startswith("idx")
    assert {a.name: helper.get_attribute_value(a) for a in first.attribute} == {"axis": -1, "largest": 1}


@pytest.mark.parametrize("k,largest,axis", [(2, 1, -1), (1, 0, 0), (3, 1, 1)])
def test_topk_values_equal_numpy(k, largest, axis):
    x = np.array([[3.0, -1.0, 4.0, 1.5], [0.5, 9.0, -2.0, 6.0], [7.0, 2.0, 8.0, -3.0]], np.float32)
    nodes, init_list = [], []
    convert.convert_topk(["x"], ["y"], {"k": k, "largest": largest, "axis": axis}, init_list, nodes)
    order = np.sort(x, axis)
    expected = np.flip(order, axis).take(range(k), axis) if largest else order.take(range(k), axis)
    model = check(assemble(nodes, [value_info("x", x)], [value_info("y", expected)], init_list))
    np.testing.assert_array_equal(run(model, {"x": x})["y"], expected)


def test_topk_without_a_key_registers_nothing():
    with pytest.raises(KeyError, match="axis"):
        convert.convert_topk(["x"], ["y"], {"k": 3, "largest": 1}, [], [])
    assert convert.onnx_init_dict == {}


# ---- dropout

def test_dropout_scalars_and_inputs():
    init_list, ins = [], ["x"]
    node = convert.convert_Dropout(ins, ["y"], {"ratio": 0.5, "training_mode": False}, ["p"], init_list)
    names = ["x_dropratio_0.5", "x_training_mode_False"]
    assert list(node.input) == ["x"] + names and ins == ["x"] and len(node.attribute) == 0
    ratio, mode = init_list
    assert (ratio.name, ratio.data_type, list(ratio.dims), list(ratio.float_data)) == \
        (names[0], TensorProto.FLOAT, [], [0.5])
    assert (mode.name, mode.data_type, list(mode.dims)) == (names[1], TensorProto.BOOL, [])
    assert not numpy_helper.to_array(mode)
    convert.convert_Dropout(["x"], ["z"], {"ratio": 0.5, "training_mode": False}, [], init_list)
    assert len(init_list) == 2
    other = convert.convert_Dropout(["x"], ["w"], {"ratio": 0.0, "training_mode": True}, [], init_list)
    assert list(other.input)[1:] == ["x_dropratio_0.0", "x_training_mode_True"] and len(init_list) == 4


def test_dropout_without_mode_leaves_the_ratio_registered():
    init_list = []
    with pytest.raises(KeyError, match="training_mode"):
        convert.convert_Dropout(["x"], ["y"], {"ratio": 0.3}, [], init_list)
    assert [t.name for t in init_list] == ["x_dropratio_0.3"]


@pytest.mark.parametrize("shape", [[4], [2, 3], [2, 3, 2]])
def test_dropout_in_inference_is_the_identity(shape):
    init_list = []
    node = convert.convert_Dropout(["x"], ["y"], {"ratio": 0.5, "training_mode": False}, [], init_list)
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    model = check(assemble([node], [value_info("x", x)], [value_info("y", x)], init_list))
    np.testing.assert_array_equal(run(model, {"x": x})["y"], x)


# ---- traced models against the engine

def sample(shape=(2, 3)):
    return T.QTensor(np.linspace(-2, 7, int(np.prod(shape)), dtype=np.float32).reshape(shape))


@pytest.mark.parametrize("mask", [np.array([[True, False, True], [False, False, True]]),
                                  np.array([1.0, 0.0, 2.0], np.float32), np.array([[0], [3]], np.int64)],
                         ids=["bool", "float-broadcast", "int-broadcast"])
def test_traced_where(mask):
    def forward(model, x, m):
        return T.where(m, x, x.neg()), T.where(m, x * 2.0, 0.5)
    export_and_compare(Traced(forward), sample(), T.QTensor(mask))


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int64, np.int32])
def test_traced_clips(dtype):
    def forward(model, x):
        return T.clip(x, 0, 6), T.clip(x, -1.5, 0.5), T.clip(x, None, 1.7), T.clamp(x, 2.0, None)
    x = T.QTensor((np.arange(-4, 8).reshape(3, 4) * 0.75).astype(dtype))
    onnx_model = export_and_compare(Traced(forward), x)
    assert len(onnx_model.graph.initializer) == 6


@pytest.mark.parametrize("rate", [0.5, 0.0])
def test_traced_dropout_in_evaluation(rate):
    model = Traced(lambda model, x: model.drop(x) * 2.0, drop=nn.Dropout(rate))
    model.eval()
    onnx_model = export_and_compare(model, sample())
    assert sorted(n.op_type for n in onnx_model.graph.node) == ["Constant", "Dropout", "Mul"]


@pytest.mark.parametrize("axis,index", [(0, [1, 0, 1]), (1, [2, -3]), (-1, [0])])
def test_traced_index_select(axis, index):
    export_and_compare(Traced(lambda model, x: T.index_select(x.exp(), axis, T.QTensor(index))), sample())
