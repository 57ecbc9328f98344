"""Simple recurrent layers: ``RNN`` over padded batches and ``Dynamic_RNN`` over
packed batches, built from differentiable tensor operations."""
import math
from numpy import zeros

from zazezad.tensor import tensor
from zazezad.nn.module import Module
from zazezad.nn.parameter import Parameter
from zazezad.nn.activation import Tanh, ReLu
from zazezad.onnx.export import OPNodesInfo, set_global_onnx_convert_config_value
from zazezad.tensor import _graph
from zazezad.tensor._record import record_tensor_constant, value_names
from ._typed import check_layer_input, check_typed

__all__ = ["RNN", "Dynamic_RNN", "reset_zeros", "reset_layer_params", "reset_params_names"]

# Activations are stateless, so every layer shares these two.
_rnn_impls = {
    "tanh": Tanh("RNN_TANH"),
    "relu": ReLu("RNN_RELU"),
}

_FORWARD_DOC = """x.shape is (batch_size, seq_length, feature_size)
        nonlinearity -> tanh or relu
        returns the output and the final hidden states (num_layers * num_directions, batch_size, hidden_size)
        """


def _check_features(layer, x, rows):
    """Refuse an input whose shape the layer cannot read, naming the layer and the shape
    it takes; ``rows`` the axes before the features, as the layer reads them."""
    if x.ndim != len(rows) + 1 or x.shape[-1] != layer.n_inputs:
        raise ValueError("%s.forward: x should be [%s, input_size] with input_size %d, got shape %s"
                         % (type(layer).__name__, ", ".join(rows), layer.n_inputs, x.shape))


def _check_batch_sizes(layer, data, batch_sizes):
    """Refuse batch sizes the time loops would misread: a step whose rows run past the
    data would be cut short and broadcast against the running states, a growing batch
    would start a sequence from another's state, and rows left over would be read by
    the reverse loop instead of the rows of its steps."""
    sizes = [int(size) for size in batch_sizes]
    rows = data.shape[0]
    if not sizes or sizes[-1] < 1 or any(a < b for a, b in zip(sizes, sizes[1:])) or sum(sizes) != rows:
        raise ValueError("%s.forward: x.batch_sizes should be positive, non-increasing and sum to the %d rows of "
                         "x.data, got %s" % (type(layer).__name__, rows, sizes if len(sizes) <= 8 else
                                             "%d sizes summing to %d" % (len(sizes), sum(sizes))))


def _run_steps(layer, pre_layer, h, weight, steps):
    """The states after each time step of ``steps`` as [len(steps), batch, hidden], and
    the last state."""
    yn = []
    for s in steps:
        h = layer.step(pre_layer[s, :, :], h, weight)
        yn.append(h)
    # One stack node, not an unsqueeze per step and a join: the backward walks fewer nodes.
    return tensor.stack(yn, 0), h


