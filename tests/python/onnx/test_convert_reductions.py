"""Sum and min converters, and what the mean, std and var front ends hand their
builders."""
import numpy as np
import pytest
from onnx import helper, numpy_helper

from zazezad import tensor as T
from zazezad.onnx import convert

from engine_compare import Traced, export_and_compare
from onnx_harness import assemble, check, run, value_info

pytestmark = pytest.mark.usefixtures("fresh_registry")


def attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def initializers(init_list):
    return {t.name: numpy_helper.to_array(t).tolist() for t in init_list}


# ---- sum

def test_full_sum_reshapes_to_one():
    init_list = []
    convert.get_global_onnx_node_id()
    reduce, reshape = convert.convert_sum(["x"], [[2, 3]], ["y"], {"axes": None, "keepdims": False}, init_list)
    assert (reduce.op_type, list(reduce.input), list(reduce.output)) == \
        ("ReduceSum", ["x"], ["y_no_shaped_NODE_GLOBAL_ID_2"])
    assert attributes(reduce) == {"keepdims": 0}
    assert (reshape.op_type, list(reshape.input), list(reshape.output)) == \
        ("Reshape", ["y_no_shaped_NODE_GLOBAL_ID_2", "reduce_reshape_1"], ["y"])
    assert initializers(init_list) == {"reduce_reshape_1": [1]}
    nodes = convert.convert_sum(["x"], [[2, 3]], ["z"], {"axes": None, "keepdims": True}, init_list)
    assert attributes(nodes[0]) == {"keepdims": 1} and len(init_list) == 1 and convert.node_idx == 3


def test_sum_along_an_axis_reads_a_shared_axes_tensor():
    init_list = []
    (node,) = convert.convert_sum(["x"], [[2, 3]], ["y"], {"axes": 1, "keepdims": True}, init_list)
    assert list(node.input) == ["x", "reduce_sum_axes_1"] and list(node.output) == ["y"]
    assert attributes(node) == {"keepdims": 1} and convert.node_idx == 1
    (again,) = convert.convert_sum(["z"], [[4, 3]], ["w"], {"axes": 1, "keepdims": 0}, init_list)
    assert again.input[1] == "reduce_sum_axes_1" and initializers(init_list) == {"reduce_sum_axes_1": [1]}
    convert.convert_sum(["z"], [[4, 3]], ["v"], {"axes": -1, "keepdims": False}, init_list)
    assert initializers(init_list)["reduce_sum_axes_-1"] == [-1] and convert.node_idx == 3


@pytest.mark.parametrize("keepdims,op_types", [(False, ["ReduceSum", "Reshape"]), (True, ["ReduceSum"])])
def test_sum_of_a_vector(keepdims, op_types):
    init_list = []
    nodes = convert.convert_sum(["x"], [[5]], ["y"], {"axes": 0, "keepdims": keepdims}, init_list)
    assert [n.op_type for n in nodes] == op_types and nodes[-1].output[0] == "y"


@pytest.mark.parametrize("shape,axes,keepdims", [
    ([2, 3], None, False), ([2, 3], None, True), ([2, 3], 1, True), ([2, 3], 0, False), ([5], 0, False),
    ([5], 0, True), ([2, 3, 4], -1, False), ([2, 3, 4], 1, True), ([4], None, True),
])
def test_sum_equals_numpy(shape, axes, keepdims):
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape) - 3
    init_list = []
    nodes = convert.convert_sum(["x"], [shape], ["y"], {"axes": axes, "keepdims": keepdims}, init_list)
    expected = x.sum(axes, keepdims=keepdims).reshape([1]) if axes is None or (len(shape) == 1 and not keepdims) \
        else x.sum(axes, keepdims=keepdims)
    model = check(assemble(nodes, [value_info("x", x)], [value_info("y", expected)], init_list))
    np.testing.assert_array_equal(run(model, {"x": x})["y"], expected)


# ---- min

@pytest.mark.parametrize("keepdims", [True, False])
def test_full_min_has_no_attributes_and_reshapes(keepdims):
    init_list = []
    reduce, reshape = convert.convert_min(["x"], ["y"], {"axis": None, "keepdims": keepdims}, init_list)
    assert (reduce.op_type, list(reduce.output), len(reduce.attribute)) == \
        ("ReduceMin", ["x_reducemin_NODE_GLOBAL_ID_1"], 0)
    assert list(reshape.input) == ["x_reducemin_NODE_GLOBAL_ID_1", "reduce_reshape_1"]
    assert list(reshape.output) == ["y"] and convert.node_idx == 1


