"""The dispatch of op records to converters: which converter turns a record into ONNX
nodes, what of the record it takes and how its nodes reach the graph's node list.

A row names its converter; the converter is read from the export module's namespace
when a record is converted, so a replacement installed there takes effect."""
from operator import itemgetter

import numpy as np
import onnx

from . import _export_module

_QUANTUM_OPS = ("HybridLayerWithQProg", "HybridLayer", "HybridLayerV2")
_LOGICAL_OPS = ("And", "Not", "Or", "Xor", "NotEqual", "Equal", "Greater", "GreaterOrEqual",
                "Less", "LessOrEqual", "IsPosInf", "IsNegInf", "IsNaN", "IsFinite", "IsInf")
_INLINE_OPS = {"MatMul": "MatMul", "Maximum": "Max", "Minimum": "Min", "Abs": "Abs",
               "Sign": "Sign", "Neg": "Neg", "Reciprocal": "Reciprocal", "Exp": "Exp",
               "Pow": "Pow", "Log": "Log", "Sqrt": "Sqrt",
               # Copies: the value passes through unchanged (ONNX has one device).
               "Clone": "Identity", "ToDevice": "Identity", "Detach": "Identity"}
_TRIGONOMETRIC_OPS = ("Sin", "Cos", "Tan", "Sinh", "Cosh", "Acos", "Asin", "Atan")
# Ops whose nodes hold float32 constants: a graph of any other element type fails the checker.
_FLOAT32_ONLY_OPS = ("Std", "Var", "Masked_fill")


def _unsupported(op, opname, detail=""):
    error = NotImplementedError("no ONNX conversion of op %r (op id %r)%s" % (opname, op.opid, detail))
    error.record = op
    return error


def _numpy_dtype(dtype_int):
    """The NumPy element type of a dtype code; float32 for a record that carries none."""
    onnx_type = _export_module().get_tensorproto_dtype(dtype_int)
    if onnx_type is None:
        return np.dtype(np.float32)
    return np.dtype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[onnx_type])


# ---- what a row hands its converter

# What a row can pass by position: the record's input ids and shapes, output ids and
# shapes, attributes, parameter buffer ids and op name as the record holds it; the
# record itself; the op name it was dispatched by; the export's node and initializer
# lists.
_FIELDS = ("ins", "in_shapes", "outs", "out_shapes", "attr", "paras", "record_opname",
           "record", "opname", "nodes", "inits")


class _Call:
    """How a row calls its converter: the fields it passes by position (two or more),
    whether it also passes the NumPy element type of the record's first input as
    ``dtype`` (for the constants the converter makes), and how the converter's result
    reaches the node list (None: the converter appends to the node list it is handed,
    and its result is dropped)."""

    __slots__ = ("take", "adds", "typed")

    def __init__(self, fields, adds=None, typed=False):
        self.take = itemgetter(*[_FIELDS.index(name) for name in fields])
        self.adds = adds
        self.typed = typed

    def __call__(self, convert, op, opname, nodes, inits):
        args = self.take((op.op_input_id_lists, op.op_input_shape_lists, op.op_output_id_lists,
                          op.op_output_shape_list, op.op_attribute, op.op_para_buffer_id_lists,
                          op.opname, op, opname, nodes, inits))
        if self.typed:
            result = convert(*args, dtype=_numpy_dtype(op.op_input_dtype_lists[0]))
        else:
            result = convert(*args)
        if self.adds is not None:
            self.adds(nodes, result)


def _first_two(nodes, built):
    nodes.append(built[0])
    nodes.append(built[1])


# Calls that several rows share.
_BUILT_HERE = _Call(("record", "opname", "inits"), list.extend)  # the export's own builders
_WRITES_INDEXED = _Call(("ins", "in_shapes", "outs", "out_shapes", "attr", "inits", "nodes"))
_READS_INDEXED = _Call(("ins", "in_shapes", "outs", "attr", "inits", "nodes"))
_FILLS = _Call(("ins", "outs", "attr", "inits", "nodes"))
_FILLS_NAMED = _Call(("ins", "outs", "attr", "opname", "inits", "nodes"))
_ONE_NAMED = _Call(("ins", "outs", "attr", "opname", "inits"), list.append)
_MANY_NAMED = _Call(("ins", "outs", "attr", "opname", "inits"), list.extend)
_ONE = _Call(("ins", "outs", "attr", "inits"), list.append)
_MANY = _Call(("ins", "outs", "attr", "inits"), list.extend)
_MANY_SHAPED = _Call(("ins", "in_shapes", "outs", "attr", "inits"), list.extend)
_LAYER = _Call(("ins", "outs", "attr", "paras"), list.append)
_LAYER_WITH_INITS = _Call(("ins", "outs", "attr", "paras", "inits"), list.append)