class RNN(Module):
    """Multi-layer simple recurrent layer over batches of equal-length sequences.

    Each layer and direction computes h' = act(x_t W_ih + b_ih + h_t W_hh + b_hh), act
    being tanh or relu; weights are stored [in, out].

    :param input_size: features of the input
    :param hidden_size: size of the hidden state
    :param num_layers: stacked layers, default 1
    :param nonlinearity: "tanh" (default) or "relu"
    :param batch_first: True (default): input [batch, seq_len, feature]; else [seq_len, batch, feature]
    :param use_bias: with biases, default True
    :param bidirectional: two directions, default False
    :param dtype: element type of the parameters, None for the default
    :param name: a name, unused

    Example::

        import numpy as np
        from zazezad.nn.rnn import RNN
        from zazezad.tensor import QTensor

        rnn = RNN(4, 6, num_layers=2, bidirectional=True)
        out, hn = rnn(QTensor(np.ones((3, 5, 4), np.float32)))   # [3, 5, 12], [4, 3, 6]
    """

    def __init__(self, input_size, hidden_size, num_layers=1, nonlinearity="tanh", batch_first=True,
                 use_bias=True, bidirectional=False, dtype=None, name: str = ""):
        check_typed(name, str, "name", type(self).__name__)
        Module.__init__(self)
        self.backend = 0
        if nonlinearity != "tanh" and nonlinearity != "relu":
            raise ValueError("Unknown nonlinearity '{}'".format(nonlinearity))
        self.mode = nonlinearity
        self.n_inputs = input_size
        self.hidden_size = hidden_size
        self.concat_size = self.n_inputs + self.hidden_size
        self.batch_first = batch_first
        self.num_layers = num_layers
        self.use_bias = use_bias
        self.num_directions = 2 if bidirectional else 1
        self._flat_weights_names = []
        self._all_weights = []
        for layer in range(num_layers):
            for direction in range(self.num_directions):
                width = input_size if layer == 0 else hidden_size * self.num_directions
                group = reset_layer_params(width, hidden_size, use_bias, device=0, dtype=dtype)
                names = reset_params_names(layer, direction, use_bias)
                for param_name, param in zip(names, group):
                    setattr(self, param_name, param)
                self._flat_weights_names.extend(names)
                self._all_weights.append(names)
        self._flat_weights = [getattr(self, n) if hasattr(self, n) else None
                              for n in self._flat_weights_names]
        self.reset_parameters()

    def reset_parameters(self) -> None:
        stdv = 1.0 / math.sqrt(self.hidden_size)
        for weight in self.parameters():
            weight.fill_rand_uniform_with_bound_(-stdv, stdv)

    def __setattr__(self, attr, value):
        names = self.__dict__.get("_flat_weights_names")
        if names is not None and attr in names:
            self._flat_weights[names.index(attr)] = value
        Module.__setattr__(self, attr, value)

    def step(self, x_t, h_t, w_list_in_l):
        activation = _rnn_impls[self.mode]
        if self.use_bias:
            a = tensor.matmul(x_t, w_list_in_l[0]) + w_list_in_l[2]
            b = a + tensor.matmul(h_t, w_list_in_l[1])
            z = b + w_list_in_l[3]
        else:
            z = tensor.matmul(x_t, w_list_in_l[0]) + tensor.matmul(h_t, w_list_in_l[1])
        return activation(z)

    def _check_init_states(self, batch_size, init_states):
        if not isinstance(init_states, tensor.QTensor):
            raise ValueError("init_states not valid")
        wanted = [self.num_layers * self.num_directions, batch_size, self.hidden_size]
        if init_states.shape != wanted:
            raise AssertionError("%s.forward: init_states should be [num_layers * num_directions, batch, "
                                 "hidden_size] = %s, got %s" % (type(self).__name__, wanted, init_states.shape))

    # ---- passes over padded batches

    def _stacked_dynamic_rnn(self, x, init_h, weight):
        """stacked bidirectional dynamic_rnn"""
        sequence_length = x.shape[0]
        pre_layer = x
        hn = []
        block = (2 if self.use_bias else 1) * 2
        for i in range(self.num_layers):
            weight_fw = weight[i * block:(i + 1) * block]
            output, h_fw = _run_steps(self, pre_layer, init_h[i, :, :], weight_fw, range(sequence_length))
            pre_layer = output
            hn.append(tensor.unsqueeze(h_fw, 0))
        status_h = tensor.concatenate(hn, 0) if self.num_layers > 1 else hn[0]
        return output, status_h

    def _stacked_bi_dynamic_rnn(self, x, init_h, weight):
        """stacked bidirectional dynamic_rnn"""
        sequence_length = x.shape[0]
        pre_layer = x
        hn = []
        block = (2 if self.use_bias else 1) * 2
        for i in range(self.num_layers):
            offset = i * 2
            weight_fw = weight[offset * block:(offset + 1) * block]
            weight_bw = weight[(offset + 1) * block:(offset + 2) * block]
            y_fw, h_fw = _run_steps(self, pre_layer, init_h[offset, :, :], weight_fw, range(sequence_length))
            y_bw, h_bw = _run_steps(self, pre_layer, init_h[offset + 1, :, :], weight_bw,
                                         range(sequence_length - 1, -1, -1))
            y_bw = tensor.flip(y_bw, [0])
            output = tensor.concatenate((y_fw, y_bw), 2)
            pre_layer = output
            hn.append(tensor.unsqueeze(h_fw, 0))
            hn.append(tensor.unsqueeze(h_bw, 0))
        return output, tensor.concatenate(hn, 0)

    def _zero_states(self, batch_size, like):
        """Zero initial states in the dtype and on the device of ``like``, recorded as a
        constant while an export traces: the exported model starts from them, not from
        an input of its own. Made before the records are switched off."""
        h0 = tensor.zeros([self.num_layers * self.num_directions, batch_size, self.hidden_size],
                          device=like.device, dtype=like.dtype)
        record_tensor_constant(h0)
        return h0

    def forward(self, x, init_states=None):
        try:
            check_layer_input(self, x)
            _check_features(self, x, ["batch", "seq_len"] if self.batch_first else ["seq_len", "batch"])
            if self.batch_first:
                batch_size, _, _ = x.shape
            else:
                _, batch_size, _ = x.shape
            if init_states is None:
                h0 = self._zero_states(batch_size, x)
            else:
                self._check_init_states(batch_size, init_states)
                h0 = init_states
            set_global_onnx_convert_config_value("save_opinfo", False)
            x0 = tensor.permute(x, [1, 0, 2]) if self.batch_first else x
            if self.num_directions == 2:
                out, h_t = self._stacked_bi_dynamic_rnn(x0, h0, self._flat_weights)
            else:
                out, h_t = self._stacked_dynamic_rnn(x0, h0, self._flat_weights)
            if self.batch_first:
                out = tensor.permute(out, [1, 0, 2])
            self.register_opinfo(x, h0, out, h_t)
        finally:
            # Also after a failed pass: recording left off would drop every later record.
            set_global_onnx_convert_config_value("save_opinfo", True)
        return out, h_t

    forward.__doc__ = _FORWARD_DOC

    # ---- export record

    def register_opinfo(self, x, h0, y, y_h):
        attribute = {}
        attribute["direction"] = 2 if self.num_directions == 2 else 0
        attribute["hidden_size"] = self.hidden_size
        attribute["num_layers"] = self.num_layers
        attribute["use_bias"] = self.use_bias
        attribute["layout"] = 1 if self.batch_first is True else 0
        attribute["opname"] = id(self)
        attribute["seq_len"] = x.shape[1] if self.batch_first is True else x.shape[0]
        attribute["batch_size"] = x.shape[0] if self.batch_first is True else x.shape[1]
        attribute["nonlinearity"] = self.mode
        inputs = [x, h0] + list(self._flat_weights)
        outputs = [y, y_h]
        info = OPNodesInfo(
            opid=int(str(id(self)) + str(id(y))),
            opname=self.__class__.__name__,
            op_input_id_lists=value_names(inputs),
            op_input_shape_lists=[t.shape for t in inputs],
            op_output_id_list=value_names(outputs),
            op_output_shape_list=[t.shape for t in outputs],
            op_attribute=attribute,
            op_para_buffer_id_lists=[str(id(w)) for w in self._flat_weights],
            op_para_buffer_shape_lists=[w.shape for w in self._flat_weights],
            op_input_dtype_lists=[t.dtype for t in inputs],
            op_output_dtype_lists=[t.dtype for t in outputs])
        for t in outputs:
            t.oplinkinfo = info
            # The export walks these links back to the records of the inputs.
            t.link_nodes = _graph.graph_nodes([(source, None, "") for source in inputs])


