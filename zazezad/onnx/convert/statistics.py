"""Converters of the statistics: mean, standard deviation, variance, the Frobenius
norm and the maximum.

A reduction over all elements, and one of a one-dimensional input that keeps no
axis, ends in a Reshape to [1] through a shared INT64 target, so the graph gives the
one-element vector the engine gives.
"""
import numpy as np
import onnx
from onnx import TensorProto

from . import create_helper_tensor_node, get_global_onnx_node_id

# The Reshape targets [1] shared by the reductions of an export.
_MEAN_TARGET = "reshape_empty_init"
_SUM_TARGET = "reduce_reshape_1"


def _node(op_type, inputs, outputs, **attrs):
    return onnx.helper.make_node(op_type, inputs, outputs, **attrs)


def _reshape_to_one(source, outputs, target, init_list, pack_nodes):
    """Append the Reshape of ``source`` to [1] writing ``outputs``."""
    create_helper_tensor_node(np.array([1], dtype=np.int64), target, init_list)
    pack_nodes.append(_node("Reshape", [source, target], outputs))


def _axes_kwargs(dim):
    return {} if dim is None else {"axes": [dim]}


def _mean_impl(input, input_shape, outputs, dim, keepdim, init_list, pack_nodes):
    """Append the ReduceMean of ``input`` (over every axis when ``dim`` is None)."""
    if dim is None:
        node_id = get_global_onnx_node_id()
        mid = outputs[0] + "_not_reshaped" + node_id
        pack_nodes.append(_node("ReduceMean", input, [mid], keepdims=keepdim))
        _reshape_to_one(mid, [outputs[0]], _MEAN_TARGET, init_list, pack_nodes)
    elif len(input_shape) == 1 and keepdim == False:  # noqa: E712  (0 counts as False)
        node_id = get_global_onnx_node_id()
        mid = outputs[0] + "_noshape" + node_id
        pack_nodes.append(_node("ReduceMean", input, [mid], axes=[dim], keepdims=keepdim))
        _reshape_to_one(mid, [outputs[0]], _MEAN_TARGET, init_list, pack_nodes)
    else:
        pack_nodes.append(_node("ReduceMean", input, outputs, axes=[dim], keepdims=keepdim))


def _product(shape):
    n = 1
    for extent in shape:
        n *= extent
    return n


def _count_nodes(S, A, input_shape, dim, init_list, pack_nodes):
    """The Gather of the reduced extent from the recorded shape and its ReduceProd;
    the name of the count, an INT64 scalar."""
    create_helper_tensor_node(np.array(list(input_shape), dtype=np.int64), S + "_value", init_list)
    create_helper_tensor_node(np.array(dim, dtype=np.int64), A + "_value", init_list)
    gather = S + "_gather_" + A + get_global_onnx_node_id()
    pack_nodes.append(_node("Gather", [S + "_value", A + "_value"], [gather], axis=0))
    count = S + "_axis_" + A + "_numel" + get_global_onnx_node_id()
    pack_nodes.append(_node("ReduceProd", [gather], [count], keepdims=0))
    return count


def _constant(output, name, data_type, vals):
    value = onnx.helper.make_tensor(name=name, data_type=data_type, dims=[1], vals=vals)
    return onnx.helper.make_node("Constant", inputs=[], outputs=[output], value=value)


def _finish_statistic(source, input_shape, outputs, dim, keepdim, init_list, pack_nodes):
    """The node writing the result: a Reshape to [1] for a full reduction and for a
    one-dimensional input without a kept axis, else an Identity."""
    if dim is None or (len(input_shape) == 1 and keepdim == False):  # noqa: E712
        _reshape_to_one(source, [outputs[0]], _MEAN_TARGET, init_list, pack_nodes)
    else:
        pack_nodes.append(_node("Identity", [source], [outputs[0]]))


def _std_impl(input, input_shape, outputs, dim, correction, keepdim, init_list, pack_nodes):
    """Append the chain of the standard deviation: mean, squared deviations, their
    mean (scaled by N / (N - 1) when ``correction`` is not 0) and the root."""
    X, Y = input[0], outputs[0]
    S, A = str(list(input_shape)), str(dim)
    keepdims_var = 0 if dim is None else keepdim
    count = ""
    if dim is None:
        if correction == 1:
            count = S + "_numel" + get_global_onnx_node_id()
            pack_nodes.append(_constant(count, "numel", TensorProto.INT64, [_product(input_shape)]))
        mean = X + "_ReduceMean_keepdim" + get_global_onnx_node_id()
        pack_nodes.append(_node("ReduceMean", input, [mean], keepdims=0))
    else:
        mean = X + "_ReduceMean_keepdim" + get_global_onnx_node_id()
        pack_nodes.append(_node("ReduceMean", input, [mean], axes=[dim], keepdims=1))
        count = _count_nodes(S, A, input_shape, dim, init_list, pack_nodes)
    deviation = X + "_sub_v" + get_global_onnx_node_id()
    pack_nodes.append(_node("Sub", [X, mean], [deviation]))
    squares = X + "_sub_sqr" + get_global_onnx_node_id()
    pack_nodes.append(_node("Mul", [deviation, deviation], [squares]))
    if correction == 0:
        variance = Y + "_var" + get_global_onnx_node_id()
        pack_nodes.append(_node("ReduceMean", [squares], [variance], keepdims=keepdims_var,
                                **_axes_kwargs(dim)))
    else:
        count_float = count + "_float" + get_global_onnx_node_id()
        pack_nodes.append(_node("Cast", [count], [count_float], to=int(TensorProto.FLOAT)))
        one = "float_one" + get_global_onnx_node_id()
        pack_nodes.append(_constant(one, "one", TensorProto.FLOAT, [1.0]))
        squares_mean = squares + "_sub_sqr_mean"
        pack_nodes.append(_node("ReduceMean", [squares], [squares_mean], keepdims=keepdims_var,
                                **_axes_kwargs(dim)))
        scaled = squares_mean + "_mul_" + S + "_axis_" + A + "_numel_float" + get_global_onnx_node_id()
        pack_nodes.append(_node("Mul", [squares_mean, count_float], [scaled]))
        divisor = S + "_axis_" + A + "_numel_float_sub_one" + get_global_onnx_node_id()
        pack_nodes.append(_node("Sub", [count_float, one], [divisor]))
        variance = Y + "_var" + get_global_onnx_node_id()
        pack_nodes.append(_node("Div", [scaled, divisor], [variance]))
    root = Y + "_noshaped" + get_global_onnx_node_id()
    pack_nodes.append(_node("Sqrt", [variance], [root]))
    _finish_statistic(root, input_shape, outputs, dim, keepdim, init_list, pack_nodes)