@pytest.mark.parametrize("keepdims,expected", [(False, 0), (True, 1), (5, 1), (None, 0), (0, 0)])
def test_min_along_an_axis_turns_keepdims_into_0_or_1(keepdims, expected):
    (node,) = convert.convert_min(["x"], ["y"], {"axis": 2, "keepdims": keepdims}, [])
    assert attributes(node) == {"axes": [2], "keepdims": expected} and convert.node_idx == 1


@pytest.mark.parametrize("shape,axis,keepdims", [([2, 3], None, False), ([2, 3], None, True), ([2, 3], 1, False),
                                                 ([2, 3, 4], -1, True), ([5], 0, True), ([3, 2], 0, False)])
def test_min_equals_numpy(shape, axis, keepdims):
    x = np.cos(np.arange(np.prod(shape), dtype=np.float32)).reshape(shape)
    init_list = []
    nodes = convert.convert_min(["x"], ["y"], {"axis": axis, "keepdims": keepdims}, init_list)
    expected = x.min().reshape([1]) if axis is None else x.min(axis, keepdims=keepdims)
    model = check(assemble(nodes, [value_info("x", x)], [value_info("y", expected)], init_list))
    np.testing.assert_array_equal(run(model, {"x": x})["y"], expected)


@pytest.mark.parametrize("converter,args,key", [
    (convert.convert_sum, (["x"], [[2]], ["y"]), "keepdims"), (convert.convert_min, (["x"], ["y"]), "keepdims"),
    (convert.convert_std, (["x"], [[2]], ["y"]), "unbiased"),
    (convert.convert_var, (["x"], [[2]], ["y"]), "unbiased"),
    (convert.convert_mean, (["x"], [[2]], ["y"]), "keepdims"),
])
def test_missing_key_fails_before_anything_is_made(converter, args, key):
    init_list = []
    attr = {"axes": 0, "axis": 0, "keepdims": False, "unbiased": True}
    del attr[key]
    with pytest.raises(KeyError, match=key):
        converter(*args, attr, init_list)
    assert init_list == [] and convert.node_idx == 0


# ---- mean, std and var front ends

@pytest.fixture
def builders(monkeypatch):
    """Stand-ins for the statistics builders, recording their arguments and adding one
    node under the output name they receive."""
    calls = []

    def stand_in(name):
        def build(*args):
            calls.append((name, args))
            outputs, pack_nodes = args[2], args[-1]
            outputs.append("touched")
            pack_nodes.append(helper.make_node("Identity", [args[0][0]], [outputs[0]]))
            return "ignored"
        return build

    for name in ("_mean_impl", "_std_impl", "_var_impl"):
        monkeypatch.setattr(convert, name, stand_in(name), raising=False)
    return calls


def test_mean_front_end_passes_the_record(builders):
    init_list, outs, ins = [], ["y"], ["x"]
    nodes = convert.convert_mean(ins, [[4, 3], [9]], outs, {"axes": 1, "keepdims": False}, init_list)
    ((name, args),) = builders
    assert name == "_mean_impl" and len(args) == 7
    assert args[0] is ins and args[1] == [4, 3] and args[3:5] == (1, False) and args[5] is init_list
    assert args[2] is not outs and outs == ["y"]
    assert nodes is args[6] and [n.op_type for n in nodes] == ["Identity"] and convert.node_idx == 0


@pytest.mark.parametrize("converter,builder", [(convert.convert_std, "_std_impl"),
                                              (convert.convert_var, "_var_impl")])
@pytest.mark.parametrize("unbiased,correction", [(True, 1), (False, 0), (1, 1), (0, 0)])
def test_std_and_var_front_ends_pass_the_correction(builders, converter, builder, unbiased, correction):
    init_list = []
    nodes = converter(["x"], [[2, 3]], ["y"], {"axes": None, "keepdims": True, "unbiased": unbiased}, init_list)
    ((name, args),) = builders
    assert name == builder and len(args) == 8
    assert args[1] == [2, 3] and args[3:6] == (None, correction, True) and args[6] is init_list
    assert nodes is args[7] and convert.node_idx == 0


# ---- traced models against the engine

def sample(shape):
    return T.QTensor(np.sin(np.arange(np.prod(shape), dtype=np.float32)).reshape(shape))


@pytest.mark.parametrize("shape", [[5], [2, 3], [2, 3, 4]])
def test_traced_sums_and_mins(shape):
    def forward(model, x):
        outs = (T.sums(x), T.sums(x, 0), T.sums(x, -1, True), T.min(x), T.min(x, 0), T.min(x, -1, True))
        if len(shape) > 1:
            outs += (T.sums(x, (0, 1)), T.min(x, 1, False), T.sums(x, 1, True))
        return outs
    onnx_model = export_and_compare(Traced(forward), sample(shape))
    assert [t.name for t in onnx_model.graph.initializer].count("reduce_reshape_1") == 1
