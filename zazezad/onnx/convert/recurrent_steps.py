"""The weight and initial-state steps of one recurrent-layer conversion.

A recorded layer keeps one weight tensor per gate, input axis first, in its own gate
order; the ONNX RNN, GRU and LSTM nodes read W, R and B with the gates joined in ONNX
order, transposed, under a leading direction axis. The steps add the nodes that build
them from the recorded tensors, and the Slice that cuts a layer's rows out of a stacked
initial state.
"""
import numpy as np
import onnx

from . import create_helper_tensor_node

# Both exchange the first two gates of every block of three.
_GRU_PERMUTATION = (1, 0, 2, 4, 3, 5, 7, 6, 8, 10, 9, 11)
_CELL_TYPES = ("RNN", "GRU", "LSTM")


def _node(op_type, inputs, output, **attributes):
    return onnx.helper.make_node(op_type, inputs=list(inputs), outputs=[output], **attributes)


class RecurrentSteps:
    """The steps of one recurrent-layer conversion, over the values that conversion
    fixed at its start: the cell type, the name base ``opname`` (the recorded name and
    the conversion's suffix), the weight chunks (one per layer and direction), the
    number of layers and the cell type's gate permutation."""

    def __init__(self, rnn_type, opname, layer_weights, num_layers, reform_permutation):
        self.rnn_type = rnn_type
        self.opname = opname
        self.layer_weights = layer_weights
        self.num_layers = num_layers
        self.reform_permutation = reform_permutation

    def reform_weights(self, single_laye_weights_ids, layer_id, if_use_bias=True, reform_permutation=None):
        """Concat nodes joining the chunk's per-gate input weights, recurrent weights and,
        with ``if_use_bias``, input and recurrent biases, in permuted gate order; the
        bias joins are None without biases."""
        if reform_permutation is None:
            reform_permutation = list(_GRU_PERMUTATION)
        permuted = []
        for p in reform_permutation:
            # A chunk without biases ends after its weights.
            if p >= len(single_laye_weights_ids):
                break
            permuted.append(single_laye_weights_ids[p])
        n = len(reform_permutation)
        q1, q2, q3 = n // 4, n // 2, 3 * n // 4
        base, layer = self.opname, str(layer_id)
        w_node = _node("Concat", permuted[:q1], base + "_Wconcated_not_t" + layer, axis=1)
        r_node = _node("Concat", permuted[q1:q2], base + "_Rconcated_not_t" + layer, axis=1)
        if not if_use_bias:
            return w_node, r_node, None, None
        bw_node = _node("Concat", permuted[q2:q3], base + "_BWconcated_" + layer, axis=0)
        br_node = _node("Concat", permuted[q3:], base + "_BRconcated_" + layer, axis=0)
        return w_node, r_node, bw_node, br_node

    def _ih(self, layer_index):
        return self.opname + "_Wconcated_" + str(layer_index)

    def _hh(self, layer_index):
        return self.opname + "_Rconcated_" + str(layer_index)

    def _check_cell_type(self):
        if self.rnn_type not in _CELL_TYPES:
            raise ValueError("no ONNX recurrent cell of type %r" % (self.rnn_type,))

    def _weight_nodes(self, layer_index, if_use_bias):
        """The nodes of W and R (and the two bias joins), before the direction axis."""
        chunk = self.layer_weights[layer_index]
        base, layer = self.opname, str(layer_index)
        weight_ih_out, weight_hh_out = self._ih(layer_index), self._hh(layer_index)
        if self.rnn_type == "RNN":
            nodes = [_node("Transpose", [chunk[0]], weight_ih_out, perm=[1, 0]),
                     _node("Transpose", [chunk[1]], weight_hh_out, perm=[1, 0])]
            biases = []
            if if_use_bias:
                biases = [_node("Identity", [chunk[2]], base + "_BWconcated_" + layer),
                          _node("Identity", [chunk[3]], base + "_BRconcated_" + layer)]
            return nodes, biases
        w_node, r_node, bw_node, br_node = self.reform_weights(chunk, layer_index, if_use_bias,
                                                               self.reform_permutation)
        nodes = [w_node, r_node,
                 _node("Transpose", w_node.output, weight_ih_out, perm=[1, 0]),
                 _node("Transpose", r_node.output, weight_hh_out, perm=[1, 0])]
        return nodes, [bw_node, br_node] if if_use_bias else []

    def _unsqueezed(self, nodes, names, layer_index, init_list):
        """``nodes`` followed by an Unsqueeze on axis 0 of each name, and the names."""
        axis_name = self._ih(layer_index) + "_axis_0"
        create_helper_tensor_node(np.array([0], dtype=np.int64), axis_name, init_list)
        for name in names:
            nodes.append(_node("Unsqueeze", [name, axis_name], name + "_unsqueeze"))
        return nodes, tuple(name + "_unsqueeze" for name in names)

    def transform_weights(self, layer_index, init_list):
        """(nodes, (W, R, B)) of one layer and direction with biases."""
        self._check_cell_type()
        nodes, biases = self._weight_nodes(layer_index, True)
        bias_concat_out = self.opname + "_Bconcated_" + str(layer_index) + "_concated"
        nodes.extend(biases)
        nodes.append(_node("Concat", [biases[0].output[0], biases[1].output[0]], bias_concat_out, axis=0))
        names = [self._ih(layer_index), self._hh(layer_index), bias_concat_out]
        return self._unsqueezed(nodes, names, layer_index, init_list)

    def transform_weights_no_bias(self, layer_index, init_list):
        """(nodes, (W, R)) of one layer and direction without biases."""
        self._check_cell_type()
        nodes, _ = self._weight_nodes(layer_index, False)
        return self._unsqueezed(nodes, [self._ih(layer_index), self._hh(layer_index)], layer_index, init_list)

    def create_retrieve_state_node(self, state_name, state_indices, RNNs_list, init_list):
        """(Slice node, its output) of rows [first, end) of the stacked state along axis
        0, the node appended to ``RNNs_list``; (None, the state) for a single layer."""
        if self.num_layers == 1:
            return None, state_name
        first, end = state_indices[0], state_indices[1]
        start_name = state_name + "_start_" + str(first)
        create_helper_tensor_node(np.array([first], dtype=np.int64), start_name, init_list)
        end_name = state_name + "_end_" + str(end)
        create_helper_tensor_node(np.array([end], dtype=np.int64), end_name, init_list)
        axes_name = state_name + "_axis_0"
        create_helper_tensor_node(np.array([0], dtype=np.int64), axes_name, init_list)
        out_name = self.opname + state_name + "_slice_" + str(first) + "_to_" + str(end)
        node = _node("Slice", [state_name, start_name, end_name, axes_name], out_name)
        RNNs_list.append(node)
        return node, out_name
