"""Converters of reads by index: node chains, names, and results in onnxruntime against NumPy."""
import numpy as np
import pytest

from onnx_harness import assemble, check, run, value_info
from zazezad.onnx import convert

X = np.arange(120, dtype=np.float32).reshape(4, 5, 6)


def _model(nodes, inits, x, expected):
    model = assemble(nodes, [value_info("x", x)], [value_info("y", expected)], inits)
    return check(model)


def _read(x, key):
    """Convert the read x[key] as the export records it, run it and return the result."""
    key = key if isinstance(key, tuple) else (key,)
    expected = x[key]
    nodes, inits = [], []
    arrays = sum(isinstance(k, np.ndarray) for k in key)
    if arrays == 0:
        texts = [str(k) if isinstance(k, int) else convert._parse_slice_string(x.shape, i, k)
                 for i, k in enumerate(key)]
        convert.convert_basic_indexing(["x"], [list(x.shape)], ["y"], {"slice": texts}, inits, nodes)
    elif len(key) == 1:
        convert.convert_only_adv_indexing(["x"], [list(x.shape)], ["y"], {"item_for_np_0": key[0]},
                                          inits, nodes)
    else:
        convert.convert_adv_indexing(["x"], [list(x.shape)], ["y"], [list(expected.shape)],
                                     {"item_for_np": list(key)}, inits, nodes)
    model = _model(nodes, inits, x, expected)
    return run(model, {"x": x})["y"], expected


A = np.array([2, 0, -1])
B = np.array([1, -2, 3])
READS = {
    "int then slice": (1, slice(0, 3)),
    "last row": (-1,),
    "reversed": (slice(None, None, -1),),
    "reversed inner": (slice(None), slice(None, None, -2)),
    "every second": (slice(None), slice(None, None, 2)),
    "inner rows": (slice(1, -1),),
    "open stops": (slice(2, None), slice(None, 2), slice(-4, None)),
    "array": (np.array([2, 0]),),
    "2-D array": (np.array([[2, 0], [1, 3]]),),
    "array, slice, array": (A, slice(None), B),
    "slice, array, array": (slice(None), A, B),
    "array, int, array": (A, 0, B),
    "int, slice, array": (0, slice(None), A),
    "array, int, slice": (A, 1, slice(1, 3)),
    "slice, array": (slice(None), np.array([4, -5])),
    "array, slice, int": (A, slice(1, 4), 2),
    "broadcast (2, 1) and (3)": (np.array([[0], [3]]), np.array([1, 4, -1])),
    "broadcast after a slice": (slice(1, 3), np.array([[0], [3]]), np.array([1, 4, -1])),
    "three arrays": (A, B, np.array([5, 0, -6])),
    "three arrays, slice between": (A, slice(None, None, -1), np.array([[5], [0]])),
}


@pytest.mark.parametrize("key", list(READS.values()), ids=list(READS))
def test_read_equals_numpy(fresh_registry, key):
    got, expected = _read(X, key)
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def test_reads_on_integer_and_2d_inputs(fresh_registry):
    x = np.arange(12, dtype=np.int64).reshape(3, 4) - 5
    for key in [(np.array([0, 2]), np.array([-1, 1])), (1, slice(None, None, -1)), (np.array([[1], [0]]),)]:
        got, expected = _read(x, key)
        np.testing.assert_array_equal(got, expected)


