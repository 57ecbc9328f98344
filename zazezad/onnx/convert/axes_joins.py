"""Unsqueeze, transpose, concat and stack converters."""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id


def _unsqueeze_axis(axis, init_list):
    """The shared INT64 axes input of every Unsqueeze on ``axis`` in one export."""
    name = "Unsqueeze_axis_" + str(axis)
    create_helper_tensor_node(np.array([axis], dtype=np.int64), name, init_list)
    return name


def convert_unsqueeze(input_names, output_names, attr, init_list):
    merge_input = list(input_names)
    merge_input.append(_unsqueeze_axis(attr["axis"], init_list))
    return onnx.helper.make_node("Unsqueeze", inputs=merge_input, outputs=list(output_names))


def convert_tranpose(input_names, output_names, attr, init_list):
    return onnx.helper.make_node("Transpose", inputs=list(input_names), outputs=list(output_names),
                                 perm=attr["dim"])


def convert_concat(input_names, output_names, attr, init_list):
    return onnx.helper.make_node("Concat", inputs=list(input_names), outputs=list(output_names),
                                 axis=attr["axis"])


def convert_stack(input_names, output_names, attr, init_list):
    """An Unsqueeze of every input on the stacking axis, then one Concat along it."""
    nodes = []
    suffix = get_global_onnx_node_id()
    axis = attr["axis"]
    axis_name = _unsqueeze_axis(axis, init_list)
    joined = []
    for k, name in enumerate(input_names):
        unsqueezed = name + "_unsqueeze_" + str(k) + suffix
        nodes.append(onnx.helper.make_node("Unsqueeze", inputs=[name, axis_name], outputs=[unsqueezed]))
        joined.append(unsqueezed)
    nodes.append(onnx.helper.make_node("Concat", inputs=joined, outputs=list(output_names), axis=axis))
    return nodes
