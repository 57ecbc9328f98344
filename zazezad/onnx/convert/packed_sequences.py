"""Converters of packed batches: packing a padded batch, padding a packed one, and the
recurrent layer over packed rows.

The step sizes of a packed batch are fixed when it is traced, so every move between
the packed rows and the padded batch is one Gather with constant indices; a padded
position reads an extra row of the padding value appended to the packed rows.
"""
import numpy as np
import onnx

from . import create_helper_tensor_node, get_global_onnx_node_id
from .recurrent_layers import convert_RNNS


def _node(op_type, inputs, outputs, **attrs):
    return onnx.helper.make_node(op_type, inputs, outputs, **attrs)


def _padded_rows(batch_sizes, steps, batch_first):
    """For each (time, batch) position of the padded batch ([batch, time] with
    ``batch_first``), its packed row, or the row after the last for padding."""
    rows = np.full([steps, batch_sizes[0]], sum(batch_sizes), dtype=np.int64)
    first = 0
    for t, size in enumerate(batch_sizes):
        rows[t, :size] = first + np.arange(size)
        first += size
    return rows.T.copy() if batch_first else rows


def pad_rows(data, data_shape, output, batch_sizes, steps, batch_first, padding_value, dtype, init_list):
    """Nodes turning the packed rows ``data`` into the padded batch ``output``."""
    base = data + "_padded" + get_global_onnx_node_id()
    padding = np.full([1] + list(data_shape[1:]), padding_value, dtype=dtype)
    create_helper_tensor_node(padding, base + "_padding", init_list)
    create_helper_tensor_node(_padded_rows(batch_sizes, steps, batch_first), base + "_rows", init_list)
    return [_node("Concat", [data, base + "_padding"], [base + "_table"], axis=0),
            _node("Gather", [base + "_table", base + "_rows"], [output], axis=0)]


def pack_rows(padded, padded_shape, output, batch_sizes, batch_first, init_list):
    """Nodes turning the padded batch ``padded`` (only its first len(batch_sizes) steps
    are read) into the packed rows ``output``."""
    base = padded + "_packed" + get_global_onnx_node_id()
    shape = list(padded_shape)
    flat = [shape[0] * shape[1]] + shape[2:]
    # Row (t, b) of the packed batch, at its flat position in the padded one; a
    # batch-first padded batch may run longer than the packed steps.
    positions = np.array([b * shape[1] + t if batch_first else t * shape[1] + b
                          for t, size in enumerate(batch_sizes) for b in range(size)], dtype=np.int64)
    create_helper_tensor_node(np.array(flat, dtype=np.int64), base + "_flat_shape", init_list)
    create_helper_tensor_node(positions, base + "_positions", init_list)
    return [_node("Reshape", [padded, base + "_flat_shape"], [base + "_flat"]),
            _node("Gather", [base + "_flat", base + "_positions"], [output], axis=0)]


def convert_pack_padded(input_names, input_shapes, output_names, attr, init_list):
    """A recorded ``Pack_padded_sequence``: the rows of the padded batch, step by step."""
    return pack_rows(input_names[0], input_shapes[0], output_names[0], attr["batch_sizes"],
                     attr["batch_first"], init_list)


def convert_pad_packed(input_names, input_shapes, output_names, output_shapes, attr, init_list, dtype):
    """A recorded ``Pad_packed_sequence``: the packed rows placed in a padded batch of
    the recorded length."""
    steps = output_shapes[0][1 if attr["batch_first"] else 0]
    return pad_rows(input_names[0], input_shapes[0], output_names[0], attr["batch_sizes"], steps,
                    attr["batch_first"], attr["padding_value"], dtype, init_list)


def convert_dynamic_rnn(input_names, input_shapes, output_names, attr, para_names, init_list, dtype):
    """A recorded ``Dynamic_RNN``: its packed rows padded to a time-major batch, the RNN
    nodes with each sequence's length, and the output rows packed again. Past its
    length a sequence takes no step, so its final state is the state of its last one,
    as in the packed pass."""
    batch_sizes = attr["batch_sizes"]
    steps, batch = len(batch_sizes), batch_sizes[0]
    base = output_names[0] + "_dynamic_rnn" + get_global_onnx_node_id()
    padded, padded_out = base + "_padded_in", base + "_padded_out"
    nodes = pad_rows(input_names[0], input_shapes[0], padded, batch_sizes, steps, False, 0, dtype, init_list)
    lengths = [sum(1 for size in batch_sizes if size > b) for b in range(batch)]
    rnn_attr = dict(attr, lengths=lengths)
    nodes += convert_RNNS([padded] + list(input_names[1:]), [padded_out, output_names[1]], rnn_attr,
                          para_names, "RNN", init_list, dtype=dtype)
    width = attr["hidden_size"] * (2 if attr["direction"] == 2 else 1)
    nodes += pack_rows(padded_out, [steps, batch, width], output_names[0], batch_sizes, False, init_list)
    return nodes