class Dynamic_RNN(Module):
    """Multi-layer simple recurrent layer over packed batches of sequences of different
    lengths; only the sequences still running at a time step pass through the cell.

    Each layer and direction computes h' = act(x_t W_ih + b_ih + h_t W_hh + b_hh), act
    being tanh or relu; weights are stored [in, out].

    The input is a ``PackedSequence`` whose ``data`` holds the rows of each time step,
    longest sequences first; the output is a ``PackedSequence`` of the same layout
    with num_directions * hidden_size columns, and the final states
    [num_layers * num_directions, batch, hidden_size] come back in the caller's
    batch order.

    :param input_size: features of the input
    :param hidden_size: size of the hidden state
    :param num_layers: stacked layers, default 1
    :param nonlinearity: "tanh" (default) or "relu"
    :param batch_first: stored, without effect on packed input
    :param use_bias: with biases, default True
    :param bidirectional: two directions, default False
    :param dtype: element type of the parameters, None for the default
    :param name: a name, unused

    Example::

        import numpy as np
        from zazezad.nn.rnn import Dynamic_RNN
        from zazezad.tensor import QTensor, tensor

        padded = QTensor(np.ones((3, 3, 4), np.float32))   # three sequences of 3, 2 and 1 steps
        packed = tensor.pack_padded_sequence(padded, [3, 2, 1], batch_first=True)
        out, hn = Dynamic_RNN(4, 6)(packed)
    """

    __init__ = RNN.__init__
    reset_parameters = RNN.reset_parameters
    __setattr__ = RNN.__setattr__
    step = RNN.step
    _check_init_states = RNN._check_init_states
    _zero_states = RNN._zero_states

    # ---- time loops over packed rows

    def _packed_reverse_layer(self, batch_sizes, layer_input, init_h, weight, offset):
        block = (2 if self.use_bias else 1) * 2
        step_outputs = []
        input_offset = layer_input.shape[0]
        num_steps = len(batch_sizes)
        last_batch_size = batch_sizes[num_steps - 1]
        weight_bw = weight[(offset + 1) * block:(offset + 2) * block]
        init_h_bw = init_h[offset + 1, :, :]
        hidden = init_h_bw[0:batch_sizes[num_steps - 1]]
        for i in range(num_steps - 1, -1, -1):
            cur_batch_size = batch_sizes[i]
            step_input = layer_input[input_offset - cur_batch_size:input_offset]
            input_offset -= cur_batch_size
            inc = cur_batch_size - last_batch_size
            if inc > 0:
                # Sequences that end at this step join with their own initial state.
                hidden = tensor.concatenate([hidden, init_h_bw[last_batch_size:cur_batch_size]], 0)
            last_batch_size = cur_batch_size
            hidden = self.step(step_input, hidden, weight_bw)
            step_outputs.append(hidden)
        step_outputs.reverse()
        return tensor.concatenate(step_outputs, 0), hidden

    def _packed_layer(self, batch_sizes, layer_input, init_h, weight, offset):
        block = (2 if self.use_bias else 1) * 2
        step_outputs = []
        hiddens = []
        input_offset = 0
        num_steps = len(batch_sizes)
        last_batch_size = batch_sizes[0]
        hidden = init_h[offset, :, :]
        weight_fw = weight[offset * block:(offset + 1) * block]
        for i in range(num_steps):
            cur_batch_size = batch_sizes[i]
            step_input = layer_input[input_offset:input_offset + cur_batch_size]
            input_offset += cur_batch_size
            dec = last_batch_size - cur_batch_size
            if dec > 0:
                # The last ``dec`` sequences ended at the previous step: keep their states.
                hiddens.append(hidden[last_batch_size - dec:last_batch_size])
                hidden = hidden[0:last_batch_size - dec]
            last_batch_size = cur_batch_size
            hidden = self.step(step_input, hidden, weight_fw)
            step_outputs.append(hidden)
        hiddens.append(hidden)
        hiddens.reverse()
        return tensor.concatenate(step_outputs, 0), tensor.concatenate(hiddens, 0)

    # ---- stacked passes

    def _stacked_dynamic_rnn(self, x, init_h, weight, batch_sizes):
        pre_layer = x
        hn = []
        for i in range(self.num_layers):
            output, hn_per_layer = self._packed_layer(batch_sizes, pre_layer, init_h, weight, i)
            pre_layer = output
            hn.append(tensor.unsqueeze(hn_per_layer, 0))
        status_h = tensor.concatenate(hn, 0) if self.num_layers > 1 else hn[0]
        return output, status_h

    def _stacked_bidir_dynamic_rnn(self, x, init_h, weight, batch_sizes):
        pre_layer = x
        hn = []
        for i in range(self.num_layers):
            offset = i * 2
            y_fw, hn_fw = self._packed_layer(batch_sizes, pre_layer, init_h, weight, offset)
            y_bw, hn_bw = self._packed_reverse_layer(batch_sizes, pre_layer, init_h, weight, offset)
            output = tensor.concatenate((y_fw, y_bw), 1)
            pre_layer = output
            hn.append(tensor.unsqueeze(hn_fw, 0))
            hn.append(tensor.unsqueeze(hn_bw, 0))
        return output, tensor.concatenate(hn, 0)

    def permute_hidden(self, hx: tensor.QTensor, permutation: list):
        check_typed(permutation, list, "permutation", "permute_hidden")
        if permutation is None:
            return hx
        return tensor.index_select(hx, 1, tensor.QTensor(permutation))

    def __call__(self, x, *args, **kwargs):
        return self.forward(x, *args, **kwargs)

    def forward(self, x, init_states=None):
        try:
            if not isinstance(x, tensor.PackedSequence):
                raise TypeError("%s.forward: x should be a PackedSequence (tensor.pack_padded_sequence), got %s"
                                % (type(self).__name__, type(x).__name__))
            _check_features(self, x.data, ["rows"])
            _check_batch_sizes(self, x.data, x.batch_sizes)
            input = x.data
            batch_sizes = x.batch_sizes
            sorted_indices = x.sort_indice
            unsorted_indices = x.unsorted_indice
            max_batch_size = int(batch_sizes[0])
            # The initial states are made while records are on, so the export reaches them.
            if init_states is None:
                h0 = self._zero_states(max_batch_size, input)
            else:
                self._check_init_states(max_batch_size, init_states)
                h0 = self.permute_hidden(init_states, sorted_indices)
            set_global_onnx_convert_config_value("save_opinfo", False)
            if self.num_directions == 2:
                out, h_t = self._stacked_bidir_dynamic_rnn(input, h0, self._flat_weights, batch_sizes)
            else:
                out, h_t = self._stacked_dynamic_rnn(input, h0, self._flat_weights, batch_sizes)
            output_packed = tensor.PackedSequence(out, batch_sizes, sorted_indices, unsorted_indices)
            self._register_packed_opinfo(input, h0, out, h_t, batch_sizes)
        finally:
            # Also after a failed pass: recording left off would drop every later record.
            set_global_onnx_convert_config_value("save_opinfo", True)
        return output_packed, self.permute_hidden(h_t, unsorted_indices)

    forward.__doc__ = _FORWARD_DOC

    register_opinfo = RNN.register_opinfo

    def _register_packed_opinfo(self, data, h0, out, h_n, batch_sizes):
        """The record of a pass over the packed rows ``data``: the time-major RNN it
        runs, over len(batch_sizes) steps and batch_sizes[0] sequences, with the step
        sizes from which the export rebuilds the padded batch and each sequence's length."""
        self.register_opinfo(data, h0, out, h_n)
        attribute = out.oplinkinfo.op_attribute
        attribute.update(layout=0, seq_len=len(batch_sizes), batch_size=int(batch_sizes[0]),
                         batch_sizes=[int(size) for size in batch_sizes])


def reset_zeros(input_tensor, hidden_size) -> None:
    stdv = 1.0 / math.sqrt(hidden_size)
    input_tensor.fill_rand_uniform_withbound_(-stdv, stdv)


def reset_layer_params(layer_input_size, hidden_size, use_bias, device, dtype=None):
    w_ih = Parameter([layer_input_size, hidden_size], zeros, device=device, dtype=dtype)
    w_hh = Parameter([hidden_size, hidden_size], zeros, device=device, dtype=dtype)
    if use_bias:
        b_ih = Parameter([hidden_size], zeros, device=device, dtype=dtype)
        b_hh = Parameter([hidden_size], zeros, device=device, dtype=dtype)
        return w_ih, w_hh, b_ih, b_hh
    return w_ih, w_hh


def reset_params_names(layer, direction, use_bias):
    suffix = "_reverse" if direction == 1 else ""
    templates = ["weight_ih_l{}{}", "weight_hh_l{}{}"]
    if use_bias:
        templates += ["bias_ih_l{}{}", "bias_hh_l{}{}"]
    return [t.format(layer, suffix) for t in templates]
