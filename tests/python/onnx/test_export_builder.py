"""The graph builder: every dispatch row, the built-in nodes, names and execution order."""
from collections import OrderedDict

import numpy as np
import onnx
import pytest
from onnx import TensorProto, helper, numpy_helper

from zazezad.dtype import kfloat32, kfloat64, kint64
from zazezad.onnx import export
from zazezad.onnx.export import OPNodesInfo

from onnx_harness import check, run


pytestmark = pytest.mark.usefixtures("fresh_registry")


def rec(opname, ins=("a",), outs=("y",), attr=None, opid=None, in_shapes=None, out_shapes=None,
        in_dtypes=None, out_dtypes=None):
    ins, outs = list(ins), list(outs)
    return OPNodesInfo(opname if opid is None else opid, opname, ins,
                       in_shapes or [[2, 3]] * len(ins), outs, out_shapes or [[2, 3]] * len(outs),
                       {} if attr is None else attr, ["w0"], [[1]],
                       in_dtypes or [kfloat32] * len(ins), out_dtypes or [kfloat32] * len(outs))


def emit(op):
    nodes, inits = [], []
    export._emit_record(op, op.opname, nodes, inits)
    return nodes, inits


def build(*records, inits=None):
    return export.export(OrderedDict((r.opid, r) for r in records), [] if inits is None else inits)


# ---- rows handing the record to a converter

