"""Converters of the pooling layers, the one-dimensional convolution and the dense
layer."""
import onnx

_MODE_PADS = {"same": "SAME_UPPER", "SAME": "SAME_UPPER", "VALID": "VALID", "valid": "VALID"}


def _pooling(op_type, input_names, output_names, attr, **extra):
    """The pooling node: automatic padding when the record names a mode, else the
    recorded pads with ceil_mode 0."""
    merge_input = input_names.copy()
    if "auto_pad" in attr.keys():
        return onnx.helper.make_node(op_type, inputs=merge_input, outputs=output_names,
                                     strides=attr["strides"], auto_pad=attr["auto_pad"],
                                     kernel_shape=attr["kernal_shape"], **extra)
    return onnx.helper.make_node(op_type, inputs=merge_input, outputs=output_names,
                                 strides=attr["strides"], pads=attr["pads"],
                                 kernel_shape=attr["kernal_shape"], ceil_mode=0, **extra)


def convert_Avgpooling(input_names, output_names, attr, para_names, init_lists):
    """One AveragePool node with the recorded geometry; the engine's average divides by
    the whole window, padding included."""
    return _pooling("AveragePool", input_names, output_names, attr, count_include_pad=1)


def convert_MaxPooling(input_names, output_names, attr, para_names, init_lists):
    """One MaxPool node with the recorded geometry."""
    return _pooling("MaxPool", input_names, output_names, attr)


def convert_Conv1D(input_names, output_names, attr, para_names):
    """One Conv node over one spatial axis; "same"/"valid" padding as auto_pad."""
    merge_input = input_names.copy()
    ph = attr.ph
    if ph in ("same", "SAME", "VALID", "valid"):
        return onnx.helper.make_node("Conv", inputs=merge_input, outputs=output_names,
                                     dilations=[attr.dh], kernel_shape=[attr.kshape[2]],
                                     auto_pad=_MODE_PADS[ph], strides=[attr.sh], group=attr.groups)
    return onnx.helper.make_node("Conv", inputs=merge_input, outputs=output_names,
                                 dilations=[attr.dh], kernel_shape=[attr.kshape[2]],
                                 pads=[ph, ph], strides=[attr.sh], group=attr.groups)


def convert_Linear(input_names, output_names, attr, para_names, if_rank_2=True):
    """Gemm for a two-dimensional input; otherwise MatMul and, with a bias, Add.
    The weight stays [in, out]: no node transposes it."""
    inputs = input_names.copy()
    if if_rank_2 == True:  # noqa: E712  (1 takes the Gemm form too)
        return [onnx.helper.make_node("Gemm", inputs=inputs, outputs=output_names)]
    if len(inputs) == 3:
        product = output_names[0] + "_mid_result_MatMul"
        return [onnx.helper.make_node("MatMul", inputs=inputs[:2], outputs=[product]),
                onnx.helper.make_node("Add", inputs=[product, inputs[2]], outputs=output_names)]
    return [onnx.helper.make_node("MatMul", inputs=inputs, outputs=output_names)]
