"""Tile and flip converters."""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id


def _int_list_text(values):
    """[2, 3]-style text of integers, as the constants named after them use it."""
    return "[" + ", ".join(str(int(v)) for v in values) + "]"


def _int64s(values):
    return np.array([int(v) for v in values], dtype=np.int64)


def convert_tile(input_names, output_names, attr, init_list):
    """Tile of the recorded repeats. Data and repeats are brought to one rank inside
    the graph (leading ones on the shorter side), since ONNX Tile wants one repeat per
    axis; the data's rank is read at run time."""
    create_helper_tensor_node(np.array([0], dtype=np.int64), "tile_rep__0", init_list)
    create_helper_tensor_node(np.array([1], dtype=np.int64), "tile_rep__1", init_list)
    reps = attr["reps"]
    reps_text = _int_list_text(reps)
    reps_len = reps_text + "_reps_len"
    create_helper_tensor_node(np.array([len(reps)], dtype=np.int64), reps_len, init_list)
    merge_input = list(input_names)
    reps_name = "tile_rep_" + reps_text
    create_helper_tensor_node(_int64s(reps), reps_name, init_list)
    p = merge_input[0] + get_global_onnx_node_id()

    def node(op_type, inputs, output, **attributes):
        return onnx.helper.make_node(op_type, inputs=inputs, outputs=[output], **attributes)

    return [
        node("Shape", merge_input, p + "_data_shape"),
        node("Shape", [p + "_data_shape"], p + "_data_dim"),
        node("Max", [p + "_data_dim", reps_len], p + "_max"),
        node("Sub", [p + "_max", p + "_data_dim"], p + "_data_diff"),
        node("Concat", [p + "_data_diff", "tile_rep__0"], p + "_concat0_out", axis=0),
        node("Pad", [p + "_data_shape", p + "_concat0_out", "tile_rep__1"], p + "_data_shape_pad"),
        node("Reshape", [merge_input[0], p + "_data_shape_pad"], p + "_data"),
        node("Sub", [p + "_max", reps_len], p + "_reps_diff"),
        node("Concat", [p + "_reps_diff", "tile_rep__0"], p + "_concat1_out", axis=0),
        node("Pad", [reps_name, p + "_concat1_out", "tile_rep__1"], p + "_reps_pad"),
        onnx.helper.make_node("Tile", inputs=[p + "_data", p + "_reps_pad"], outputs=list(output_names)),
    ]


# The smallest int64 plus one: far below every index, so a step of -1 runs past the first.
_FLIP_END = -9223372036854775807


def convert_flip(input_names, output_names, attr, opname, init_list):
    """One Slice that walks every recorded axis from its last element to its first."""
    dims = attr["dims"]
    n = len(dims)
    dims_text = _int_list_text(dims)
    names = []
    for literal, values in (("_start_", [-1] * n), ("_end_", [_FLIP_END] * n),
                            ("_axis_", dims), ("_steps_", [-1] * n)):
        name = opname + literal + dims_text
        create_helper_tensor_node(_int64s(values), name, init_list)
        names.append(name)
    return onnx.helper.make_node("Slice", inputs=[input_names[0]] + names, outputs=list(output_names))
