"""Converter of the recurrent layer stacks: one ONNX RNN, GRU or LSTM node per layer.

Around the layer nodes stand the weight nodes that bring each layer's recorded
per-gate weights into ONNX layout and gate order, the slices of the stacked initial
states, the reshaping of each layer's output into the next layer's input, the
transposes of batch-first data and the joins of the final states.
"""
import numpy as np
import onnx

# The weight and state steps are the package's, looked up at call time.
from .. import convert as _convert
from . import create_helper_tensor_node, get_global_onnx_node_id

_GRU_PERMUTATION = [1, 0, 2, 4, 3, 5, 7, 6, 8, 10, 9, 11]
_LSTM_PERMUTATION = [0, 3, 1, 2, 4, 7, 5, 6, 8, 11, 9, 10, 12, 15, 13, 14]
# Zero bias widths per hidden unit: two biases per gate.
_BIAS_WIDTH = {"RNN": 2, "GRU": 6, "LSTM": 8}
_LAYER_TEXT = {"RNN": "_rnn_layer_", "GRU": "_gru_layer_", "LSTM": "_lstm_layer_"}


def _recurrent_steps(rnn_type, opname, layer_weights, num_layers, reform_permutation):
    """The weight and state steps of this conversion, from the converter package."""
    return _convert.RecurrentSteps(rnn_type, opname, layer_weights, num_layers, reform_permutation)


def _node(op_type, inputs, outputs, **attrs):
    return onnx.helper.make_node(op_type, inputs, outputs, **attrs)


