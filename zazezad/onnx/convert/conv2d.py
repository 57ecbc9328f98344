"""2-D convolution and transposed-convolution converters."""
import onnx

_MODE_WORDS = ("same", "SAME", "VALID", "valid")


def _conv_node(op_type, input_names, output_names, attr):
    """One node of the record's geometry: a padding word in ``ph`` picks ONNX's
    automatic padding, numbers pad each axis equally on both sides."""
    merge_input = list(input_names)
    ph = attr.ph
    attributes = {"dilations": [attr.dh, attr.dw], "kernel_shape": list(attr.kshape[2:]),
                  "strides": [attr.sh, attr.sw], "group": attr.groups}
    if isinstance(ph, str) and ph in _MODE_WORDS:
        attributes["auto_pad"] = "SAME_UPPER" if ph in ("SAME", "same") else "VALID"
    else:
        pw = attr.pw
        attributes["pads"] = [ph, pw, ph, pw]
    return onnx.helper.make_node(op_type, inputs=merge_input, outputs=list(output_names), **attributes)


def convert_Conv2D(input_names, output_names, attr, para_names):
    return _conv_node("Conv", input_names, output_names, attr)


def convert_ConvT2D(input_names, output_names, attr, para_names):
    # No output padding: the engine's transposed convolution has none.
    return _conv_node("ConvTranspose", input_names, output_names, attr)
