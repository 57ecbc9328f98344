"""One-node converters: arithmetic, trigonometric and rounding functions, the
activations, batch normalisation and flatten.

Each builds one node from the record's names and returns it; none names its node,
draws a suffix or adds an initializer.
"""
import onnx


def _node(op_type, input_names, output_names, **attributes):
    # Fresh lists: the record's own lists must never be shared with a node.
    return onnx.helper.make_node(op_type, inputs=list(input_names), outputs=list(output_names),
                                 **attributes)


def convert_add_sub_mul_div(input_names, output_names, opname):
    return _node(opname, input_names, output_names)


def convert_trigonometric(input_names, output_names, attr, init_list, opname):
    return _node(opname, input_names, output_names)


def convert_rounding(input_names, output_names, attr, opname, init_list):
    """Round, Ceil or Floor; None for any other op name."""
    for op_type in ("Round", "Ceil", "Floor"):
        if opname == op_type:
            return _node(op_type, input_names, output_names)
    return None


def convert_ReLu(input_names, output_names, attr, para_names):
    return _node("Relu", input_names, output_names)


def convert_LeakyRelu(input_names, output_names, attr, para_names):
    return _node("LeakyRelu", input_names, output_names, alpha=attr["alpha"])


def convert_Sigmoid(input_names, output_names, attr, para_names):
    return _node("Sigmoid", input_names, output_names)


def convert_Softmax(input_names, output_names, attr, para_names):
    return _node("Softmax", input_names, output_names, axis=attr["axis"])


def convert_Softplus(input_names, output_names, attr, para_names):
    return _node("Softplus", input_names, output_names)


def convert_Softsign(input_names, output_names, attr, para_names):
    return _node("Softsign", input_names, output_names)


def convert_HardSigmoid(input_names, output_names, attr, para_names):
    # The engine's hard sigmoid is clip(x / 6 + 0.5, 0, 1), whatever the record holds.
    return _node("HardSigmoid", input_names, output_names, alpha=1.0 / 6.0, beta=0.5)


def convert_ELU(input_names, output_names, attr, para_names):
    return _node("Elu", input_names, output_names, alpha=attr["alpha"])


def convert_Tanh(input_names, output_names, attr, para_names):
    return _node("Tanh", input_names, output_names)


def convert_BN(input_names, output_names, attr, para_names):
    """Inference-form BatchNormalization over the recorded inputs (data, scale, bias,
    running mean, running variance), as they stand."""
    return _node("BatchNormalization", input_names, output_names, epsilon=attr["epsilon"])


def convert_flatten(input_names, output_names, attr, para_names):
    """Flatten of the axes from start to the last. ONNX Flatten always gives two
    axes, so only start 1 keeps the engine's shape."""
    if attr[1] != -1:
        raise ValueError("ONNX export does not support end !=-1")
    start = attr[0]
    if start != 1:
        raise ValueError("ONNX export does not support start !=1")
    return _node("Flatten", input_names, output_names, axis=start)