def test_helper_names_of_a_slice_and_an_integer(fresh_registry):
    nodes, inits = [], []
    convert.node_idx = 4
    slice_record = {"optype": "Slice", "start": 1, "end": 3, "axis": 0, "steps": 1}
    assert convert.helper_function_for_bi(0, slice_record, "x", inits, nodes) == "x_bi_01301_NODE_GLOBAL_ID_5"
    assert [t.name for t in inits] == ["x_slice_start_1", "x_slice_end_3", "x_slice_axis_0", "x_slice_steps_1"]
    assert list(nodes[0].input) == ["x"] + [t.name for t in inits] and nodes[0].op_type == "Slice"
    gather_record = {"optype": "Gather", "idx": 2, "axis": 0}
    assert convert.helper_function_for_bi(1, gather_record, "x", inits, nodes) == "x_bi_1_2_NODE_GLOBAL_ID_6"
    assert inits[-1].name == "x_gather_idx_2" and list(inits[-1].dims) == []
    array_record = {"optype": "Adv_idx", "idx": np.array([1]), "axis": 0}
    assert convert.helper_function_for_bi(2, array_record, "x", inits, nodes) == "x"
    assert len(nodes) == 2 and len(inits) == 5 and convert.node_idx == 6


def test_basic_read_chain_ends_in_an_identity(fresh_registry):
    nodes, inits = [], []
    convert.node_idx = 4
    convert.convert_basic_indexing(["x"], [[4, 5]], ["y"], {"slice": ["1", "0:3:1"]}, inits, nodes)
    assert [n.op_type for n in nodes] == ["Gather", "Slice", "Identity"]
    assert nodes[0].output == ["x_bi_0_NODE_GLOBAL_ID_5"]
    assert nodes[1].output == ["x_bi_0_NODE_GLOBAL_ID_5_bi_1_NODE_GLOBAL_ID_6"]
    assert list(nodes[2].input) == ["x_bi_0_NODE_GLOBAL_ID_5_bi_1_NODE_GLOBAL_ID_6"] and nodes[2].output == ["y"]
    assert "x_bi_0_NODE_GLOBAL_ID_5_slice_start_0" in [t.name for t in inits]


def test_empty_basic_read_is_one_identity(fresh_registry):
    nodes, inits = [], []
    convert.convert_basic_indexing(["x"], [[4]], ["y"], {"slice": []}, inits, nodes)
    assert [n.op_type for n in nodes] == ["Identity"] and inits == [] and convert.node_idx == 0


def _dispatch(monkeypatch, items, shape=(4, 5, 6)):
    calls = []
    for name in ("convert_single_adv_indexing", "convert_multi_adv_indexing"):
        monkeypatch.setattr(convert, name, lambda *args, name=name: calls.append((name, args)))
    nodes, inits = [], []
    convert.convert_adv_indexing(["x"], [list(shape)], ["y"], [[1]], {"item_for_np": items}, inits, nodes)
    assert nodes == [] and inits == []
    [(name, args)] = calls
    return name, args


@pytest.mark.parametrize("items,adjacent", [
    ([slice(None), A, B], True),
    ([A, slice(None), B], False),
    ([A, 1, B], True),
])
def test_dispatch_to_the_multi_array_read(monkeypatch, items, adjacent):
    name, args = _dispatch(monkeypatch, items)
    assert name == "convert_multi_adv_indexing" and args[7] is adjacent
    assert args[1] == [4, 5, 6]
    if isinstance(items[0], slice):
        assert args[4][0] == "0:4:1" and args[4][1] is A


@pytest.mark.parametrize("items,adjacent", [([slice(None), A, 2], True), ([A, slice(None), 2], False), ([0, slice(None), A], False)])
def test_dispatch_to_the_single_array_read(monkeypatch, items, adjacent):
    name, args = _dispatch(monkeypatch, items)
    assert name == "convert_single_adv_indexing" and args[7] is adjacent
    assert len([d for d in args[4] if isinstance(d, np.ndarray)]) == 1


@pytest.mark.parametrize("items,error,message", [
    ([3, slice(1, 3)], NotImplementedError, ""),
    ([], NotImplementedError, ""),
    ([A, 1.5], ValueError, "only support slice , ndarray and integar index"),
    ([A, [1, 2]], ValueError, "only support slice , ndarray and integar index"),
    ([A, np.int64(1)], ValueError, "only support slice , ndarray and integar index"),
])
def test_dispatch_refusals(fresh_registry, items, error, message):
    nodes, inits = [], []
    with pytest.raises(error) as err:
        convert.convert_adv_indexing(["x"], [[4, 5, 6]], ["y"], [[1]], {"item_for_np": items}, inits, nodes)
    assert str(err.value) == message and nodes == [] and inits == []


