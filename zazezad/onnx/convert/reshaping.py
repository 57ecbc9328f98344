"""Converters of the shape operations squeeze, axis swap and reshape, and of the
triangular masks."""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id

# The axis swap pads every input to this rank, as it cannot know the rank itself.
_SWAP_RANK = 8


def convert_squeeze(input_names, output_names, attr, init_list):
    """Squeeze of the recorded axis; -1 removes every unit axis (no axes input)."""
    inputs = input_names.copy()
    axis = attr["axis"]
    if axis != -1:
        axis_name = "Squeeze_axis_" + str(axis)
        create_helper_tensor_node(np.array([axis], dtype=np.int64), axis_name, init_list)
        inputs.append(axis_name)
    return onnx.helper.make_node("Squeeze", inputs=inputs, outputs=output_names)


def convert_swapaxis(input_names, output_names, attr, init_list):
    """The data reshaped to rank 8 (its shape padded with ones), transposed with the
    two axes exchanged and reshaped to its shape with the two extents exchanged."""
    axis1 = attr["axis1"]
    axis2 = attr["axis2"]
    base = input_names[0] + "_swapaxis_" + get_global_onnx_node_id()
    if axis1 < 0 or axis2 < 0:
        raise NotImplementedError("SwapAxis conversion does not support dim1 < 0"
                                  "                                   or dim2 < 0")
    perm = list(range(_SWAP_RANK))
    perm[axis1] = axis2
    perm[axis2] = axis1
    for suffix, value in (("_ind", [[axis1], [axis2]]), ("_ind_rev", [[axis2], [axis1]]),
                          ("_vals", [axis2, axis1]), ("_perm", perm), ("_0", [0]), ("_1", [1]),
                          ("_8", [_SWAP_RANK])):
        create_helper_tensor_node(np.array(value, dtype=np.int64), base + suffix, init_list)

    def node(op_type, inputs, outputs, **attrs):
        return onnx.helper.make_node(op_type, inputs, outputs, **attrs)

    b = base
    x = input_names[0]
    return [
        node("Shape", [x], [b + "_shape"]),
        node("Shape", [b + "_shape"], [b + "_dim"]),
        node("Sub", [b + "_8", b + "_dim"], [b + "_sub"]),
        node("ScatterND", [b + "_perm", b + "_ind", b + "_vals"], [b + "_perm_new"]),
        node("GatherND", [b + "_shape", b + "_ind"], [b + "_gather"]),
        node("ScatterND", [b + "_shape", b + "_ind_rev", b + "_gather"], [b + "_shape_new"]),
        node("Concat", [b + "_0", b + "_sub"], [b + "_pad"], axis=0),
        node("Pad", [b + "_shape", b + "_pad", b + "_1"], [b + "_shape_padded"]),
        node("Reshape", [x, b + "_shape_padded"], [b + "_data_padded"]),
        node("Transpose", [b + "_data_padded"], [b + "_trans"], perm=perm),
        node("Reshape", [b + "_trans", b + "_shape_new"], output_names),
    ]


def convert_reshape(input, outputs, attr, init_list):
    """Reshape to the recorded shape, held by an INT64 initializer named after the
    input and the shape, so two reshapes of one tensor keep their own shapes."""
    prefix = input[0] + "_reshape"
    shape = np.array(attr["shape"], np.int64)
    shape_name = prefix + "_shape_" + str(shape.tolist())
    create_helper_tensor_node(shape, shape_name, init_list)
    return onnx.helper.make_node("Reshape", [input[0], shape_name], outputs)


_UPPER = {"Triu": 1, "Tril": 0}


def convert_trilu(input_names, output_names, attr, name, init_list, pack_nodes):
    """One Trilu node; the diagonal offset k is an INT64 [1] initializer."""
    k = attr["k"]
    k_name = input_names[0] + "_k_" + str(k)
    if name not in _UPPER:
        raise ValueError("Trilu conversion takes the op names Triu and Tril, not %r" % (name,))
    create_helper_tensor_node(np.array([k], dtype=np.int64), k_name, init_list)
    pack_nodes.append(onnx.helper.make_node("Trilu", [input_names[0], k_name], output_names,
                                            upper=_UPPER[name]))
