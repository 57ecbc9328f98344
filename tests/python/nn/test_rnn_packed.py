"""Dynamic_RNN over packed batches: every sequence's rows and final states equal an
RNN run over that sequence alone, in the caller's batch order."""
import numpy as np
import pytest

from zazezad.nn.rnn import RNN, Dynamic_RNN
from zazezad.tensor import PackedSequence, QTensor

rng = np.random.default_rng(31)


def pack(sequences, order):
    """The PackedSequence of ``sequences`` (caller order) sorted longest first by
    ``order`` (sorted position -> caller index), and each sequence's row numbers."""
    lengths = [len(sequences[b]) for b in order]
    batch_sizes = [sum(1 for n in lengths if n > t) for t in range(lengths[0])]
    rows, where, r = [], {b: [] for b in range(len(sequences))}, 0
    for t, size in enumerate(batch_sizes):
        for j in range(size):
            rows.append(sequences[order[j]][t])
            where[order[j]].append(r)
            r += 1
    unsorted = [order.index(b) for b in range(len(sequences))]
    return np.array(rows), batch_sizes, unsorted, where


def twin(layer):
    """An RNN with the layer's configuration and weight values, time-major."""
    other = RNN(layer.n_inputs, layer.hidden_size, layer.num_layers, layer.mode, False, layer.use_bias,
                layer.num_directions == 2)
    for a, b in zip(other._flat_weights, layer._flat_weights):
        a._copy_c_data_from(b)
    return other


LAYERS = [
    ("one_layer", dict()),
    ("relu_no_bias", dict(nonlinearity="relu", use_bias=False)),
    ("two_layers_bidirectional", dict(num_layers=2, bidirectional=True)),
]


@pytest.mark.parametrize("config", [c[1] for c in LAYERS], ids=[c[0] for c in LAYERS])
@pytest.mark.parametrize("order", [[1, 2, 0], [0, 1, 2]], ids=["unsorted", "sorted"])
def test_each_sequence_equals_a_pass_over_it_alone(default_float64, config, order):
    layer = Dynamic_RNN(4, 5, **config)
    lengths = [1, 3, 2] if order == [1, 2, 0] else [3, 2, 1]
    sequences = [rng.normal(size=(n, 4)) for n in lengths]
    data, batch_sizes, unsorted, where = pack(sequences, order)
    count = layer.num_layers * layer.num_directions
    h0 = rng.normal(size=(count, 3, 5))
    packed = PackedSequence(QTensor(data), batch_sizes, order, unsorted)
    out, hn = layer(packed, QTensor(h0))
    assert out.batch_sizes is batch_sizes and out.sort_indice is order and out.unsorted_indice is unsorted
    assert out.data.shape == [6, 5 * layer.num_directions] and hn.shape == [count, 3, 5]
    alone = twin(layer)
    for b, seq in enumerate(sequences):
        want_out, want_hn = alone(QTensor(seq[:, None, :]), QTensor(h0[:, b:b + 1, :].copy()))
        # The batch and the lone sequence go through matrix products whose last bits
        # depend on their shapes and on how the work was split: a few units in the last place.
        np.testing.assert_allclose(out.data.to_numpy()[where[b]], want_out.to_numpy()[:, 0], rtol=1e-12, atol=1e-15)
        np.testing.assert_allclose(hn.to_numpy()[:, b], want_hn.to_numpy()[:, 0], rtol=1e-12, atol=1e-15)


def test_final_states_of_a_sorted_batch(default_float64):
    layer = Dynamic_RNN(2, 3, bidirectional=True)
    data = rng.normal(size=(6, 2))
    out, hn = layer(PackedSequence(QTensor(data), [3, 2, 1], None, None))
    rows = out.data.to_numpy()
    # Forward: sequence j ends at step len - 1, whose rows are 0-2, 3-4 and 5.
    np.testing.assert_array_equal(hn.to_numpy()[0], rows[[5, 4, 2], :3])
    # Backward: every sequence ends at its first step, rows 0-2.
    np.testing.assert_array_equal(hn.to_numpy()[1], rows[[0, 1, 2], 3:])


def test_without_indices_states_pass_unpermuted():
    layer = Dynamic_RNN(2, 3)
    h0 = QTensor(np.zeros((1, 2, 3), np.float32))
    assert layer.permute_hidden(h0, None) is h0
    packed = PackedSequence(QTensor(np.ones((4, 2), np.float32)), [2, 2], None, None)
    out, hn = layer(packed)
    out_h0, hn_h0 = layer(packed, h0)
    np.testing.assert_array_equal(hn.to_numpy(), hn_h0.to_numpy())
    np.testing.assert_array_equal(hn.to_numpy()[0, 0], hn.to_numpy()[0, 1])


def test_permute_hidden_selects_along_the_batch_axis():
    hx = QTensor(np.arange(12.0).reshape(1, 4, 3))
    got = Dynamic_RNN(2, 3).permute_hidden(hx, [2, 0, 3, 1])
    np.testing.assert_array_equal(got.to_numpy(), hx.to_numpy()[:, [2, 0, 3, 1]])