def test_single_array_read_names(fresh_registry):
    nodes, inits = [], []
    convert.convert_single_adv_indexing(["x"], [4, 5, 6], ["y"], [[2, 5, 6]], [np.array([1, 0])], inits, nodes)
    assert [n.op_type for n in nodes] == ["Gather", "Reshape"]
    assert [t.name for t in inits] == ["x_gather_idx__NODE_GLOBAL_ID_1", "reshape_single_adv_init_[2, 5, 6]"]
    assert nodes[0].output == ["y_maybe_reshaped_NODE_GLOBAL_ID_1"] and nodes[1].output == ["y"]


def test_single_array_reads_by_long_arrays_keep_their_own_values(fresh_registry):
    # Arrays over 1,000 entries print alike; each read must still gather its own array.
    x = np.arange(2000, dtype=np.float32)
    first, second = np.arange(1500), np.arange(1500)[::-1].copy()
    nodes, inits = [], []
    for out, array in (("y", first), ("z", second)):
        convert.convert_single_adv_indexing(["x"], [2000], [out], [[1500]], [array], inits, nodes)
    model = check(assemble(nodes, [value_info("x", x)],
                           [value_info("y", x[first]), value_info("z", x[second])], inits))
    outs = run(model, {"x": x})
    np.testing.assert_array_equal(outs["y"], x[first])
    np.testing.assert_array_equal(outs["z"], x[second])


def test_only_array_reads_of_one_input_keep_their_own_arrays(fresh_registry):
    x = np.arange(5, dtype=np.float32)
    nodes, inits = [], []
    for out, array in (("y", np.array([4, 1])), ("z", np.array([0, 0]))):
        convert.convert_only_adv_indexing(["x"], [[5]], [out], {"item_for_np_0": array}, inits, nodes)
    assert [n.op_type for n in nodes] == ["Gather", "Gather"] and convert.node_idx == 2
    model = check(assemble(nodes, [value_info("x", x)], [value_info("y", x[:2]), value_info("z", x[:2])], inits))
    outs = run(model, {"x": x})
    assert outs["y"].tolist() == [4.0, 1.0] and outs["z"].tolist() == [0.0, 0.0]


def test_two_multi_array_reads_of_one_input_in_one_model(fresh_registry):
    # Equal chain results and arrays in both reads: every produced name must stay unique.
    nodes, inits = [], []
    for out in ("y", "z"):
        convert.convert_adv_indexing(["x"], [[4, 5, 6]], [out], [[4, 3]], {"item_for_np": [slice(None), A, B]},
                                     inits, nodes)
    convert.convert_adv_indexing(["x"], [[4, 5, 6]], ["w"], [[3, 6]], {"item_for_np": [B, A]}, inits, nodes)
    expected = {"y": X[:, A, B], "z": X[:, A, B], "w": X[B, A]}
    model = check(assemble(nodes, [value_info("x", X)], [value_info(k, v) for k, v in expected.items()], inits))
    outs = run(model, {"x": X})
    for name, value in expected.items():
        np.testing.assert_array_equal(outs[name], value)


@pytest.mark.parametrize("items,if_adv,shape", [
    ([A, "0:5:1", B], False, (3, 5)),
    (["0:4:1", A, B], True, (4, 3)),
])
def test_multi_array_read_layouts(fresh_registry, items, if_adv, shape):
    nodes, inits = [], []
    convert.convert_multi_adv_indexing(["x"], [4, 5, 6], ["y"], None, items, inits, nodes, if_adv)
    assert nodes[-1].op_type == "Reshape" and nodes[-1].output == ["y"]
    expected = X[A, :, B] if not if_adv else X[:, A, B]
    assert expected.shape == shape
    outs = run(_model(nodes, inits, X, expected), {"x": X})
    np.testing.assert_array_equal(outs["y"], expected)
