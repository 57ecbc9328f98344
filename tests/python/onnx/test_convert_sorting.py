"""Sort, argsort and arg-top-k converters: the TopK node, its shared K initializers,
and results in onnxruntime against NumPy and the engine."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.onnx import convert

from converter_case import export_and_compare, initializer, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")

X = np.array([[3.0, -1.0, 2.5, 0.0, 7.0], [1.0, 4.0, -2.0, 9.0, 0.5]], np.float32)


def convert_one(fn, attr, inits, nodes, x="x", y="y"):
    assert fn([x], [y], attr, inits, nodes) is None
    return nodes[-1]


@pytest.mark.parametrize("fn,k_name,outputs", [
    (convert.convert_sort, "xsort_1", ["y", "sort_idx_NODE_GLOBAL_ID_1"]),
    (convert.convert_argsort, "xsort_1", ["sort_val_NODE_GLOBAL_ID_1", "y"]),
    (convert.convert_argtopk, "topk_5", ["val_NODE_GLOBAL_ID_1", "y"]),
], ids=["sort", "argsort", "argtopk"])
def test_topk_node(fn, k_name, outputs):
    inits, nodes = [], []
    node = convert_one(fn, {"k": 5, "largest": 0, "axis": 1}, inits, nodes)
    assert len(nodes) == 1 and node.op_type == "TopK" and node.name == ""
    assert list(node.input) == ["x", k_name] and list(node.output) == outputs
    assert {a.name: a.i for a in node.attribute} == {"axis": 1, "largest": 0}
    k = initializer(inits, k_name)
    assert k.dtype == np.int64 and k.tolist() == [5]


def test_k_initializers_are_shared_by_name():
    inits, nodes = [], []
    convert_one(convert.convert_sort, {"k": 5, "largest": 0, "axis": -1}, inits, nodes)
    convert_one(convert.convert_argsort, {"k": 5, "largest": 1, "axis": -1}, inits, nodes, y="z")
    convert_one(convert.convert_sort, {"k": 2, "largest": 0, "axis": 0}, inits, nodes, y="w")
    convert_one(convert.convert_argtopk, {"k": 3, "largest": 1, "axis": 1}, inits, nodes, y="a")
    convert_one(convert.convert_argtopk, {"k": 3, "largest": 0, "axis": 0}, inits, nodes, x="u", y="b")
    assert [i.name for i in inits] == ["xsort_-1", "xsort_0", "topk_3"]
    assert [n.input[1] for n in nodes] == ["xsort_-1", "xsort_-1", "xsort_0", "topk_3", "topk_3"]
    assert len({o for n in nodes for o in n.output}) == 10


def test_argtopk_shares_k_with_topk():
    if not hasattr(convert, "convert_topk"):
        pytest.skip("the top-k converter of the other converter share has not landed yet")
    inits, nodes = [], []
    convert_one(convert.convert_argtopk, {"k": 3, "largest": 1, "axis": 1}, inits, nodes, y="a")
    convert.convert_topk(["x"], ["t"], {"k": 3, "largest": 1, "axis": 1}, inits, nodes)
    assert [i.name for i in inits] == ["topk_3"] and nodes[1].input[1] == "topk_3"


@pytest.mark.parametrize("key", ["k", "largest", "axis"])
def test_missing_key_changes_nothing(key):
    attr = {"k": 2, "largest": 1, "axis": 0}
    del attr[key]
    inits, nodes = [], []
    with pytest.raises(KeyError, match=key):
        convert.convert_argsort(["x"], ["y"], attr, inits, nodes)
    assert inits == [] and nodes == []


@pytest.mark.parametrize("axis", [0, 1, -1])
@pytest.mark.parametrize("largest", [0, 1])
def test_sorts_of_one_export_equal_numpy(axis, largest):
    inits, nodes = [], []
    k = X.shape[axis]
    attr = {"k": k, "largest": largest, "axis": axis}
    convert_one(convert.convert_sort, attr, inits, nodes, y="s")
    convert_one(convert.convert_argsort, attr, inits, nodes, y="i")
    convert_one(convert.convert_argtopk, dict(attr, k=1), inits, nodes, y="t")
    order = np.argsort(-X if largest else X, axis=axis, kind="stable")
    want = {"s": np.take_along_axis(X, order, axis), "i": order,
            "t": np.take(order, [0], axis=axis)}
    out = run_nodes(nodes, {"x": X}, want, inits)
    for name in want:
        np.testing.assert_array_equal(out[name], want[name])


@pytest.mark.parametrize("fn", [
    lambda x: T.sort(x), lambda x: T.sort(x, 0, True), lambda x: T.argsort(x, 1, True),
    lambda x: T.argsort(x, 0), lambda x: T.argtopk(x, 3, 1), lambda x: T.argtopk(x, 1, 0, False),
    lambda x: (T.sort(x, 1), T.argsort(x, 1), T.argtopk(x, 2, 1), T.argtopk(x, 2, -1, False)),
], ids=["sort", "sort-0-descending", "argsort-descending", "argsort-0", "argtopk", "argtopk-smallest",
        "several"])
def test_traced_sorting_equals_the_engine(fn):
    export_and_compare(fn, X)
