"""Tile, flip, unsqueeze, transpose, concat and stack converters: nodes, shared
initializers, NumPy's numbers in onnxruntime and traced models against the engine."""
import numpy as np
import pytest
from onnx import TensorProto, helper, numpy_helper

from zazezad import tensor as T
from zazezad.onnx import convert

from engine_compare import Traced, export_and_compare
from onnx_harness import assemble, check, run, value_info

pytestmark = pytest.mark.usefixtures("fresh_registry")


def initializers(init_list):
    return {t.name: numpy_helper.to_array(t) for t in init_list}


def run_nodes(nodes, inputs, init_list, expected):
    """onnxruntime's output "y" of ``nodes`` over the named ``inputs``."""
    model = check(assemble(nodes, [value_info(k, v) for k, v in inputs.items()],
                           [value_info("y", expected)], init_list))
    return run(model, inputs)["y"]


# ---- tile

@pytest.mark.parametrize("shape,reps", [
    ([2], [2, 3]), ([2, 3], [2, 3]), ([2, 3, 2], [2]), ([3], [1]), ([2, 1], [1, 2, 2, 1]), ([2, 2], []),
])
def test_tile_equals_numpy(shape, reps):
    init_list = []
    nodes = convert.convert_tile(["x"], ["y"], {"reps": reps}, init_list)
    assert len(nodes) == 11 and nodes[-1].op_type == "Tile" and list(nodes[-1].output) == ["y"]
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    expected = np.tile(x, reps)
    np.testing.assert_array_equal(run_nodes(nodes, {"x": x}, init_list, expected), expected)


def test_tile_chain_names_and_constants():
    init_list, ins = [], ["x"]
    convert.get_global_onnx_node_id()
    nodes = convert.convert_tile(ins, ["y"], {"reps": [2, 3]}, init_list)
    p = "x_NODE_GLOBAL_ID_2"
    assert [n.op_type for n in nodes] == ["Shape", "Shape", "Max", "Sub", "Concat", "Pad", "Reshape",
                                          "Sub", "Concat", "Pad", "Tile"]
    assert list(nodes[2].input) == [p + "_data_dim", "[2, 3]_reps_len"]
    assert list(nodes[9].input) == ["tile_rep_[2, 3]", p + "_concat1_out", "tile_rep__1"]
    assert list(nodes[10].input) == [p + "_data", p + "_reps_pad"]
    consts = initializers(init_list)
    assert list(consts) == ["tile_rep__0", "tile_rep__1", "[2, 3]_reps_len", "tile_rep_[2, 3]"]
    assert [v.tolist() for v in consts.values()] == [[0], [1], [2], [2, 3]]
    assert all(t.data_type == TensorProto.INT64 for t in init_list) and ins == ["x"]


def test_tile_with_fewer_repeats_pads_them_with_ones():
    init_list = []
    nodes = convert.convert_tile(["x"], ["y"], {"reps": [2]}, init_list)
    x = np.arange(12, dtype=np.float32).reshape(2, 3, 2)
    pad = check(assemble(nodes, [value_info("x", x)], [value_info("x_NODE_GLOBAL_ID_1_reps_pad",
                                                                  np.int64, [3])], init_list))
    assert run(pad, {"x": x})["x_NODE_GLOBAL_ID_1_reps_pad"].tolist() == [1, 1, 2]


def test_tiles_with_equal_repeats_share_their_constants():
    init_list = []
    first = convert.convert_tile(["x"], ["y"], {"reps": [2, 3]}, init_list)
    second = convert.convert_tile(["x"], ["z"], {"reps": [2, 3]}, init_list)
    assert len(init_list) == 4 and first[0].output != second[0].output
    convert.convert_tile(["x"], ["w"], {"reps": [3, 2]}, init_list)
    assert [t.name for t in init_list[4:]] == ["[3, 2]_reps_len", "tile_rep_[3, 2]"]


def test_tile_without_reps_fails_before_the_suffix():
    with pytest.raises(KeyError, match="reps"):
        convert.convert_tile(["x"], ["y"], {}, [])
    assert convert.node_idx == 0


# ---- flip

def test_flip_constants_and_node():
    init_list = []
    node = convert.convert_flip(["x", "extra"], ["y"], {"dims": [0, 2]}, "Flip", init_list)
    names = ["Flip_start_[0, 2]", "Flip_end_[0, 2]", "Flip_axis_[0, 2]", "Flip_steps_[0, 2]"]
    assert node.op_type == "Slice" and list(node.input) == ["x"] + names and len(node.attribute) == 0
    consts = initializers(init_list)
    assert list(consts) == names
    assert [v.tolist() for v in consts.values()] == [[-1, -1], [-9223372036854775807] * 2, [0, 2], [-1, -1]]
    convert.convert_flip(["z"], ["w"], {"dims": [0, 2]}, "Flip", init_list)
    assert len(init_list) == 4 and convert.node_idx == 0


@pytest.mark.parametrize("shape,dims", [([5], [0]), ([2, 3, 4], [0, 2]), ([2, 3], [-1]), ([2, 3, 2], [1, 0, 2]),
                                        ([3, 2], [])])
def test_flip_equals_numpy(shape, dims):
    init_list = []
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    node = convert.convert_flip(["x"], ["y"], {"dims": dims}, "Flip", init_list)
    expected = np.flip(x, dims) if dims else x
    np.testing.assert_array_equal(run_nodes([node], {"x": x}, init_list, expected), expected)


# ---- unsqueeze, transpose, concat, stack