def convert_RNNS(input_names, output_names, attr, op_para_buffer_id_lists, rnn_type, init_list,
                 dtype=np.float32):
    """The nodes of one recorded "RNN", "GRU" or "LSTM" layer stack, in graph order.

    ``dtype`` is the layer's element type, which the zero bias of a layer without biases
    takes; ``attr["lengths"]``, where given, holds each sequence's own length (a packed
    batch), else every sequence runs ``attr["seq_len"]`` steps."""
    RNNS_Nodes_lists = []
    use_bias = attr["use_bias"]
    node_id = get_global_onnx_node_id()
    opname = str(attr["opname"]) + node_id
    if rnn_type == "RNN":
        weights_per_layer = 4 if use_bias else 2
        first_weight = 2
    elif rnn_type == "GRU":
        weights_per_layer = 12 if use_bias else 6
        first_weight = 2
    elif rnn_type == "LSTM":
        weights_per_layer = 16 if use_bias else 8
        first_weight = 3
    # Another type leaves the count unset: UnboundLocalError, before any node.
    n = weights_per_layer
    all_weights = input_names[first_weight:]
    layer_weights = [all_weights[k:k + n] for k in range(0, len(all_weights), n)]

    prev_output_name = input_names[0]
    batch_first = attr["layout"] == 1
    if batch_first:
        prev_output_name = input_names[0] + "_bf" + node_id
        RNNS_Nodes_lists.append(_node("Transpose", [input_names[0]], [prev_output_name], perm=[1, 0, 2]))
    hidden_size = attr["hidden_size"]
    bidirectional = attr["direction"] == 2
    num_layers = attr["num_layers"]
    extra_kwargs = {"direction": "bidirectional"} if bidirectional else {}
    h_outs_names = []
    h0 = input_names[1]
    c_outs_names = []
    c0 = input_names[2] if rnn_type == "LSTM" else None
    num_direction = 2 if bidirectional else 1
    reform_permutation = {"GRU": _GRU_PERMUTATION, "LSTM": _LSTM_PERMUTATION}.get(rnn_type)
    steps = _recurrent_steps(rnn_type, opname, layer_weights, num_layers, reform_permutation)
    transform = steps.transform_weights if use_bias is True else steps.transform_weights_no_bias
    layer_text = _LAYER_TEXT[rnn_type]

    for i in range(num_layers):
        if not bidirectional:
            W_R_B_Nodes, names = transform(i, init_list)
            state_indices = [i, i + 1]
            weight_ih_name, weight_hh_name = names[0], names[1]
            bias_concat_name = names[2] if use_bias else None
            RNNS_Nodes_lists.extend(W_R_B_Nodes)
        else:
            forward_nodes, f = transform(2 * i, init_list)
            back_nodes, b = transform(2 * i + 1, init_list)
            RNNS_Nodes_lists.extend(forward_nodes)
            RNNS_Nodes_lists.extend(back_nodes)
            if use_bias is True:
                bias_concat_name = f[2] + "_concat_" + b[2]
                RNNS_Nodes_lists.append(_node("Concat", [f[2], b[2]], [bias_concat_name], axis=0))
            weight_ih_name = f[0] + "_concat_" + b[0]
            RNNS_Nodes_lists.append(_node("Concat", [f[0], b[0]], [weight_ih_name], axis=0))
            weight_hh_name = f[1] + "_concat_" + b[1]
            RNNS_Nodes_lists.append(_node("Concat", [f[1], b[1]], [weight_hh_name], axis=0))
            state_indices = [2 * i, 2 * i + 2]

        # Named by their values: records of other batch sizes, lengths or widths in one
        # export get their own tensors.
        if "lengths" in attr:
            lengths = np.array(attr["lengths"], dtype=np.int32)
            seq_len_name = "seq_lens_" + "_".join(str(n) for n in attr["lengths"])
        else:
            batch_size, seq_len = attr["batch_size"], attr["seq_len"]
            lengths = np.zeros([batch_size], dtype=np.int32)
            lengths.fill(seq_len)
            seq_len_name = "seq_len_" + str(batch_size) + "_" + str(seq_len)
        create_helper_tensor_node(lengths, seq_len_name, init_list)
        if use_bias is True:
            inputs = [prev_output_name, weight_ih_name, weight_hh_name, bias_concat_name, seq_len_name]
        else:
            width = _BIAS_WIDTH[rnn_type] * hidden_size
            bias_name = "unused_bias_" + str(num_direction) + "_" + str(width)
            if np.dtype(dtype) != np.float32:
                bias_name += "_" + np.dtype(dtype).name
            create_helper_tensor_node(np.zeros([num_direction, width], dtype=dtype), bias_name,
                                      init_list)
            inputs = [prev_output_name, weight_ih_name, weight_hh_name, bias_name, seq_len_name]
        inputs.append(steps.create_retrieve_state_node(h0, state_indices, RNNS_Nodes_lists, init_list)[1])
        if rnn_type == "LSTM":
            inputs.append(steps.create_retrieve_state_node(c0, state_indices, RNNS_Nodes_lists,
                                                           init_list)[1])

        base = opname + layer_text + str(i)
        outputs = [base + "_yout", base + "_hout"] + ([base + "_cout"] if rnn_type == "LSTM" else [])
        if rnn_type == "RNN":
            if attr["nonlinearity"] == "tanh":
                nonlinearity = "Tanh"
            elif attr["nonlinearity"] == "relu":
                nonlinearity = "Relu"
            # Another activation leaves it unset: UnboundLocalError.
            activation = [nonlinearity] * num_direction
            cell_node = _node("RNN", inputs, outputs, hidden_size=hidden_size, activations=activation,
                              **extra_kwargs)
        elif rnn_type == "GRU":
            cell_node = _node("GRU", inputs, outputs, hidden_size=hidden_size, linear_before_reset=1,
                              **extra_kwargs)
        else:
            cell_node = _node("LSTM", inputs, outputs, hidden_size=hidden_size, **extra_kwargs)
        prev_output_name = outputs[0]
        h_outs_names.append(outputs[1])
        if rnn_type == "LSTM":
            c_outs_names.append(outputs[2])
        RNNS_Nodes_lists.append(cell_node)

        # [seq, num_direction, batch, hidden] to the next layer's [seq, batch, num_direction * hidden].
        Y = prev_output_name
        if not bidirectional:
            create_helper_tensor_node(np.array([1], dtype=np.int64), Y + "_axis_1", init_list)
            prev_output_name = Y + "_squeezed"
            RNNS_Nodes_lists.append(_node("Squeeze", [Y, Y + "_axis_1"], [prev_output_name]))
        else:
            transposed = Y + "_transpose"
            RNNS_Nodes_lists.append(_node("Transpose", [Y], [transposed], perm=[0, 2, 1, 3]))
            shape_name = transposed + "_reshape_init"
            create_helper_tensor_node(np.array([0, 0, -1], dtype=np.int64), shape_name, init_list)
            prev_output_name = transposed + "_reshaped"
            RNNS_Nodes_lists.append(_node("Reshape", [transposed, shape_name], [prev_output_name]))

    if batch_first:
        transposed = prev_output_name + "_batch_first_transposed"
        RNNS_Nodes_lists.append(_node("Transpose", [prev_output_name], [transposed], perm=[1, 0, 2]))
        prev_output_name = transposed
    H = h_outs_names[0]
    if num_layers > 1:
        H = opname + "_h_out_Concated_alllayer"
        RNNS_Nodes_lists.append(_node("Concat", h_outs_names, [H], axis=0))
    if rnn_type == "LSTM":
        C = c_outs_names[0]
        if num_layers > 1:
            C = opname + "_c_out_Concated_alllayer"
            RNNS_Nodes_lists.append(_node("Concat", c_outs_names, [C], axis=0))
    RNNS_Nodes_lists.append(_node("Identity", [prev_output_name], [output_names[0]]))
    RNNS_Nodes_lists.append(_node("Identity", [H], [output_names[1]]))
    if rnn_type == "LSTM":
        RNNS_Nodes_lists.append(_node("Identity", [C], [output_names[2]]))
    return RNNS_Nodes_lists
