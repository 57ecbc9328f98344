"""Reduction converters: sum and min, and the front ends of mean, standard deviation
and variance, whose nodes their statistics builders make."""
import numpy as np
import onnx

# The statistics builders are read from the package at call time.
from .. import convert as _convert
from . import create_helper_tensor_node, get_global_onnx_node_id

# Target shape [1] of the Reshape after a full reduction: never a rank-0 result.
_RESHAPE_TO_ONE = "reduce_reshape_1"


def _reshape_to_one(reduced, output_names, init_list):
    create_helper_tensor_node(np.array([1], dtype=np.int64), _RESHAPE_TO_ONE, init_list)
    return onnx.helper.make_node("Reshape", inputs=[reduced, _RESHAPE_TO_ONE], outputs=list(output_names))


def convert_sum(input_names, input_shapes, output_names, attr, init_list):
    """ReduceSum, reshaped to [1] after a full reduction or a 1-D input's only axis."""
    axes, keepdims = attr["axes"], attr["keepdims"]
    nodes = []
    reduced = output_names[0] + "_no_shaped" + get_global_onnx_node_id()
    if axes is None:
        nodes.append(onnx.helper.make_node("ReduceSum", inputs=list(input_names), outputs=[reduced],
                                           keepdims=int(keepdims)))
        nodes.append(_reshape_to_one(reduced, output_names, init_list))
        return nodes
    axes_name = "reduce_sum_axes_" + str(axes)
    create_helper_tensor_node(np.array([axes], dtype=np.int64), axes_name, init_list)
    if len(input_shapes[0]) == 1 and keepdims == False:  # noqa: E712  (0 counts as false)
        nodes.append(onnx.helper.make_node("ReduceSum", inputs=[input_names[0], axes_name], outputs=[reduced],
                                           keepdims=int(keepdims)))
        nodes.append(_reshape_to_one(reduced, output_names, init_list))
    else:
        nodes.append(onnx.helper.make_node("ReduceSum", inputs=[input_names[0], axes_name],
                                           outputs=list(output_names), keepdims=int(keepdims)))
    return nodes


def convert_min(input_names, output_names, attr, init_list):
    """ReduceMin along one axis, or over all elements (ONNX defaults) reshaped to [1]."""
    axis = attr["axis"]
    keepdims = 1 if attr["keepdims"] else 0
    suffix = get_global_onnx_node_id()
    if axis is None:
        reduced = input_names[0] + "_reducemin" + suffix
        node = onnx.helper.make_node("ReduceMin", inputs=list(input_names), outputs=[reduced])
        return [node, _reshape_to_one(reduced, output_names, init_list)]
    return [onnx.helper.make_node("ReduceMin", inputs=list(input_names), outputs=list(output_names),
                                  axes=[axis], keepdims=keepdims)]


def _correction(attr):
    return 1 if attr["unbiased"] == True else 0  # noqa: E712  (1 counts as true)


def convert_mean(input_names, input_shapes, output_names, attr, init_list):
    outputs = list(output_names)
    axes, keepdims = attr["axes"], attr["keepdims"]
    pack_nodes = []
    shape = input_shapes[0]
    _convert._mean_impl(input_names, shape, outputs, axes, keepdims, init_list, pack_nodes)
    return pack_nodes


def _spread(builder, input_names, input_shapes, output_names, attr, init_list):
    outputs = list(output_names)
    axes, keepdims = attr["axes"], attr["keepdims"]
    correction = _correction(attr)
    pack_nodes = []
    shape = input_shapes[0]
    getattr(_convert, builder)(input_names, shape, outputs, axes, correction, keepdims, init_list, pack_nodes)
    return pack_nodes


def convert_std(input_names, input_shapes, output_names, attr, init_list):
    return _spread("_std_impl", input_names, input_shapes, output_names, attr, init_list)


def convert_var(input_names, input_shapes, output_names, attr, init_list):
    return _spread("_var_impl", input_names, input_shapes, output_names, attr, init_list)
