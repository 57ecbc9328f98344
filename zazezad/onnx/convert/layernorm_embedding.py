"""Layer-normalisation and embedding converters."""
import numpy as np
import onnx
from onnx import TensorProto

from . import create_helper_tensor_node, get_global_onnx_node_id


def convert_Layernorm(input_names, output_names, attr, para_names, init_lists, dtype=np.float32):
    """(x - mean) / sqrt(var + epsilon) over the last len(norm_shape) axes, from
    elementary nodes; then, for an affine layer, times scale plus shift (added as the
    subtraction of its negation). The constants take the input's element type ``dtype``."""
    merge_input = list(input_names)
    node_id = get_global_onnx_node_id()
    n = len(attr["norm_shape"])
    axes = list(range(-n, 0))
    name = merge_input[0] + "_layernorm" + node_id
    create_helper_tensor_node(np.array(2.0, dtype=dtype), name + "_2_s", init_lists)
    # The engine keeps epsilon as a float32, in every element type.
    create_helper_tensor_node(np.array(np.float32(attr["epsilon"]), dtype=dtype), name + "_eps", init_lists)
    affine = attr["affine"] == True  # noqa: E712  (1 counts as true)
    x = merge_input[0]

    def node(op_type, inputs, outputs, **attributes):
        return onnx.helper.make_node(op_type, inputs=inputs, outputs=outputs, **attributes)

    nodes = [
        node("ReduceMean", [x], [name + "_rm0_out"], axes=axes),
        node("Sub", [x, name + "_rm0_out"], [name + "_sub0_out"]),
        node("Pow", [name + "_sub0_out", name + "_2_s"], [name + "_pow0_out"]),
        node("ReduceMean", [name + "_pow0_out"], [name + "_rm1_out"], axes=axes),
        node("Add", [name + "_rm1_out", name + "_eps"], [name + "_add0_out"]),
        node("Sqrt", [name + "_add0_out"], [name + "_sqrt0_out"]),
    ]
    normalised = [name + "_div0_out"] if affine else list(output_names)
    nodes.append(node("Div", [name + "_sub0_out", name + "_sqrt0_out"], normalised))
    if affine:
        nodes.append(node("Mul", [name + "_div0_out", merge_input[1]], [name + "_mul0_out"]))
        nodes.append(node("Neg", [merge_input[2]], [name + "_neg"]))
        nodes.append(node("Sub", [name + "_mul0_out", name + "_neg"], list(output_names)))
    return nodes


def convert_Embedding(input_names, output_names, attr, para_names):
    """A Cast of the indices to INT64 (whatever their type), then a Gather of the
    table's rows."""
    merge_input = list(input_names)
    node_id = get_global_onnx_node_id()
    casted = merge_input[0] + "_indices_casted" + node_id
    cast = onnx.helper.make_node("Cast", inputs=[merge_input[0]], outputs=[casted], to=int(TensorProto.INT64))
    gather = onnx.helper.make_node("Gather", inputs=[merge_input[1], casted], outputs=list(output_names), axis=0)
    return [cast, gather]
