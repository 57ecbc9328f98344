"""Top-k and dropout converters."""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id


def convert_topk(input_names, output_names, attr, init_list, pack_nodes):
    """One TopK into ``pack_nodes``: the values under the recorded output, the
    indices under a name of their own (nothing reads them, but a graph may hold
    several TopK nodes and each output is produced once)."""
    k, largest, axis = attr["k"], attr["largest"], attr["axis"]
    k_name = "topk_" + str(k)
    create_helper_tensor_node(np.array([k], dtype=np.int64), k_name, init_list)
    indices = "idx" + get_global_onnx_node_id()
    pack_nodes.append(onnx.helper.make_node("TopK", inputs=[input_names[0], k_name],
                                            outputs=[output_names[0], indices], axis=axis, largest=largest))


def _value_text(values):
    return str(values[()]) if values.ndim == 0 else str(values.tolist())


def convert_Dropout(input_names, output_names, attr, para_names, param_name_init_list):
    """Dropout with the recorded ratio and mode as its scalar inputs; their names carry
    their values, so dropouts of one tensor with other settings read their own."""
    merge_input = list(input_names)
    base = input_names[0]
    ratio = np.array(attr["ratio"], dtype=np.float32)
    ratio_name = base + "_dropratio_" + _value_text(ratio)
    create_helper_tensor_node(ratio, ratio_name, param_name_init_list)
    mode = np.array(attr["training_mode"], dtype=bool)
    mode_name = base + "_training_mode_" + _value_text(mode)
    create_helper_tensor_node(mode, mode_name, param_name_init_list)
    merge_input.append(ratio_name)
    merge_input.append(mode_name)
    return onnx.helper.make_node("Dropout", inputs=merge_input, outputs=list(output_names))
