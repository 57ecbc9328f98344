"""Converters of writes by index: the index grid, the scatter, and results in onnxruntime."""
import numpy as np
import onnx
import pytest
from onnx import numpy_helper

from onnx_harness import assemble, check, run, value_info
from zazezad.onnx import convert


def _constants(nodes):
    return {n.output[0]: numpy_helper.to_array(n.attribute[0].t) for n in nodes if n.op_type == "Constant"}


def test_phase_one_lists_and_reshape_vectors(fresh_registry):
    nodes, inits = [], []
    attr = {"set_items": ["1:3:1", np.array([0, 2]), "2"], "org": np.zeros((4, 5, 6), np.float32)}
    convert.convert_set_indexing(["v"], [[2, 2]], ["out"], [[4, 5, 6]], attr, inits, nodes)
    phase_one = [n.op_type for n in nodes[:12]]
    assert phase_one == ["Constant"] * 3 + ["Range", "Constant", "Constant"] + ["Constant", "Reshape"] * 3
    prefix = "v_set_index_NODE_GLOBAL_ID_1_indices_list_name_"
    values = _constants(nodes)
    assert [values[prefix + str(k) + "_reshape_const"].tolist() for k in range(3)] == [[-1, 1, 1], [-1, 1], [-1]]
    assert [values[prefix + "0" + s].tolist() for s in ("_start", "_end", "_steps")] == [1, 3, 1]
    assert values[prefix + "1_no_bc"].tolist() == [0, 2] and values[prefix + "2_no_bc"].tolist() == 2
    # Phase two: 8k + 9 nodes for k = 3.
    assert len(nodes) - 12 == 33 and nodes[-1].op_type == "ScatterND" and nodes[-1].output == ["out"]


def test_one_list_phase_two_order(fresh_registry):
    nodes, inits = [], []
    attr = {"set_items": [np.array([3])], "org": np.arange(20, dtype=np.float32).reshape(4, 5)}
    convert.convert_set_indexing(["v"], [[1, 5]], ["out"], [[4, 5]], attr, inits, nodes)
    assert [n.op_type for n in nodes[3:]] == [
        "Shape", "Shape", "ConstantOfShape", "Constant", "Mul", "Equal", "Where", "Expand", "Constant",
        "Unsqueeze", "Concat", "Constant", "Shape", "Slice", "Concat", "Reshape", "ScatterND"]
    assert numpy_helper.to_array(inits[0]).tolist() == [1]
    values = np.arange(5, dtype=np.float32)[None] + 100
    model = check(assemble(nodes, [value_info("v", values)], [value_info("out", attr["org"])], inits))
    expected = attr["org"].copy()
    expected[[3]] = values
    np.testing.assert_array_equal(run(model, {"v": values})["out"], expected)


def _write(target, key, values, *, dtype=None, target_input=False):
    """Convert target[key] = values as the package records it, run it, and return the
    result with NumPy's."""
    key = key if isinstance(key, tuple) else (key,)
    values = np.asarray(values, dtype=target.dtype)
    expected = target.copy()
    expected[key] = values
    inputs = ["v", "before"] if target_input else ["v"]
    nodes, inits = [], []
    if any(isinstance(k, np.ndarray) for k in key):
        convert.convert_adv_set_indexing(inputs, [list(values.shape)], ["out"], [list(target.shape)],
                                         {"set_items": list(key), "org": target}, inits, nodes)
    else:
        texts = [str(k) if isinstance(k, int) else convert._parse_slice_string(target.shape, i, k)
                 for i, k in enumerate(key)]
        convert.convert_set_indexing(inputs, [list(values.shape)], ["out"], [list(target.shape)],
                                     {"set_items": texts, "org": target}, inits, nodes)
    graph_inputs = [value_info("v", values)] + ([value_info("before", target)] if target_input else [])
    model = check(assemble(nodes, graph_inputs, [value_info("out", target)], inits))
    feeds = {"v": values}
    if target_input:
        # The data comes from the second input at run time, not from the recorded copy.
        feeds["before"] = target + 1
        expected = target + 1
        expected[key] = values
    return run(model, feeds)["out"], expected


T = np.arange(60).reshape(3, 4, 5)
A = np.array([2, 0])
B = np.array([4, -1])
R = np.random.default_rng(3)
WRITES = {
    "rows 0:2": ((slice(0, 2),), R.normal(size=(2, 4, 5))),
    "column 1": ((slice(None), 1), R.normal(size=(3, 5))),
    "row 1 = 1.0": ((1,), [1.0]),
    "rows [0, 2]": ((np.array([0, 2]),), R.normal(size=(2, 4, 5))),
    "a, :, b": ((A, slice(None), B), R.normal(size=(2, 4))),
    ":, a, b": ((slice(None), np.array([3, -4]), B), R.normal(size=(3, 2))),
    "0, :, a": ((0, slice(None), np.array([1, 3, -1])), R.normal(size=(3, 4))),
    "reversed": ((slice(None, None, -1),), R.normal(size=(3, 4, 5))),
    "reversed inner, open stop": ((slice(1, None), slice(None, None, -2)), R.normal(size=(2, 2, 5))),
    "negative start": ((slice(-2, None), -1), R.normal(size=(2, 5))),
    "broadcast row": ((slice(0, 2), slice(1, 3)), R.normal(size=(5,))),
    "broadcast over arrays": ((A, slice(None), B), R.normal(size=(1, 4))),
    "2-D array": ((np.array([[0], [2]]), np.array([1, 3])), R.normal(size=(2, 2, 5))),
    "array, int, slice": ((A, 1, slice(0, 3)), R.normal(size=(2, 3))),
}