# ---- special rows: a record refused before its call, converters that take what no
# field holds

_PACKED_RECURRENT = _Call(("ins", "in_shapes", "outs", "attr", "paras", "inits"), list.extend,
                          typed=True)


def _packed_recurrent(convert, op, opname, nodes, inits):
    # A record of a packed pass carries its step sizes; one built by hand has none to pad by.
    if "batch_sizes" not in op.op_attribute:
        raise _unsupported(op, opname)
    _PACKED_RECURRENT(convert, op, opname, nodes, inits)


def _pixel_shuffle(convert, op, opname, nodes, inits):
    # One converter both ways: it is told which one.
    nodes.extend(convert(op.op_input_id_lists, op.op_input_shape_lists, op.op_output_id_lists,
                         op.op_attribute, inits, inverse=opname == "Pixel_Unshuffle"))


def _linear(convert, op, opname, nodes, inits):
    # The converter is told whether the input is a matrix.
    if_rank_2 = len(op.op_input_shape_lists[0]) == 2
    nodes.extend(convert(op.op_input_id_lists, op.op_output_id_lists, op.op_attribute,
                         op.op_para_buffer_id_lists, if_rank_2))


# ---- the table

def _rows(names, converter, call):
    return {name: (converter, call) for name in names}


# Exact op names: an exact row wins over every substring row.
_EXACT_ROWS = {
    "Cast": ("_cast_nodes", _BUILT_HERE),
    "Constant": ("_constant_nodes", _BUILT_HERE),
    **_rows(_QUANTUM_OPS, "_quantum_nodes", _BUILT_HERE),
    "LogSoftmax": ("_log_softmax_nodes", _BUILT_HERE),
    # indexing, sorting, selection and logic
    **_rows(("Only_adv_set_index", "Multi_or_single_adv_set_index"), "convert_adv_set_indexing",
            _WRITES_INDEXED),
    "Basic_set_index": ("convert_set_indexing", _WRITES_INDEXED),
    "Multi_adv_index": ("convert_adv_indexing", _WRITES_INDEXED),
    "Only_adv_idx": ("convert_only_adv_indexing", _READS_INDEXED),
    "Basic_Indexing": ("convert_basic_indexing", _READS_INDEXED),
    "sort": ("convert_sort", _FILLS),
    "argsort": ("convert_argsort", _FILLS),
    "Where": ("convert_where", _FILLS_NAMED),
    "Index_select": ("_index_select_nodes", _BUILT_HERE),
    "Masked_fill": ("convert_masked_fill", _FILLS_NAMED),
    "Flip": ("convert_flip", _ONE_NAMED),
    "CumSum": ("_cumsum_nodes", _BUILT_HERE),
    "Frobenius_Norm": ("convert_fnorm", _MANY_SHAPED),
    **_rows(("Triu", "Tril"), "convert_trilu",
            _Call(("ins", "outs", "attr", "record_opname", "inits", "nodes"))),
    "topK": ("convert_topk", _FILLS),
    "argtopK": ("convert_argtopk", _FILLS),
    **_rows(_LOGICAL_OPS, "convert_logical", _MANY_NAMED),
    "Sum": ("convert_sum", _MANY_SHAPED),
    # elementwise math and reductions
    **_rows(_INLINE_OPS, "_inline_nodes", _BUILT_HERE),
    "Clip": ("convert_clip", _Call(("ins", "outs", "attr", "inits"), list.append, typed=True)),
    **_rows(("Floor", "Ceil", "Round"), "convert_rounding", _ONE_NAMED),
    "Square": ("_square_nodes", _BUILT_HERE),
    "Swapaxis": ("convert_swapaxis", _MANY),
    "Var": ("convert_var", _MANY_SHAPED),
    "Std": ("convert_std", _MANY_SHAPED),
    "Mean": ("convert_mean", _MANY_SHAPED),
    **_rows(_TRIGONOMETRIC_OPS, "convert_trigonometric",
            _Call(("ins", "outs", "attr", "inits", "opname"), list.append)),
    "Max": ("convert_max", _MANY),
    "Min": ("convert_min", _MANY),
    # shapes, arithmetic, recurrent and convolution layers
    "Stack": ("convert_stack", _MANY),
    "Reshape": ("convert_reshape", _ONE),
    "Concat": ("convert_concat", _ONE),
    "Transpose": ("convert_tranpose", _ONE),
    "Tile": ("convert_tile", _MANY),
    "Squeeze": ("convert_squeeze", _ONE),
    "Unsqueeze": ("convert_unsqueeze", _ONE),
    "Broadcast": ("_broadcast_nodes", _BUILT_HERE),
    **_rows(("Div", "Mul", "Add", "Sub"), "convert_add_sub_mul_div",
            _Call(("ins", "outs", "opname"), list.append)),
    **_rows(("RNN", "LSTM", "GRU"), "convert_RNNS",
            _Call(("ins", "outs", "attr", "paras", "opname", "inits"), list.extend, typed=True)),
    "Dynamic_RNN": ("convert_dynamic_rnn", _packed_recurrent),
    "Pack_padded_sequence": ("convert_pack_padded", _MANY_SHAPED),
    "Pad_packed_sequence": ("convert_pad_packed",
                            _Call(("ins", "in_shapes", "outs", "out_shapes", "attr", "inits"),
                                  list.extend, typed=True)),
    **_rows(("Subpixel", "Pixel_Unshuffle"), "convert_pixel_shuffle", _pixel_shuffle),
    "ConvT2D": ("convert_ConvT2D", _LAYER),
    "Conv2D": ("convert_Conv2D", _LAYER),
    "Conv1D": ("convert_Conv1D", _LAYER),
    # activations and the other layers
    "ReLu": ("convert_ReLu", _LAYER),
    "LeakyReLu": ("convert_LeakyRelu", _LAYER),
    "Sigmoid": ("convert_Sigmoid", _LAYER),
    "Softmax": ("convert_Softmax", _LAYER),
    "Softplus": ("convert_Softplus", _LAYER),
    "Softsign": ("convert_Softsign", _LAYER),
    "HardSigmoid": ("convert_HardSigmoid", _LAYER),
    "ELU": ("convert_ELU", _LAYER),
    "Tanh": ("convert_Tanh", _LAYER),
    "Dropout": ("convert_Dropout", _LAYER_WITH_INITS),
    # Only the converter's first two nodes, its cast and gather.
    "Embedding": ("convert_Embedding", _Call(("ins", "outs", "attr", "paras"), _first_two)),
    "NonZero": ("_nonzero_nodes", _BUILT_HERE),
}

