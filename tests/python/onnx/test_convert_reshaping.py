"""Squeeze, axis-swap, reshape and triangular-mask converters: nodes, initializers,
refusals, and results in onnxruntime against NumPy and the engine."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.onnx import convert

from converter_case import export_and_compare, initializer, op_types, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")

X234 = np.arange(24, dtype=np.float32).reshape(2, 3, 4)


@pytest.mark.parametrize("axis,inputs", [(-1, ["x"]), (0, ["x", "Squeeze_axis_0"]),
                                         (-2, ["x", "Squeeze_axis_-2"])])
def test_squeeze(axis, inputs):
    names, inits = ["x"], []
    node = convert.convert_squeeze(names, ["y"], {"axis": axis}, inits)
    assert node.op_type == "Squeeze" and list(node.input) == inputs and names == ["x"]
    assert not node.attribute and convert.node_idx == 0
    if axis == -1:
        assert inits == [] and convert.onnx_init_dict == {}
    else:
        assert initializer(inits, inputs[1]).tolist() == [axis]
    x = np.ones([1, 1, 3], np.float32)
    want = np.squeeze(x) if axis == -1 else np.squeeze(x, axis)
    assert run_nodes([node], {"x": x}, {"y": want}, inits)["y"].shape == want.shape


def test_two_squeezes_of_one_axis_share_the_initializer():
    inits = []
    convert.convert_squeeze(["x"], ["y"], {"axis": 1}, inits)
    assert convert.convert_squeeze(["z"], ["w"], {"axis": 1}, inits).input[1] == "Squeeze_axis_1"
    assert len(inits) == 1


def swap_model(axis1, axis2, inits, name="x", out="y"):
    return convert.convert_swapaxis([name], [out], {"axis1": axis1, "axis2": axis2}, inits)


def test_swapaxis_chain():
    inits = []
    nodes = swap_model(0, 2, inits)
    base = "x_swapaxis__NODE_GLOBAL_ID_1"
    assert op_types(nodes) == ["Shape", "Shape", "Sub", "ScatterND", "GatherND", "ScatterND", "Concat",
                               "Pad", "Reshape", "Transpose", "Reshape"]
    assert [i.name for i in inits] == [base + s for s in ("_ind", "_ind_rev", "_vals", "_perm", "_0", "_1", "_8")]
    assert initializer(inits, base + "_perm").tolist() == [2, 1, 0, 3, 4, 5, 6, 7]
    assert initializer(inits, base + "_ind").tolist() == [[0], [2]]
    assert initializer(inits, base + "_ind_rev").tolist() == [[2], [0]]
    assert list(nodes[9].attribute[0].ints) == [2, 1, 0, 3, 4, 5, 6, 7]
    assert nodes[-1].output == ["y"]
    # The intermediate values, read out as extra graph outputs.
    want = {"y": np.swapaxes(X234, 0, 2), base + "_shape_padded": np.array([2, 3, 4, 1, 1, 1, 1, 1]),
            base + "_shape_new": np.array([4, 3, 2]), base + "_gather": np.array([2, 4]),
            base + "_pad": np.array([0, 5])}
    out = run_nodes(nodes, {"x": X234}, want, inits)
    for name in want:
        np.testing.assert_array_equal(out[name], want[name])


@pytest.mark.parametrize("shape,axis1,axis2", [
    ([2, 3, 4], 2, 0), ([2, 3], 1, 1), ([5], 0, 0), ([2, 1, 3, 1, 2, 1, 2, 3], 0, 7),
    ([2, 3, 4, 5], 1, 3),
])
def test_swapaxis_equals_numpy(shape, axis1, axis2):
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    inits = []
    nodes = swap_model(axis1, axis2, inits)
    want = np.swapaxes(x, axis1, axis2)
    np.testing.assert_array_equal(run_nodes(nodes, {"x": x}, {"y": want}, inits)["y"], want)


@pytest.mark.parametrize("axis1,axis2", [(-1, 0), (0, -2)])
def test_swapaxis_refuses_negative_axes(axis1, axis2):
    inits = []
    with pytest.raises(NotImplementedError) as info:
        swap_model(axis1, axis2, inits)
    message = str(info.value)
    assert message == "SwapAxis conversion does not support dim1 < 0" + " " * 35 + "or dim2 < 0"
    assert len(message) == 91 and inits == [] and convert.node_idx == 1


def test_two_swaps_of_one_tensor_make_one_valid_graph():
    inits = []
    nodes = swap_model(0, 1, inits, out="a") + swap_model(1, 2, inits, out="b")
    want = {"a": np.swapaxes(X234, 0, 1), "b": np.swapaxes(X234, 1, 2)}
    out = run_nodes(nodes, {"x": X234}, want, inits)
    assert all((out[k] == want[k]).all() for k in want)


def test_reshapes_of_one_tensor_keep_their_shapes():
    inits = []
    first = convert.convert_reshape(["x"], ["a"], {"shape": [2, -1]}, inits)
    second = convert.convert_reshape(["x"], ["b"], {"shape": [-1]}, inits)
    third = convert.convert_reshape(["x"], ["c"], {"shape": (0, 12)}, inits)
    assert list(first.input) == ["x", "x_reshape_shape_[2, -1]"] and first.op_type == "Reshape"
    assert initializer(inits, "x_reshape_shape_[2, -1]").tolist() == [2, -1]
    assert initializer(inits, "x_reshape_shape_[0, 12]").tolist() == [0, 12]
    assert second.input[1] == "x_reshape_shape_[-1]" and not first.attribute
    want = {"a": X234.reshape(2, -1), "b": X234.reshape(-1), "c": X234.reshape(2, 12)}
    out = run_nodes([first, second, third], {"x": X234}, want, inits)
    assert all((out[k] == want[k]).all() for k in want)


def test_reshape_to_an_empty_shape_gives_rank_zero():
    inits = []
    node = convert.convert_reshape(["x"], ["y"], {"shape": []}, inits)
    assert initializer(inits, "x_reshape_shape_[]").shape == (0,)
    assert run_nodes([node], {"x": np.array([2.5], np.float32)}, {"y": np.float32(2.5)}, inits)["y"] == 2.5


@pytest.mark.parametrize("name,k,upper,numpy", [("Triu", 0, 1, np.triu), ("Tril", -1, 0, np.tril),
                                                ("Triu", 2, 1, np.triu), ("Tril", 1, 0, np.tril)])
def test_trilu(name, k, upper, numpy):
    inits, nodes = [], []
    assert convert.convert_trilu(["x"], ["y"], {"k": k}, name, inits, nodes) is None
    node, = nodes
    assert node.op_type == "Trilu" and list(node.input) == ["x", "x_k_" + str(k)]
    assert [(a.name, a.i) for a in node.attribute] == [("upper", upper)] and node.name == ""
    assert initializer(inits, "x_k_" + str(k)).tolist() == [k]
    x = X234[0].copy()
    np.testing.assert_array_equal(run_nodes(nodes, {"x": x}, {"y": numpy(x, k)}, inits)["y"], numpy(x, k))


def test_trilu_shares_k_and_refuses_other_names():
    inits, nodes = [], []
    convert.convert_trilu(["x"], ["y"], {"k": 0}, "Triu", inits, nodes)
    convert.convert_trilu(["x"], ["z"], {"k": 0}, "Tril", inits, nodes)
    assert len(inits) == 1 and len(nodes) == 2
    with pytest.raises(ValueError, match="Triu"):
        convert.convert_trilu(["x"], ["w"], {"k": 3}, "Trilu", inits, nodes)
    assert len(inits) == 1 and len(nodes) == 2 and "x_k_3" not in convert.onnx_init_dict


X13 = np.arange(6, dtype=np.float32).reshape(1, 2, 1, 3)


@pytest.mark.parametrize("fn", [
    lambda x: T.squeeze(x), lambda x: T.squeeze(x, -2), lambda x: T.squeeze(x, 1),
    lambda x: T.swapaxis(x, 1, -1), lambda x: T.swapaxis(x, 0, 3),
    lambda x: (T.reshape(x, [2, -1]), T.reshape(x, [-1]), T.reshape(x, 3, 2)),
    lambda x: T.triu(T.reshape(x, [2, 3]), 1), lambda x: T.tril(T.reshape(x, [2, 3]), -1),
    lambda x: (T.triu(T.reshape(x, [3, 2])), T.tril(T.reshape(x, [3, 2]))),
], ids=["squeeze", "squeeze-2", "squeeze-non-unit", "swapaxis", "swapaxis-ends", "reshapes", "triu",
        "tril", "both"])
def test_traced_shapes_equal_the_engine(fn):
    export_and_compare(fn, X13)