F = ("ins", "in_shapes", "outs", "out_shapes", "attr", "paras", "opname", "inits", "nodes")
SEVEN = ("ins", "in_shapes", "outs", "out_shapes", "attr", "inits", "nodes")
SIX = ("ins", "in_shapes", "outs", "attr", "inits", "nodes")
FOUR_LISTS = ("ins", "outs", "attr", "paras")
ROWS = [  # op names, converter, arguments, way ("d" appends, "b" one node, "c" a list)
    (["Only_adv_set_index", "Multi_or_single_adv_set_index"], "convert_adv_set_indexing", SEVEN, "d"),
    (["Basic_set_index"], "convert_set_indexing", SEVEN, "d"),
    (["Multi_adv_index"], "convert_adv_indexing", SEVEN, "d"),
    (["Only_adv_idx"], "convert_only_adv_indexing", SIX, "d"),
    (["Basic_Indexing"], "convert_basic_indexing", SIX, "d"),
    (["sort"], "convert_sort", ("ins", "outs", "attr", "inits", "nodes"), "d"),
    (["argsort"], "convert_argsort", ("ins", "outs", "attr", "inits", "nodes"), "d"),
    (["Where"], "convert_where", ("ins", "outs", "attr", "opname", "inits", "nodes"), "d"),
    (["Masked_fill"], "convert_masked_fill", ("ins", "outs", "attr", "opname", "inits", "nodes"), "d"),
    (["Flip"], "convert_flip", ("ins", "outs", "attr", "opname", "inits"), "b"),
    (["Frobenius_Norm"], "convert_fnorm", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Triu", "Tril"], "convert_trilu", ("ins", "outs", "attr", "opname", "inits", "nodes"), "d"),
    (["topK"], "convert_topk", ("ins", "outs", "attr", "inits", "nodes"), "d"),
    (["argtopK"], "convert_argtopk", ("ins", "outs", "attr", "inits", "nodes"), "d"),
    (["And", "Not", "Or", "Xor", "NotEqual", "Equal", "Greater", "GreaterOrEqual", "Less",
      "LessOrEqual", "IsPosInf", "IsNegInf", "IsNaN", "IsFinite", "IsInf"],
     "convert_logical", ("ins", "outs", "attr", "opname", "inits"), "c"),
    (["Sum"], "convert_sum", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Clip"], "convert_clip", ("ins", "outs", "attr", "inits"), "b"),
    (["Floor", "Ceil", "Round"], "convert_rounding", ("ins", "outs", "attr", "opname", "inits"), "b"),
    (["Swapaxis"], "convert_swapaxis", ("ins", "outs", "attr", "inits"), "c"),
    (["Var"], "convert_var", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Std"], "convert_std", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Mean"], "convert_mean", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Sin", "Cos", "Tan", "Sinh", "Cosh", "Acos", "Asin", "Atan"], "convert_trigonometric",
     ("ins", "outs", "attr", "inits", "opname"), "b"),
    (["Max"], "convert_max", ("ins", "outs", "attr", "inits"), "c"),
    (["Min"], "convert_min", ("ins", "outs", "attr", "inits"), "c"),
    (["Stack"], "convert_stack", ("ins", "outs", "attr", "inits"), "c"),
    (["Reshape"], "convert_reshape", ("ins", "outs", "attr", "inits"), "b"),
    (["Concat"], "convert_concat", ("ins", "outs", "attr", "inits"), "b"),
    (["Transpose"], "convert_tranpose", ("ins", "outs", "attr", "inits"), "b"),
    (["Tile"], "convert_tile", ("ins", "outs", "attr", "inits"), "c"),
    (["Squeeze"], "convert_squeeze", ("ins", "outs", "attr", "inits"), "b"),
    (["Unsqueeze"], "convert_unsqueeze", ("ins", "outs", "attr", "inits"), "b"),
    (["Div", "Mul", "Add", "Sub"], "convert_add_sub_mul_div", ("ins", "outs", "opname"), "b"),
    (["RNN", "LSTM", "GRU"], "convert_RNNS", ("ins", "outs", "attr", "paras", "opname", "inits"), "c"),
    (["Subpixel", "Pixel_Unshuffle"], "convert_pixel_shuffle", ("ins", "in_shapes", "outs", "attr", "inits"),
     "c"),
    (["Pack_padded_sequence"], "convert_pack_padded", ("ins", "in_shapes", "outs", "attr", "inits"), "c"),
    (["Pad_packed_sequence"], "convert_pad_packed",
     ("ins", "in_shapes", "outs", "out_shapes", "attr", "inits"), "c"),
    (["ConvT2D"], "convert_ConvT2D", FOUR_LISTS, "b"),
    (["Conv2D"], "convert_Conv2D", FOUR_LISTS, "b"),
    (["Conv1D"], "convert_Conv1D", FOUR_LISTS, "b"),
    (["BatchNorm2d", "BatchNorm1d", "MyBatchNorm2dLinear"], "convert_BN", FOUR_LISTS, "b"),
    (["Linear", "QLinearLayerNorm"], "convert_Linear", FOUR_LISTS + ("rank2",), "c"),
    (["flatten", "my_flatten"], "convert_flatten", FOUR_LISTS, "b"),
    (["ReLu"], "convert_ReLu", FOUR_LISTS, "b"),
    (["LeakyReLu"], "convert_LeakyRelu", FOUR_LISTS, "b"),
    (["Sigmoid"], "convert_Sigmoid", FOUR_LISTS, "b"),
    (["Softmax"], "convert_Softmax", FOUR_LISTS, "b"),
    (["Softplus"], "convert_Softplus", FOUR_LISTS, "b"),
    (["Softsign"], "convert_Softsign", FOUR_LISTS, "b"),
    (["HardSigmoid"], "convert_HardSigmoid", FOUR_LISTS, "b"),
    (["ELU"], "convert_ELU", FOUR_LISTS, "b"),
    (["Tanh"], "convert_Tanh", FOUR_LISTS, "b"),
    (["Dropout"], "convert_Dropout", FOUR_LISTS + ("inits",), "b"),
    (["LayerNorm", "LayerNorm2d"], "convert_Layernorm", FOUR_LISTS + ("inits",), "c"),
    (["AvgPool2D", "AvgPool1D"], "convert_Avgpooling", FOUR_LISTS + ("inits",), "b"),
    (["MaxPool2D"], "convert_MaxPooling", FOUR_LISTS + ("inits",), "b"),
]
CASES = [(opname, converter, args, way) for names, converter, args, way in ROWS for opname in names]
# Keyword arguments of the rows that pass some: the element type of the record's first input.
F32 = np.dtype(np.float32)
KEYWORDS = {"RNN": {"dtype": F32}, "LSTM": {"dtype": F32}, "GRU": {"dtype": F32},
            "Subpixel": {"inverse": False}, "Pixel_Unshuffle": {"inverse": True},
            "Pad_packed_sequence": {"dtype": F32}, "Clip": {"dtype": F32}, "LayerNorm": {"dtype": F32},
            "LayerNorm2d": {"dtype": F32}}


@pytest.mark.parametrize("opname,converter,args,way", CASES, ids=[c[0] for c in CASES])
def test_row_calls_its_converter_with_the_record_fields(monkeypatch, opname, converter, args, way):
    seen = []

    def spy(*given, **keywords):
        seen.append(given)
        assert keywords == KEYWORDS.get(opname, {})
        if way == "d":
            given[-1].append("appended")
            return "ignored"
        return "node" if way == "b" else ["n1", "n2"]

    monkeypatch.setattr(export, converter, spy, raising=False)
    op = rec(opname, ins=("a", "w"))
    nodes, inits = [], ["init"]
    export._emit_record(op, opname, nodes, inits)
    fields = {"ins": op.op_input_id_lists, "in_shapes": op.op_input_shape_lists,
              "outs": op.op_output_id_lists, "out_shapes": op.op_output_shape_list,
              "attr": op.op_attribute, "paras": op.op_para_buffer_id_lists, "opname": opname,
              "inits": inits, "nodes": nodes, "rank2": True}
    (given,) = seen
    assert len(given) == len(args)
    for name, value in zip(args, given):
        assert value is fields[name] or (name == "opname" and value == opname), name
    assert nodes == {"b": ["node"], "c": ["n1", "n2"], "d": ["appended"]}[way]


@pytest.mark.parametrize("in_shape,rank2", [([2, 3], True), ([2, 3, 4], False), ([3], False)])
def test_linear_row_passes_the_rank_flag(monkeypatch, in_shape, rank2):
    seen = []
    monkeypatch.setattr(export, "convert_Linear", lambda *a: seen.append(a[4]) or [], raising=False)
    emit(rec("Linear", in_shapes=[in_shape]))
    assert seen == [rank2]


def test_embedding_row_appends_exactly_two_nodes(monkeypatch):
    monkeypatch.setattr(export, "convert_Embedding", lambda *a: ["cast", "gather", "extra"],
                        raising=False)
    assert emit(rec("Embedding"))[0] == ["cast", "gather"]


@pytest.mark.parametrize("opname", ["Flatten", "ReLU", "relu", "Elu", "cumsum", "Sort", "max", "Dynamic_RNN"])
def test_unknown_op_names_say_which_op(opname):
    with pytest.raises(NotImplementedError) as info:
        emit(rec(opname, opid="op7"))
    assert str(info.value) == "no ONNX conversion of op %r (op id 'op7')" % opname


# Every op name the dispatch knows, with names that hold the text of several
# substring rows: exact names win over substring rows, and among substring rows the
# earlier one wins (BatchNorm, Linear, flatten, LayerNorm, AvgPool, MaxPool).
CHOSEN_CONVERTER = {
    "_cast_nodes": ["Cast"], "_constant_nodes": ["Constant"],
    "_quantum_nodes": ["HybridLayer", "HybridLayerV2", "HybridLayerWithQProg"],
    "_log_softmax_nodes": ["LogSoftmax"],
    "convert_adv_set_indexing": ["Multi_or_single_adv_set_index", "Only_adv_set_index"],
    "convert_set_indexing": ["Basic_set_index"], "convert_adv_indexing": ["Multi_adv_index"],
    "convert_only_adv_indexing": ["Only_adv_idx"], "convert_basic_indexing": ["Basic_Indexing"],
    "convert_sort": ["sort"], "convert_argsort": ["argsort"], "convert_where": ["Where"],
    "_index_select_nodes": ["Index_select"], "convert_masked_fill": ["Masked_fill"],
    "convert_flip": ["Flip"], "_cumsum_nodes": ["CumSum"], "convert_fnorm": ["Frobenius_Norm"],
    "convert_trilu": ["Tril", "Triu"], "convert_topk": ["topK"], "convert_argtopk": ["argtopK"],
    "convert_logical": ["And", "Equal", "Greater", "GreaterOrEqual", "IsFinite", "IsInf", "IsNaN",
                        "IsNegInf", "IsPosInf", "Less", "LessOrEqual", "Not", "NotEqual", "Or", "Xor"],
    "convert_sum": ["Sum"],
    "_inline_nodes": ["Abs", "Clone", "Detach", "Exp", "Log", "MatMul", "Maximum", "Minimum", "Neg",
                      "Pow", "Reciprocal", "Sign", "Sqrt", "ToDevice"],
    "convert_clip": ["Clip"], "convert_rounding": ["Ceil", "Floor", "Round"],
    "_square_nodes": ["Square"], "convert_swapaxis": ["Swapaxis"], "convert_var": ["Var"],
    "convert_std": ["Std"], "convert_mean": ["Mean"],
    "convert_trigonometric": ["Acos", "Asin", "Atan", "Cos", "Cosh", "Sin", "Sinh", "Tan"],
    "convert_max": ["Max"], "convert_min": ["Min"], "convert_stack": ["Stack"],
    "convert_reshape": ["Reshape"], "convert_concat": ["Concat"], "convert_tranpose": ["Transpose"],
    "convert_tile": ["Tile"], "convert_squeeze": ["Squeeze"], "convert_unsqueeze": ["Unsqueeze"],
    "_broadcast_nodes": ["Broadcast"], "convert_add_sub_mul_div": ["Add", "Div", "Mul", "Sub"],
    "convert_RNNS": ["GRU", "LSTM", "RNN"], "convert_dynamic_rnn": ["Dynamic_RNN"],
    "convert_pack_padded": ["Pack_padded_sequence"], "convert_pad_packed": ["Pad_packed_sequence"],
    "convert_pixel_shuffle": ["Pixel_Unshuffle", "Subpixel"], "convert_ConvT2D": ["ConvT2D"],
    "convert_Conv2D": ["Conv2D"], "convert_Conv1D": ["Conv1D"],
    "convert_BN": ["BatchNorm1d", "BatchNorm2d", "BatchNorm1dLinear", "BatchNorm2dBatchNorm1d",
                   "Conv2DBatchNorm2d"],
    "convert_Linear": ["Linear", "LinearLayerNorm", "LayerNormLinear", "flattenLinear",
                       "Linear_flatten", "QLinear", "ReLuLinear", "LogSoftmaxLinear",
                       "Dynamic_RNNLinear"],
    "convert_flatten": ["flatten", "LayerNorm2dflatten"],
    "convert_ReLu": ["ReLu"], "convert_LeakyRelu": ["LeakyReLu"], "convert_Sigmoid": ["Sigmoid"],
    "convert_Softmax": ["Softmax"], "convert_Softplus": ["Softplus"], "convert_Softsign": ["Softsign"],
    "convert_HardSigmoid": ["HardSigmoid"], "convert_ELU": ["ELU"], "convert_Tanh": ["Tanh"],
    "convert_Dropout": ["Dropout"], "convert_Embedding": ["Embedding"],
    "convert_Layernorm": ["LayerNorm", "LayerNorm1d"],
    "convert_Avgpooling": ["AvgPool", "AvgPool1D", "MaxPoolAvgPool", "AvgPoolMaxPool"],
    "convert_MaxPooling": ["MaxPool", "MaxPool2D", "xMaxPool2D", "SoftmaxMaxPool"],
    "_nonzero_nodes": ["NonZero"],
    None: ["BatchNorm3d", "Flatten", "linear", "ReLU", ""],
}
CHOICES = [(opname, converter) for converter, names in CHOSEN_CONVERTER.items() for opname in names]


@pytest.mark.parametrize("opname,converter", CHOICES, ids=[c[0] or "empty" for c in CHOICES])
def test_op_name_reaches_its_row(opname, converter):
    row = export._row(opname)
    assert (row and row[0]) == converter
    if converter is not None:
        assert callable(getattr(export, converter))


# ---- rows building their nodes inline

def attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


@pytest.mark.parametrize("opname,op_type", [
    ("MatMul", "MatMul"), ("Maximum", "Max"), ("Minimum", "Min"), ("Abs", "Abs"), ("Sign", "Sign"),
    ("Neg", "Neg"), ("Reciprocal", "Reciprocal"), ("Exp", "Exp"), ("Pow", "Pow"), ("Log", "Log"),
    ("Sqrt", "Sqrt"),
])
def test_inline_rows(opname, op_type):
    (node,), inits = emit(rec(opname, ins=("a", "b"), outs=("c",)))
    assert (node.op_type, list(node.input), list(node.output), node.name) == (op_type, ["a", "b"], ["c"], "")
    assert not node.attribute and not inits


def test_square_multiplies_the_first_input_by_itself():
    (node,), _ = emit(rec("Square", ins=("a", "b")))
    assert node.op_type == "Mul" and list(node.input) == ["a", "a"]


def test_cast_node_is_named_by_the_op_id():
    (node,), _ = emit(rec("Cast", opid=7, attr={"dtype": kfloat64}))
    assert node.name == "7" and attrs(node) == {"to": TensorProto.DOUBLE}


def test_cast_to_no_type_fails():
    with pytest.raises(TypeError):
        emit(rec("Cast", attr={"dtype": None}))


@pytest.mark.parametrize("out_dtypes,data_type,values", [
    (None, TensorProto.FLOAT, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ([kfloat32], TensorProto.FLOAT, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ([kint64], TensorProto.INT64, [1, 2, 3, 4, 5, 6]),
    ([kfloat64], TensorProto.DOUBLE, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
])
def test_constant_takes_the_recorded_dtype(out_dtypes, data_type, values):
    op = rec("Constant", ins=(), opid="k1",
             attr=[{"shape": [2, 3], "value": np.arange(1, 7).reshape(2, 3)}])
    op.op_output_dtype_lists = out_dtypes or []
    (node,), _ = emit(op)
    tensor = attrs(node)["value"]
    assert node.name == "" and list(node.input) == [] and tensor.name == "k1"
    assert tensor.data_type == data_type and list(tensor.dims) == [2, 3]
    assert numpy_helper.to_array(tensor).flatten().tolist() == values


def test_log_softmax_keeps_its_axis():
    (node,), _ = emit(rec("LogSoftmax", attr={"axis": -1}))
    assert node.op_type == "LogSoftmax" and attrs(node) == {"axis": -1}


def test_cumsum_axis_initializer_is_shared_by_name():
    (node,), inits = emit(rec("CumSum", ins=("a", "ignored"), opid="7", attr={"axis": -1}))
    assert list(node.input) == ["a", "7_axis"] and not node.attribute
    (axis,) = inits
    assert axis.name == "7_axis" and list(axis.dims) == [1] and list(axis.int64_data) == [-1]
    nodes, more = [], []
    export._emit_record(rec("CumSum", opid="7", attr={"axis": 0}), "CumSum", nodes, more)
    assert more == [] and list(nodes[0].input) == ["a", "7_axis"]


def test_broadcast_expands_to_the_recorded_shape():
    op = rec("Broadcast", ins=("x",), opid="b7", out_shapes=[[2, 3]])
    (node,), (shape,) = emit(op)
    assert node.op_type == "Expand" and list(node.input) == ["x", "b7_shape"]
    assert op.op_input_id_lists == ["x"] and list(shape.dims) == [2] and list(shape.int64_data) == [2, 3]


def test_nonzero_transposes_the_index_matrix():
    nonzero, transpose = emit(rec("NonZero", ins=("a",), outs=("b",)))[0]
    assert (nonzero.op_type, list(nonzero.input), list(nonzero.output)) == ("NonZero", ["a"], ["b_not_t"])
    assert (transpose.op_type, list(transpose.input), list(transpose.output)) == ("Transpose", ["b_not_t"], ["b"])
    assert not transpose.attribute


# ---- quantum layers

def quantum(opname, machine, **extra):
    attr = {"machine_type": machine, "qubits_num": 4, "input_shape": [2, 3], "output_shape": [2, 4]}
    attr.update(extra)
    return rec(opname, ins=("x", "w"), in_shapes=[[2, 3], [6]], out_shapes=[[2, 4]], attr=attr)


PROGRAMS = {"Qprog_corvalir": "QINIT 4\nRX q[0],(0.5)\n", "Qprog_dummpy_input": "QINIT 4\nH q[1]\n",
            "Qprog_dummpy_param": "QINIT 4\nRY q[2],(1.25)\n"}


def quantum_model(op):
    weight = numpy_helper.from_array(np.zeros(6, np.float32), name="w")
    return check(build(op, inits=[weight]))


def test_hybrid_layer_v2_node():
    text = "Defined by user's VQC"
    op = quantum("HybridLayerV2", text)
    op.op_attribute["qubits_num"] = text
    model = quantum_model(op)
    (node,) = model.graph.node
    assert node.domain == "ai.onnx.contrib" and node.name == ""
    assert attrs(node) == {"machine_type": text.encode(), "qubits_num": text.encode(),
                           "input_shape": [2, 3], "output_shape": [2, 4]}
    assert [i.name for i in model.graph.input] == ["x"]
    assert {(o.domain, o.version) for o in model.opset_import} == {("", 17), ("ai.onnx.contrib", 1)}


def test_hybrid_layer_node_on_gpu():
    (node,) = quantum_model(quantum("HybridLayer", "GPU")).graph.node
    assert attrs(node) == {"machine_type": b"GPU", "qubits_num": 4, "input_shape": [2, 3],
                           "output_shape": [2, 4]}


def test_hybrid_layer_with_program_node():
    (node,) = quantum_model(quantum("HybridLayerWithQProg", "cpu", **PROGRAMS)).graph.node
    a = attrs(node)
    assert len(a) == 8 and a["param_shape"] == [6] and a["machine_type"] == b"cpu"
    assert a["ir_corvalir"].decode() == PROGRAMS["Qprog_corvalir"]
    assert a["ir_dummpy_input"].decode() == PROGRAMS["Qprog_dummpy_input"]
    assert a["ir_dummpy_param"].decode() == PROGRAMS["Qprog_dummpy_param"]


@pytest.mark.parametrize("opname", ["HybridLayer", "HybridLayerWithQProg"])
def test_cloud_token_reaches_no_model(opname):
    token = "SECRET-TOKEN-93f1c2"
    model = quantum_model(quantum(opname, token, **PROGRAMS))
    assert "machine_type" not in attrs(model.graph.node[0])
    assert token.encode() not in model.SerializeToString()


def test_program_record_without_its_program_fails():
    with pytest.raises(KeyError):
        emit(quantum("HybridLayerWithQProg", "cpu"))


# ---- assembly

def test_graph_frame_inputs_outputs_and_initializers():
    weight = numpy_helper.from_array(np.ones((3, 3), np.float32), name="w")
    model = check(build(rec("CumSum", ins=("t",), outs=("y",), opid="c", attr={"axis": 0}),
                        rec("MatMul", ins=("x", "w"), outs=("t",), in_shapes=[[2, 3], [3, 3]]),
                        inits=[weight]))
    assert model.graph.name == "model"
    assert [t.name for t in model.graph.initializer] == ["w", "c_axis"]
    assert [i.name for i in model.graph.input] == ["x"] and [o.name for o in model.graph.output] == ["y"]
    assert [n.op_type for n in model.graph.node] == ["MatMul", "CumSum"]
    assert [o.domain for o in model.opset_import] == [""]
    x = np.arange(6, dtype=np.float32).reshape(2, 3)
    assert run(model, {"x": x})["y"].tolist() == np.cumsum(x @ np.ones((3, 3), np.float32), 0).tolist()


def test_two_output_record_consumed_on_its_second_output_is_ordered():
    split = rec("Maximum", ins=("x", "x"), outs=("p", "q"), opid="split")
    records = [rec("Neg", ins=("p",), outs=("y1",)), split, rec("Abs", ins=("q",), outs=("y2",))]
    nodes = [emit(r)[0][0] for r in records]
    ids = [r.opid for r in records]
    producer = {name: opid for node, opid in zip(nodes, ids) for name in node.output}
    order = export._execution_order(nodes, ids, {"x"}, producer)
    assert [n.op_type for n in order] == ["Max", "Neg", "Abs"]


@pytest.mark.parametrize("records,inits,message", [
    ([rec("Abs", ins=("x",), outs=("y",), opid="A"), rec("Neg", ins=("x",), outs=("y",), opid="B")],
     [], r"'y'.*'A'.*'B'"),
    ([rec("Abs", ins=("x",), outs=("w",), opid="A"), rec("Neg", ins=("w",), outs=("y",), opid="B")],
     ["w"], r"'w'.*'A'"),
    ([rec("Abs", ins=("x",), outs=("y",), opid="A")], ["w", "w"], r"'w'"),
])
def test_clashing_names_are_refused(records, inits, message):
    tensors = [numpy_helper.from_array(np.ones(1, np.float32), name=n) for n in inits]
    with pytest.raises(ValueError, match=message):
        build(*records, inits=tensors)


def test_input_nothing_provides_is_refused(monkeypatch):
    monkeypatch.setattr(export, "convert_clip",
                        lambda i, o, a, l, **_: helper.make_node("Clip", [i[0], "lo"], o), raising=False)
    with pytest.raises(ValueError, match=r"'lo'.*'C'"):
        build(rec("Clip", ins=("x",), outs=("y",), opid="C"))


def test_cycle_is_refused(monkeypatch):
    monkeypatch.setattr(export, "convert_clip", lambda i, o, a, l, **_: helper.make_node("Abs", ["z"], ["u"]),
                        raising=False)
    monkeypatch.setattr(export, "convert_rounding",
                        lambda i, o, a, n, l: helper.make_node("Neg", ["u"], ["z"]), raising=False)
    with pytest.raises(ValueError, match="cycle"):
        build(rec("Clip", ins=("x",), outs=("y",), opid="C"),
              rec("Round", ins=("y",), outs=("v",), opid="R"))


def test_unknown_element_type_is_a_value_error():
    with pytest.raises(ValueError, match="'x'"):
        build(rec("Abs", ins=("x",), outs=("y",), in_dtypes=[None]))
    model = export.export(OrderedDict(A=rec("Abs", ins=("x",), outs=("y",), in_dtypes=[None],
                                            out_dtypes=[kfloat64])), [], value_dtypes={"x": kfloat64})
    assert model.graph.input[0].type.tensor_type.elem_type == TensorProto.DOUBLE
    x = np.array([[-1.5, 2.0, -0.25], [0.0, -3.0, 1.0]])
    assert run(check(model), {"x": x})["y"].tolist() == np.abs(x).tolist()


def test_builder_takes_two_positional_arguments():
    with pytest.raises(TypeError):
        export.export(OrderedDict(), [], None)
    model = build(rec("Abs", ins=("x",), outs=("y",)))
    assert isinstance(model, onnx.ModelProto)
    x = np.array([[-1.0, 2.0, -0.5], [3.0, -4.0, 0.0]], np.float32)
    assert run(check(model), {"x": x})["y"].tolist() == np.abs(x).tolist()