# Layers whose op names carry a variant (dimension, options): the first row whose
# text occurs in the op name decides.
_SUBSTRING_ROWS = (
    ("BatchNorm2d", "convert_BN", _LAYER),
    ("BatchNorm1d", "convert_BN", _LAYER),
    ("Linear", "convert_Linear", _linear),
    ("flatten", "convert_flatten", _LAYER),
    ("LayerNorm", "convert_Layernorm",
     _Call(("ins", "outs", "attr", "paras", "inits"), list.extend, typed=True)),
    ("AvgPool", "convert_Avgpooling", _LAYER_WITH_INITS),
    ("MaxPool", "convert_MaxPooling", _LAYER_WITH_INITS),
)


def _row(opname):
    """(converter name, call) of the row that converts records named ``opname``, or None."""
    row = _EXACT_ROWS.get(opname)
    if row is None:
        row = next(((converter, call) for text, converter, call in _SUBSTRING_ROWS if text in opname),
                   None)
    return row


def _emit_record(op, opname, Node_list, param_name_init_list):
    """Append the nodes of one record, converted by the row of its op name."""
    row = _row(opname)
    if row is None:
        raise _unsupported(op, opname)
    if opname in _FLOAT32_ONLY_OPS:
        dtype = _numpy_dtype(op.op_input_dtype_lists[0])
        if dtype != np.float32:
            raise _unsupported(op, opname, " of %s values: it converts float32 only" % dtype.name)
    converter, call = row
    call(vars(_export_module())[converter], op, opname, Node_list, param_name_init_list)