@pytest.mark.parametrize("dtype", [np.float32, np.int64])
@pytest.mark.parametrize("target_input", [False, True], ids=["recorded copy", "second input"])
@pytest.mark.parametrize("key,values", list(WRITES.values()), ids=list(WRITES))
def test_write_equals_numpy(fresh_registry, key, values, dtype, target_input):
    target = T.astype(dtype)
    got, expected = _write(target, key, np.asarray(values) * 10, target_input=target_input)
    assert got.dtype == expected.dtype
    np.testing.assert_array_equal(got, expected)


def test_data_keeps_the_target_element_type(fresh_registry):
    nodes, inits = [], []
    attr = {"set_items": ["0"], "org": np.arange(4, dtype=np.int64)}
    convert.convert_set_indexing(["v"], [[1]], ["out"], [[4]], attr, inits, nodes)
    [data] = [n for n in nodes if n.output[0].endswith("org_data_const")]
    assert data.attribute[0].t.data_type == onnx.TensorProto.INT64


def test_second_input_replaces_the_recorded_copy(fresh_registry):
    nodes, inits = [], []
    attr = {"set_items": ["0"], "org": np.arange(4, dtype=np.float32)}
    convert.convert_set_indexing(["v", "before"], [[1], [4]], ["out"], [[4]], attr, inits, nodes)
    assert not any(n.output[0].endswith("org_data_const") for n in nodes)
    assert list(nodes[-1].input)[0] == "before"


@pytest.mark.parametrize("items,flag", [
    ([slice(1, None)], None),
    ([2], None),
    ([np.array([1]), slice(None)], True),
    ([np.array([1]), np.array([0])], True),
    ([np.array([1]), slice(None), np.array([0])], False),
    ([np.array([1]), 1, np.array([0])], True),
    ([0, slice(None), np.array([0])], False),
])
def test_adv_set_dispatch(monkeypatch, items, flag):
    calls = []
    monkeypatch.setattr(convert, "convert_set_indexing", lambda *args: calls.append(args))
    org = np.zeros((5, 3, 2), np.float32)
    attr = {"set_items": items, "org": org, "other": 1}
    convert.convert_adv_set_indexing(["v"], [[1]], ["out"], [[5, 3, 2], [7]], attr, [], [])
    [args] = calls
    assert args[3] == [5, 3, 2] and args[1] == [[1]]
    assert list(args[4]) == ["set_items", "org"] and args[4]["org"] is org
    assert (args[7] if len(args) == 8 else None) is flag
    if isinstance(items[0], slice):
        assert args[4]["set_items"] == ["1:5:1"]


@pytest.mark.parametrize("items,error,message", [
    ([np.array([1]), 1.5], RuntimeError, "illegal index type <class 'float'>"),
    ([None], ValueError, "only support slice , ndarray and integar index"),
    ([[1, 2]], ValueError, "only support slice , ndarray and integar index"),
    ([slice(None), 0], NotImplementedError, ""),
    ([], NotImplementedError, ""),
])
def test_adv_set_refusals(fresh_registry, items, error, message):
    nodes, inits = [], []
    with pytest.raises(error) as err:
        convert.convert_adv_set_indexing(["v"], [[1]], ["out"], [[4, 4]], {"set_items": items, "org": np.zeros((4, 4))},
                                         inits, nodes)
    assert str(err.value) == message and nodes == [] and inits == []


def test_two_writes_in_one_model_keep_their_own_constants(fresh_registry):
    # Slice constants are named by the conversion, so the second write keeps its bounds.
    target = np.zeros((4, 4), np.float32)
    nodes, inits = [], []
    convert.convert_set_indexing(["v"], [[1]], ["mid"], [[4, 4]], {"set_items": ["0:2:1"], "org": target}, inits, nodes)
    convert.convert_set_indexing(["w", "mid"], [[1]], ["out"], [[4, 4]], {"set_items": ["2:4:1", "1:3:1"],
                                                                         "org": target}, inits, nodes)
    model = check(assemble(nodes, [value_info("v", np.float32, [1]), value_info("w", np.float32, [1])],
                           [value_info("out", target)], inits))
    expected = target.copy()
    expected[0:2] = 1.0
    expected[2:4, 1:3] = 2.0
    got = run(model, {"v": np.array([1.0], np.float32), "w": np.array([2.0], np.float32)})["out"]
    np.testing.assert_array_equal(got, expected)