def _var_impl(input, input_shape, outputs, dim, correction, keepdim, init_list, pack_nodes):
    """Append the chain of the variance: mean, squared deviations and their mean
    (scaled by N / (N - 1) when ``correction`` is not 0)."""
    I0, O0 = input[0], outputs[0]
    S, D = str(list(input_shape)), str(dim)
    # Drawn first; the names that would otherwise repeat between two conversions end in it.
    s1 = get_global_onnx_node_id()
    mean = I0 + "_ReduceMean_keepdim" + s1
    if dim is None:
        count = S + "_numel" + s1
        count_float = S + "_numel_float" + s1
        if correction == 1:
            pack_nodes.append(_constant(count, "numel", TensorProto.INT64, [_product(input_shape)]))
        pack_nodes.append(_node("ReduceMean", input, [mean], keepdims=0))
    else:
        pack_nodes.append(_node("ReduceMean", input, [mean], axes=[dim], keepdims=1))
        count = _count_nodes(S, D, input_shape, dim, init_list, pack_nodes)
        count_float = count + "_float" + s1
    deviation = I0 + "_sub_v" + get_global_onnx_node_id()
    pack_nodes.append(_node("Sub", [I0, mean], [deviation]))
    squares = deviation + "_sub_sqr" + get_global_onnx_node_id()
    pack_nodes.append(_node("Mul", [deviation, deviation], [squares]))
    keepdim_mean = 0 if dim is None else keepdim
    if correction == 0:
        variance = O0 + "_noshaped" + get_global_onnx_node_id()
        pack_nodes.append(_node("ReduceMean", [squares], [variance], keepdims=keepdim_mean,
                                **_axes_kwargs(dim)))
    else:
        pack_nodes.append(_node("Cast", [count], [count_float], to=int(TensorProto.FLOAT)))
        one = "float_one" + s1
        pack_nodes.append(_constant(one, "one", TensorProto.FLOAT, [1.0]))
        squares_mean = I0 + "_sub_sqr_mean" + get_global_onnx_node_id()
        pack_nodes.append(_node("ReduceMean", [squares], [squares_mean], keepdims=keepdim_mean,
                                **_axes_kwargs(dim)))
        scaled = I0 + "_sub_sqr_mean" + "_mul_" + S + "_axis_" + D + "_numel_float" + s1
        pack_nodes.append(_node("Mul", [squares_mean, count_float], [scaled]))
        divisor = S + "_axis_" + D + "_numel_float_sub_one" + s1
        pack_nodes.append(_node("Sub", [count_float, one], [divisor]))
        variance = O0 + "_noshaped" + get_global_onnx_node_id()
        pack_nodes.append(_node("Div", [scaled, divisor], [variance]))
    _finish_statistic(variance, input_shape, outputs, dim, keepdim, init_list, pack_nodes)


def convert_fnorm(input_names, input_shapes, output_names, attr, init_list):
    """Mul, ReduceSum and Sqrt of the Frobenius norm, then the node writing the result."""
    axes = attr["axes"]
    keepdims = attr["keepdims"]
    nodes = []
    node_id = get_global_onnx_node_id()
    if axes is not None:
        axes_name = "fnorm_axes_" + str(axes)
        create_helper_tensor_node(np.array([axes], dtype=np.int64), axes_name, init_list)
    x, out = input_names[0], output_names[0]
    squares = x + "_square" + node_id
    nodes.append(_node("Mul", [x, x], [squares]))
    summed = out + "_no_sqrt" + node_id
    sum_inputs = [squares] if axes is None else [squares, axes_name]
    nodes.append(_node("ReduceSum", sum_inputs, [summed], keepdims=keepdims))
    root = out + "_no_shaped" + node_id
    nodes.append(_node("Sqrt", [summed], [root]))
    if axes is None or (len(input_shapes[0]) == 1 and keepdims == False):  # noqa: E712
        _reshape_to_one(root, output_names, _SUM_TARGET, init_list, nodes)
    else:
        nodes.append(_node("Identity", [root], [out]))
    return nodes


def convert_max(input_names, output_names, attr, init_list):
    """ReduceMax along the recorded axis; over every axis it is reshaped to [1]."""
    axis = attr["axis"]
    keepdims = 1 if attr["keepdims"] else 0
    node_id = get_global_onnx_node_id()
    if axis is None:
        mid = input_names[0] + "_reducemax" + node_id
        nodes = [_node("ReduceMax", input_names, [mid])]
        _reshape_to_one(mid, output_names, _SUM_TARGET, init_list, nodes)
        return nodes
    return [_node("ReduceMax", input_names, output_names, axes=[axis], keepdims=keepdims)]
