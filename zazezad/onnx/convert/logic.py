"""Converters of the logical operations, comparisons, number-class tests and the
masked fill."""
import numpy as np
import onnx
from onnx import TensorProto

from . import create_helper_tensor_node, get_global_onnx_node_id

_BOOL = int(TensorProto.BOOL)
_COMPARISONS = ("Less", "LessOrEqual", "Greater", "GreaterOrEqual", "Equal")
_BINARY_LOGIC = ("Xor", "And", "Or")


def _cast_to_bool(name, output):
    return onnx.helper.make_node("Cast", [name], [output], to=_BOOL)


def convert_logical(input_names, output_names, attr, opname, init_list):
    """The nodes of one logical operation, comparison or number-class test."""
    S = get_global_onnx_node_id()
    nodes = []
    make = onnx.helper.make_node
    if opname in _BINARY_LOGIC:
        a, b = input_names[0], input_names[1]
        cast_a = a + "_cast_bool" + S
        # One tensor used twice needs two distinct cast outputs.
        cast_b = b + "_cast_bool" + S if b != a else cast_a + "_1"
        nodes.append(_cast_to_bool(a, cast_a))
        nodes.append(_cast_to_bool(b, cast_b))
        nodes.append(make(opname, [cast_a, cast_b], [output_names[0]]))
    elif opname == "Not":
        cast = input_names[0] + "_cast_bool" + S
        nodes.append(_cast_to_bool(input_names[0], cast))
        nodes.append(make("Not", [cast], [output_names[0]]))
    elif opname in _COMPARISONS:
        nodes.append(make(opname, input_names, [output_names[0]]))
    elif opname == "NotEqual":
        equal = output_names[0] + "_equal_bool" + S
        nodes.append(make("Equal", input_names, [equal]))
        nodes.append(make("Not", [equal], [output_names[0]]))
    elif opname == "IsInf":
        nodes.append(make("IsInf", input_names, [output_names[0]]))
    elif opname == "IsNegInf":
        nodes.append(make("IsInf", input_names, [output_names[0]], detect_positive=0))
    elif opname == "IsPosInf":
        nodes.append(make("IsInf", input_names, [output_names[0]], detect_negative=0))
    elif opname == "IsFinite":
        out = output_names[0]
        nodes.append(make("IsInf", input_names, [out + "_bool_IsInf" + S]))
        nodes.append(make("IsNaN", input_names, [out + "_bool_IsNaN" + S]))
        nodes.append(make("Or", [out + "_bool_IsNaN" + S, out + "_bool_IsInf" + S],
                          [out + "_IsInf_or_IsNaN" + S]))
        nodes.append(make("Not", [out + "_IsInf_or_IsNaN" + S], [out]))
    elif opname == "IsNaN":
        nodes.append(make("IsNaN", input_names, [output_names[0]]))
    else:
        raise NotImplementedError()
    return nodes


def convert_masked_fill(input_names, output_names, attr, opname, init_list, pack_nodes):
    """Cast of the mask to bool, then Where(mask, value, data); the value is float32."""
    data, mask = input_names[0], input_names[1]
    value = attr["value"]
    value_shape = attr["value_shape"]
    node_id = get_global_onnx_node_id()
    bool_mask = mask + "_bool_mask" + node_id
    pack_nodes.append(onnx.helper.make_node("Cast", [mask], [bool_mask], to=_BOOL))
    fill = np.empty(value_shape)
    fill.fill(value)
    fill = np.array(fill, dtype=np.float32)
    # The suffix keeps two fills of one tensor and mask with other values apart.
    value_name = data + "_masked_fill_" + mask + "_value" + node_id
    create_helper_tensor_node(fill, value_name, init_list)
    pack_nodes.append(onnx.helper.make_node("Where", [bool_mask, value_name, data], output_names))
