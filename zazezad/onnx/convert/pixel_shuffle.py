"""Converter of the depth-to-space and space-to-depth layers.

Both are a Reshape that splits the channel (or the two spatial) axes, a Transpose and
a Reshape that joins them again. Channel c * r * r + i * r + j goes to row h * r + i,
column w * r + j: ONNX's DepthToSpace in its CRD mode, but SpaceToDepth knows only the
other order, and both take rank 4 alone, while the layers take any rank from 3 on.
"""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id


def convert_pixel_shuffle(input_names, input_shapes, output_names, attr, init_list, inverse):
    """The nodes of one recorded ``Subpixel`` or, with ``inverse``, ``Pixel_Unshuffle``
    of factor ``attr["factor"]`` over the last three axes (C, H, W)."""
    shape = list(input_shapes[0])
    r = attr["factor"]
    lead = len(shape) - 3
    outer, (c, h, w) = shape[:lead], shape[lead:]
    keep = list(range(lead))
    if inverse:
        split = outer + [c, h // r, r, w // r, r]
        perm = keep + [lead, lead + 2, lead + 4, lead + 1, lead + 3]
        joined = outer + [c * r * r, h // r, w // r]
    else:
        split = outer + [c // (r * r), r, r, h, w]
        perm = keep + [lead, lead + 3, lead + 1, lead + 4, lead + 2]
        joined = outer + [c // (r * r), h * r, w * r]
    base = input_names[0] + ("_space_to_depth" if inverse else "_depth_to_space") + get_global_onnx_node_id()
    create_helper_tensor_node(np.array(split, dtype=np.int64), base + "_split_shape", init_list)
    create_helper_tensor_node(np.array(joined, dtype=np.int64), base + "_joined_shape", init_list)
    return [
        onnx.helper.make_node("Reshape", [input_names[0], base + "_split_shape"], [base + "_split"]),
        onnx.helper.make_node("Transpose", [base + "_split"], [base + "_moved"], perm=perm),
        onnx.helper.make_node("Reshape", [base + "_moved", base + "_joined_shape"], list(output_names)),
    ]