def test_unsqueezes_on_one_axis_share_it_with_stacks():
    init_list, ins = [], ["a"]
    first = convert.convert_unsqueeze(ins, ["y"], {"axis": 1}, init_list)
    second = convert.convert_unsqueeze(["b"], ["z"], {"axis": 1}, init_list)
    stack = convert.convert_stack(["c", "d"], ["w"], {"axis": 1}, init_list)
    assert list(first.input) == ["a", "Unsqueeze_axis_1"] and list(second.input) == ["b", "Unsqueeze_axis_1"]
    assert all(n.input[1] == "Unsqueeze_axis_1" for n in stack[:2]) and ins == ["a"]
    assert initializers(init_list) == {"Unsqueeze_axis_1": np.array([1])}
    convert.convert_unsqueeze(["a"], ["v"], {"axis": -1}, init_list)
    assert init_list[-1].name == "Unsqueeze_axis_-1" and init_list[-1].int64_data == [-1]


def test_stack_nodes_share_one_suffix():
    init_list = []
    convert.get_global_onnx_node_id()
    nodes = convert.convert_stack(["a", "b", "a"], ["y"], {"axis": 0}, init_list)
    inter = ["a_unsqueeze_0_NODE_GLOBAL_ID_2", "b_unsqueeze_1_NODE_GLOBAL_ID_2", "a_unsqueeze_2_NODE_GLOBAL_ID_2"]
    assert [n.op_type for n in nodes] == ["Unsqueeze"] * 3 + ["Concat"]
    assert [list(n.output) for n in nodes[:3]] == [[name] for name in inter]
    assert list(nodes[3].input) == inter and list(nodes[3].output) == ["y"]
    assert helper.get_attribute_value(nodes[3].attribute[0]) == 0 and convert.node_idx == 2


def test_transpose_and_concat_copy_their_attribute():
    init_list = []
    node = convert.convert_tranpose(["x"], ["y"], {"dim": [0, 2, 1]}, init_list)
    assert node.op_type == "Transpose" and helper.get_attribute_value(node.attribute[0]) == [0, 2, 1]
    node = convert.convert_concat(["a", "b", "c"], ["y"], {"axis": -1}, init_list)
    assert list(node.input) == ["a", "b", "c"] and helper.get_attribute_value(node.attribute[0]) == -1
    assert init_list == [] and convert.node_idx == 0


@pytest.mark.parametrize("key,converter", [("axis", convert.convert_unsqueeze), ("dim", convert.convert_tranpose),
                                           ("axis", convert.convert_concat), ("axis", convert.convert_stack)])
def test_missing_key_is_named(key, converter):
    with pytest.raises(KeyError, match=key):
        converter(["x"], ["y"], {}, [])


@pytest.mark.parametrize("shape,axis", [([3], 0), ([2, 3], 1), ([2, 3], -1), ([2, 3, 2], 2)])
def test_unsqueeze_and_stack_equal_numpy(shape, axis):
    a = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    b, c = a + 100, a * -1
    init_list = []
    nodes = [convert.convert_unsqueeze(["a"], ["u"], {"axis": axis}, init_list)]
    nodes += convert.convert_stack(["a", "b", "c"], ["s"], {"axis": axis}, init_list)
    u, s = np.expand_dims(a, axis), np.stack([a, b, c], axis)
    model = check(assemble(nodes, [value_info(k, a) for k in "abc"],
                           [value_info("u", u), value_info("s", s)], init_list))
    out = run(model, {"a": a, "b": b, "c": c})
    np.testing.assert_array_equal(out["u"], u)
    np.testing.assert_array_equal(out["s"], s)


@pytest.mark.parametrize("shape,perm,axis", [([2, 3], [1, 0], 0), ([2, 3, 4], [0, 2, 1], 1),
                                             ([2, 3, 4], [2, 0, 1], -1)])
def test_transpose_and_concat_equal_numpy(shape, perm, axis):
    a = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    nodes = [convert.convert_tranpose(["a"], ["t"], {"dim": perm}, []),
             convert.convert_concat(["a", "a", "b"], ["c"], {"axis": axis}, [])]
    t, c = np.transpose(a, perm), np.concatenate([a, a, -a], axis)
    model = check(assemble(nodes, [value_info("a", a), value_info("b", a)],
                           [value_info("t", t), value_info("c", c)]))
    out = run(model, {"a": a, "b": -a})
    np.testing.assert_array_equal(out["t"], t)
    np.testing.assert_array_equal(out["c"], c)


# ---- traced models against the engine

def sample(shape):
    return T.QTensor(np.arange(np.prod(shape), dtype=np.float32).reshape(shape) / 3 - 1)


@pytest.mark.parametrize("shape,reps", [([2], [2, 3]), ([2, 3], [2, 1]), ([2, 3, 2], [2]), ([2, 3], [3, 1, 2])])
def test_traced_tile(shape, reps):
    export_and_compare(Traced(lambda model, x: T.tile(x, reps) * 2.0), sample(shape))


@pytest.mark.parametrize("shape,dims", [([4], [0]), ([2, 3, 4], [0, 2]), ([2, 3], -1)])
def test_traced_flip(shape, dims):
    export_and_compare(Traced(lambda model, x: T.flip(x, dims) + 1.0), sample(shape))


def test_traced_axes_and_joins():
    def forward(model, x):
        a = T.unsqueeze(x, 1)
        b = T.unsqueeze(x, -1)
        return (a, b, T.permute(T.unsqueeze(x, 0), [2, 0, 1]), T.transpose(x),
                T.cat([x, x * 2.0], 1), T.cat([x, x], -2), T.stack([x, x * 2.0, x + 1.0], 0),
                T.stack([x, x.neg()], -1), T.stack([x], 1))
    onnx_model = export_and_compare(Traced(forward), sample([2, 3]))
    names = [t.name for t in onnx_model.graph.initializer]
    assert names.count("Unsqueeze_axis_1") == 1