@pytest.mark.parametrize("indices", [(0, 1), np.array([0, 1])], ids=["tuple", "array"])
def test_permutation_must_be_a_list(opinfo_switch, indices):
    layer = Dynamic_RNN(2, 3)
    packed = PackedSequence(QTensor(np.ones((4, 2), np.float32)), [2, 2], [0, 1], indices)
    opinfo_switch.set_global_onnx_convert_config_value("save_opinfo", False)
    with pytest.raises(TypeError):
        layer(packed)
    # The unsorted indices are used after the pass, once recording is on again.
    assert opinfo_switch.global_dict["save_opinfo"] is True
    packed = PackedSequence(QTensor(np.ones((4, 2), np.float32)), [2, 2], indices, [0, 1])
    with pytest.raises(TypeError):
        layer(packed, QTensor(np.zeros((1, 2, 3), np.float32)))


def test_call_equals_forward_and_records_the_packed_pass(opinfo_switch):
    layer = Dynamic_RNN(2, 3, num_layers=2)
    packed = PackedSequence(QTensor(rng.normal(size=(5, 2)).astype(np.float32)), [3, 2], [2, 0, 1], [1, 2, 0])
    opinfo_switch.set_global_onnx_convert_config_value("save_opinfo", False)
    out, hn = layer(packed)
    assert opinfo_switch.global_dict["save_opinfo"] is True
    again, hn_again = layer.forward(packed)
    np.testing.assert_array_equal(out.data.to_numpy(), again.data.to_numpy())
    np.testing.assert_array_equal(hn.to_numpy(), hn_again.to_numpy())
    record = out.data.oplinkinfo
    assert record.opname == "Dynamic_RNN" and record.op_input_id_lists[0] == str(id(packed.data))
    assert {k: record.op_attribute[k] for k in ("layout", "seq_len", "batch_size", "batch_sizes")} == \
        {"layout": 0, "seq_len": 2, "batch_size": 3, "batch_sizes": [3, 2]}


def test_packed_pass_from_a_padded_batch_trains_its_weights():
    from zazezad.tensor import tensor
    padded = QTensor(rng.normal(size=(3, 4, 2)).astype(np.float32), requires_grad=True)
    packed = tensor.pack_padded_sequence(padded, [4, 2, 1], batch_first=True)
    layer = Dynamic_RNN(2, 3, bidirectional=True)
    out, hn = layer(packed)
    (out.data.sum() + hn.sum()).backward()
    assert padded.grad.shape == [3, 4, 2]
    # Padding rows never reach the cell.
    np.testing.assert_array_equal(padded.grad.to_numpy()[2, 1:], 0)
    assert all(w.grad is not None for w in layer.parameters())


def _wrong_batch_sizes(rows, batch_sizes, shown):
    return (PackedSequence(QTensor(np.ones((rows, 2), np.float32)), batch_sizes, None, None), ValueError,
            "Dynamic_RNN.forward: x.batch_sizes should be positive, non-increasing and sum to the %d rows of "
            "x.data, got %s" % (rows, shown))


@pytest.mark.parametrize("x, kind, message", [
    (QTensor(np.ones((2, 3, 2), np.float32)), TypeError,
     "Dynamic_RNN.forward: x should be a PackedSequence (tensor.pack_padded_sequence), got QTensor"),
    (PackedSequence(QTensor(np.ones((3, 4), np.float32)), [2, 1], None, None), ValueError,
     "Dynamic_RNN.forward: x should be [rows, input_size] with input_size 2, got shape [3, 4]"),
    (PackedSequence(QTensor(np.ones((3, 1, 2), np.float32)), [2, 1], None, None), ValueError,
     "Dynamic_RNN.forward: x should be [rows, input_size] with input_size 2, got shape [3, 1, 2]"),
    # Rows past the data: step 1 would get one row and broadcast it over two states.
    _wrong_batch_sizes(3, [2, 2], "[2, 2]"),
    # Rows left over: the reverse loop would start on them.
    _wrong_batch_sizes(5, [2, 2], "[2, 2]"),
    # A growing batch would start sequence 1 from sequence 0's state.
    _wrong_batch_sizes(3, [1, 2], "[1, 2]"),
    _wrong_batch_sizes(2, [2, 0], "[2, 0]"),
    _wrong_batch_sizes(2, [65536] * 32768, "32768 sizes summing to 2147483648"),
], ids=["padded tensor", "feature count", "rows of two axes", "rows past the data", "rows left over",
        "growing batch", "empty step", "rows summing to 2^31"])
def test_an_input_the_layer_cannot_read_is_refused_by_name(opinfo_switch, x, kind, message):
    with pytest.raises(kind) as err:
        Dynamic_RNN(2, 3)(x)
    assert str(err.value) == message
    assert opinfo_switch.global_dict["save_opinfo"] is True


def test_wrong_initial_states_are_refused():
    layer = Dynamic_RNN(2, 3)
    packed = PackedSequence(QTensor(np.ones((3, 2), np.float32)), [2, 1], None, None)
    with pytest.raises(AssertionError):
        layer(packed, QTensor(np.zeros((1, 3, 3), np.float32)))
    with pytest.raises(ValueError, match="init_states not valid"):
        layer(packed, [0.0])
