"""Logical, comparison and number-class converters and the masked-fill converter:
node chains and names, and their results in onnxruntime against NumPy and the engine."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.onnx import convert

from converter_case import export_and_compare, initializer, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")

A = np.array([[0.0, 1.5, np.nan, np.inf], [-np.inf, -2.0, 0.0, 3.0]], np.float32)
B = np.array([[0.0, 1.5, 1.0, np.inf], [np.nan, 2.0, -1.0, 0.0]], np.float32)

NUMPY = {
    "And": np.logical_and, "Or": np.logical_or, "Xor": np.logical_xor, "Not": np.logical_not,
    "Less": np.less, "LessOrEqual": np.less_equal, "Greater": np.greater,
    "GreaterOrEqual": np.greater_equal, "Equal": np.equal, "NotEqual": np.not_equal,
    "IsInf": np.isinf, "IsNaN": np.isnan, "IsFinite": np.isfinite,
    "IsPosInf": np.isposinf, "IsNegInf": np.isneginf,
}
UNARY = ("Not", "IsInf", "IsNaN", "IsFinite", "IsPosInf", "IsNegInf")


@pytest.mark.parametrize("opname", sorted(NUMPY))
def test_every_operation_equals_numpy(opname):
    names = ["a"] if opname in UNARY else ["a", "b"]
    nodes = convert.convert_logical(names, ["z"], None, opname, None)
    assert convert.node_idx == 1 and all(n.name == "" for n in nodes)
    want = NUMPY[opname](*([A] if opname in UNARY else [A, B]))
    feeds = {"a": A} if opname in UNARY else {"a": A, "b": B}
    assert (run_nodes(nodes, feeds, {"z": want})["z"] == want).all()


S = "_NODE_GLOBAL_ID_1"


@pytest.mark.parametrize("opname,inputs,chain", [
    ("And", ["x", "y"], [("Cast", ["x"], "x_cast_bool" + S), ("Cast", ["y"], "y_cast_bool" + S),
                         ("And", ["x_cast_bool" + S, "y_cast_bool" + S], "z")]),
    ("Xor", ["x", "y", "w"], [("Cast", ["x"], "x_cast_bool" + S), ("Cast", ["y"], "y_cast_bool" + S),
                              ("Xor", ["x_cast_bool" + S, "y_cast_bool" + S], "z")]),
    ("Not", ["x"], [("Cast", ["x"], "x_cast_bool" + S), ("Not", ["x_cast_bool" + S], "z")]),
    ("Less", ["x", "y", "w"], [("Less", ["x", "y", "w"], "z")]),
    ("NotEqual", ["x", "y"], [("Equal", ["x", "y"], "z_equal_bool" + S), ("Not", ["z_equal_bool" + S], "z")]),
    ("IsFinite", ["x"], [("IsInf", ["x"], "z_bool_IsInf" + S), ("IsNaN", ["x"], "z_bool_IsNaN" + S),
                         ("Or", ["z_bool_IsNaN" + S, "z_bool_IsInf" + S], "z_IsInf_or_IsNaN" + S),
                         ("Not", ["z_IsInf_or_IsNaN" + S], "z")]),
    ("Or", ["x", "x"], [("Cast", ["x"], "x_cast_bool" + S), ("Cast", ["x"], "x_cast_bool" + S + "_1"),
                        ("Or", ["x_cast_bool" + S, "x_cast_bool" + S + "_1"], "z")]),
])
def test_chains(opname, inputs, chain):
    nodes = convert.convert_logical(inputs, ["z", "unused"], {}, opname, [])
    assert [(n.op_type, list(n.input), n.output[0]) for n in nodes] == chain
    for n in nodes:
        attrs = {a.name: a.i for a in n.attribute}
        assert attrs == ({"to": 9} if n.op_type == "Cast" else {})


@pytest.mark.parametrize("opname,attrs", [("IsInf", {}), ("IsNegInf", {"detect_positive": 0}),
                                          ("IsPosInf", {"detect_negative": 0})])
def test_infinity_tests_are_one_isinf(opname, attrs):
    node, = convert.convert_logical(["x"], ["z"], {}, opname, [])
    assert node.op_type == "IsInf" and {a.name: a.i for a in node.attribute} == attrs


@pytest.mark.parametrize("opname", ["and", "Mod", ""])
def test_unknown_name_is_refused_after_a_draw(opname):
    with pytest.raises(NotImplementedError) as info:
        convert.convert_logical(["x", "y"], ["z"], {}, opname, [])
    assert str(info.value) == "" and convert.node_idx == 1
    assert convert.get_global_onnx_node_id() == "_NODE_GLOBAL_ID_2"


def test_two_nots_of_one_tensor_make_one_valid_graph():
    nodes = convert.convert_logical(["a"], ["y"], {}, "Not", []) + \
        convert.convert_logical(["a"], ["z"], {}, "Not", [])
    want = np.logical_not(A)
    out = run_nodes(nodes, {"a": A}, {"y": want, "z": want})
    assert (out["y"] == want).all() and (out["z"] == want).all()


# ---- masked fill

def test_masked_fill_nodes_and_value():
    inits, nodes = [], [None]
    attr = {"value": 0.5, "value_shape": [2, 3]}
    assert convert.convert_masked_fill(["x", "m"], ["y"], attr, "Masked_fill", inits, nodes) is None
    cast, where = nodes[1:]
    assert (cast.op_type, list(cast.input), list(cast.output)) == ("Cast", ["m"], ["m_bool_mask" + S])
    assert [(a.name, a.i) for a in cast.attribute] == [("to", 9)]
    value_name = "x_masked_fill_m_value" + S
    assert (where.op_type, list(where.input), list(where.output)) == \
        ("Where", ["m_bool_mask" + S, value_name, "x"], ["y"])
    value = initializer(inits, value_name)
    assert value.dtype == np.float32 and value.shape == (2, 3) and (value == 0.5).all()


def test_masked_fill_rounds_the_value_and_keeps_fills_apart():
    x = np.arange(6, dtype=np.float32).reshape(2, 3)
    m = np.array([[1, 0, 1], [0, 0, 1]], np.int64)
    inits, nodes = [], []
    convert.convert_masked_fill(["x", "m"], ["y"], {"value": 0.1, "value_shape": []}, "", inits, nodes)
    convert.convert_masked_fill(["x", "m"], ["z"], {"value": -7.0, "value_shape": [1]}, "", inits, nodes)
    assert initializer(inits, "x_masked_fill_m_value" + S).shape == ()
    assert initializer(inits, "x_masked_fill_m_value" + S) == np.float32(0.1)
    want_y, want_z = np.where(m != 0, np.float32(0.1), x), np.where(m != 0, np.float32(-7.0), x)
    out = run_nodes(nodes, {"x": x, "m": m}, {"y": want_y, "z": want_z}, inits)
    assert (out["y"] == want_y).all() and (out["z"] == want_z).all()


def test_masked_fill_missing_keys_touch_nothing():
    nodes = []
    with pytest.raises(KeyError, match="value_shape"):
        convert.convert_masked_fill(["x", "m"], ["y"], {"value": 1.0}, "", [], nodes)
    assert nodes == [] and convert.node_idx == 0


# ---- traced models

X = np.array([[0.5, -1.0, 2.0], [np.nan, np.inf, -np.inf]], np.float32)
Y = np.array([[0.5, 1.0, -2.0], [0.0, np.inf, 1.0]], np.float32)


@pytest.mark.parametrize("fn", [
    T.logical_and, T.logical_or, T.logical_xor, T.greater, T.greater_equal, T.less, T.less_equal,
    T.equal, T.not_equal,
    lambda x, y: T.logical_not(x), lambda x, y: T.isnan(x), lambda x, y: T.isinf(x),
    lambda x, y: T.isfinite(y), lambda x, y: T.isposinf(x), lambda x, y: T.isneginf(x),
    lambda x, y: T.logical_and(x, x),
], ids=["and", "or", "xor", "greater", "greater_equal", "less", "less_equal", "equal", "not_equal",
        "not", "isnan", "isinf", "isfinite", "isposinf", "isneginf", "and-self"])
def test_traced_logic_equals_the_engine(fn):
    export_and_compare(fn, X, Y)


def test_traced_masked_fill_equals_the_engine():
    mask = np.array([[True, False, True], [False, True, False]])
    export_and_compare(lambda x, m: T.masked_fill(x, m, -3.25), X, mask)
    export_and_compare(lambda x, m: (T.masked_fill(x, m, 1.5), T.masked_fill(x, m, 2.5)), X, mask)
