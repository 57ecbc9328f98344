"""Converters of sort, argsort and arg-top-k: one TopK node each."""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id


def _read(attr):
    return attr["k"], attr["largest"], attr["axis"]


def _append_topk(input_names, output_names, k_name, discarded, keep_values, k, largest, axis,
                 init_list, pack_nodes):
    """Register K under ``k_name`` and append the TopK node. Its other output ends in a
    suffix drawn just before the node, so two sorts of one export never produce one
    name twice."""
    create_helper_tensor_node(np.array([k], dtype=np.int64), k_name, init_list)
    inputs = [input_names[0], k_name]
    other = discarded + get_global_onnx_node_id()
    kept = output_names[0]
    outputs = [kept, other] if keep_values else [other, kept]
    pack_nodes.append(onnx.helper.make_node("TopK", inputs=inputs, outputs=outputs,
                                            axis=axis, largest=largest))


def convert_sort(input_names, output_names, attr, init_list, pack_nodes):
    """TopK keeping the values; K is named after the input and the axis."""
    k, largest, axis = _read(attr)
    _append_topk(input_names, output_names, input_names[0] + "sort_" + str(axis), "sort_idx", True,
                 k, largest, axis, init_list, pack_nodes)


def convert_argsort(input_names, output_names, attr, init_list, pack_nodes):
    """TopK keeping the indices; K is named after the input and the axis."""
    k, largest, axis = _read(attr)
    _append_topk(input_names, output_names, input_names[0] + "sort_" + str(axis), "sort_val", False,
                 k, largest, axis, init_list, pack_nodes)


def convert_argtopk(input_names, output_names, attr, init_list, pack_nodes):
    """TopK keeping the indices; K is "topk_" + k, shared with the top-k converter."""
    k, largest, axis = _read(attr)
    _append_topk(input_names, output_names, "topk_" + str(k), "val", False,
                 k, largest, axis, init_list, pack_nodes)
