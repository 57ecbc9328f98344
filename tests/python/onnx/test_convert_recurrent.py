"""The recurrent-layer converter: node lists of one- and two-direction, stacked,
batch-first and bias-free records, and the exported stacks in onnxruntime against a
NumPy recurrence in the record's gate order and against the package's RNN layer."""
import importlib.util

import numpy as np
import pytest

from zazezad.onnx import convert

from converter_case import export_and_compare, initializer, op_types, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")

needs_steps = pytest.mark.skipif(
    not hasattr(convert, "RecurrentSteps"),
    reason="the recurrent weight and state steps of the other converter share have not landed yet")
needs_rnn_layer = pytest.mark.skipif(
    importlib.util.find_spec("zazezad.nn.rnn") is None,
    reason="the package's recurrent layer zazezad.nn.rnn has not landed yet")

GATES = {"RNN": 1, "GRU": 3, "LSTM": 4}


def record(rnn_type, *, input_size=3, hidden=4, layers=1, bidirectional=False, bias=True, batch=2,
           seq=5, batch_first=False, nonlinearity="tanh", seed=0):
    """Input names, output names, attributes and the arrays of one recorded stack, in
    the layout of the package's recurrent layer (per gate [in, hidden] weights)."""
    rng = np.random.default_rng(seed)
    directions = 2 if bidirectional else 1
    g = GATES[rnn_type]
    arrays = {"x": rng.uniform(-1, 1, [batch, seq, input_size] if batch_first else [seq, batch, input_size]),
              "h0": rng.uniform(-1, 1, [layers * directions, batch, hidden])}
    names = ["x", "h0"]
    if rnn_type == "LSTM":
        arrays["c0"] = rng.uniform(-1, 1, [layers * directions, batch, hidden])
        names.append("c0")
    for layer in range(layers):
        width = input_size if layer == 0 else hidden * directions
        for d in range(directions):
            shapes = [("w", [width, hidden]), ("r", [hidden, hidden])]
            if bias:
                shapes += [("bw", [hidden]), ("br", [hidden])]
            for kind, shape in shapes:
                for gate in range(g):
                    name = "%s%d_l%d_d%d" % (kind, gate, layer, d)
                    arrays[name] = rng.uniform(-0.8, 0.8, shape)
                    names.append(name)
    arrays = {k: v.astype(np.float32) for k, v in arrays.items()}
    attr = {"direction": 2 if bidirectional else 0, "hidden_size": hidden, "num_layers": layers,
            "use_bias": bias, "layout": 1 if batch_first else 0, "opname": 140007,
            "seq_len": seq, "batch_size": batch, "nonlinearity": nonlinearity}
    outputs = ["y", "hn"] + (["cn"] if rnn_type == "LSTM" else [])
    return names, outputs, attr, arrays


def sigmoid(v):
    return 1.0 / (1.0 + np.exp(-v))


def step(rnn_type, x, h, c, w, nonlinearity):
    """One time step in the record's gate order: GRU reset, update, hidden; LSTM input,
    forget, cell, output."""
    g = GATES[rnn_type]
    W, R = w[:g], w[g:2 * g]
    bW = w[2 * g:3 * g] if len(w) > 2 * g else [0.0] * g
    bR = w[3 * g:] if len(w) > 2 * g else [0.0] * g
    if rnn_type == "RNN":
        z = x @ W[0] + bW[0] + h @ R[0] + bR[0]
        return (np.tanh(z) if nonlinearity == "tanh" else np.maximum(z, 0.0)), c
    pre = [x @ W[k] + bW[k] for k in range(g)]
    rec = [h @ R[k] + bR[k] for k in range(g)]
    if rnn_type == "GRU":
        r, u = sigmoid(pre[0] + rec[0]), sigmoid(pre[1] + rec[1])
        n = np.tanh(pre[2] + r * rec[2])
        return (1.0 - u) * n + u * h, c
    i, f, cell, o = (sigmoid(pre[0] + rec[0]), sigmoid(pre[1] + rec[1]), np.tanh(pre[2] + rec[2]),
                     sigmoid(pre[3] + rec[3]))
    c = f * c + i * cell
    return o * np.tanh(c), c


def reference(rnn_type, names, attr, arrays):
    x = arrays["x"].astype(np.float64)
    if attr["layout"] == 1:
        x = x.transpose(1, 0, 2)
    directions = 2 if attr["direction"] == 2 else 1
    weights = [arrays[n].astype(np.float64) for n in names[3 if rnn_type == "LSTM" else 2:]]
    per = len(weights) // (attr["num_layers"] * directions)
    hs, cs = [], []
    for layer in range(attr["num_layers"]):
        outs = []
        for d in range(directions):
            row = layer * directions + d
            group = weights[row * per:(row + 1) * per]
            h = arrays["h0"][row].astype(np.float64)
            c = arrays["c0"][row].astype(np.float64) if rnn_type == "LSTM" else None
            ys = [None] * len(x)
            for t in (range(len(x)) if d == 0 else reversed(range(len(x)))):
                h, c = step(rnn_type, x[t], h, c, group, attr["nonlinearity"])
                ys[t] = h
            outs.append(np.stack(ys))
            hs.append(h)
            cs.append(c)
        x = np.concatenate(outs, axis=2)
    y = x.transpose(1, 0, 2) if attr["layout"] == 1 else x
    result = {"y": y, "hn": np.stack(hs)}
    if rnn_type == "LSTM":
        result["cn"] = np.stack(cs)
    return {k: v.astype(np.float32) for k, v in result.items()}


def convert_record(rnn_type, names, outputs, attr, inits, para=None):
    return convert.convert_RNNS(names, outputs, attr, para, rnn_type, inits)


def run_record(rnn_type, nodes, names, attr, arrays, inits):
    want = reference(rnn_type, names, attr, arrays)
    out = run_nodes(nodes, {n: arrays[n] for n in names}, want, inits)
    for k in want:
        np.testing.assert_allclose(out[k], want[k], rtol=1e-4, atol=1e-5)


def test_unknown_cell_type_fails_before_any_node():
    names, outputs, attr, _ = record("RNN")
    inits = []
    with pytest.raises(UnboundLocalError, match="weights_per_layer"):
        convert_record("GRUCell", names, outputs, attr, inits)
    assert inits == [] and convert.node_idx == 1


@needs_steps
def test_one_layer_time_major_tanh():
    names, outputs, attr, arrays = record("RNN")
    inits = []
    nodes = convert_record("RNN", names, outputs, attr, inits)
    P = "140007_NODE_GLOBAL_ID_1"
    weight_nodes = nodes[:-4]
    assert op_types(nodes[-4:]) == ["RNN", "Squeeze", "Identity", "Identity"]
    cell = nodes[-4]
    assert list(cell.input) == ["x", P + "_Wconcated_0_unsqueeze", P + "_Rconcated_0_unsqueeze",
                                P + "_Bconcated_0_concated_unsqueeze", "seq_len_2_5", "h0"]
    assert list(cell.output) == [P + "_rnn_layer_0_yout", P + "_rnn_layer_0_hout"]
    attrs = {a.name: a for a in cell.attribute}
    assert list(attrs["activations"].strings) == [b"Tanh"] and attrs["hidden_size"].i == 4
    assert "direction" not in attrs
    assert not {"Slice", "Concat"} & set(op_types(nodes[len(weight_nodes):]))
    assert "Slice" not in op_types(nodes)
    assert list(nodes[-3].input) == [P + "_rnn_layer_0_yout", P + "_rnn_layer_0_yout_axis_1"]
    assert [list(n.input) + list(n.output) for n in nodes[-2:]] == [
        [P + "_rnn_layer_0_yout_squeezed", "y"], [P + "_rnn_layer_0_hout", "hn"]]
    seq_len = initializer(inits, "seq_len_2_5")
    assert seq_len.dtype == np.int32 and seq_len.tolist() == [5, 5]
    run_record("RNN", nodes, names, attr, arrays, inits)


@needs_steps
def test_two_bidirectional_gru_layers():
    names, outputs, attr, arrays = record("GRU", layers=2, bidirectional=True)
    inits = []
    nodes = convert_record("GRU", names, outputs, attr, inits)
    P = "140007_NODE_GLOBAL_ID_1"
    cells = [n for n in nodes if n.op_type == "GRU"]
    assert len(cells) == 2
    for layer, cell in enumerate(cells):
        attrs = {a.name: a for a in cell.attribute}
        assert attrs["direction"].s == b"bidirectional" and attrs["linear_before_reset"].i == 1
        f, b = 2 * layer, 2 * layer + 1
        assert list(cell.input[1:3]) == [
            "%s_Wconcated_%d_unsqueeze_concat_%s_Wconcated_%d_unsqueeze" % (P, f, P, b),
            "%s_Rconcated_%d_unsqueeze_concat_%s_Rconcated_%d_unsqueeze" % (P, f, P, b)]
        assert cell.input[5] == "%sh0_slice_%d_to_%d" % (P, 2 * layer, 2 * layer + 2)
        after = nodes[nodes.index(cell) + 1:nodes.index(cell) + 3]
        assert op_types(after) == ["Transpose", "Reshape"]
        assert list(after[0].attribute[0].ints) == [0, 2, 1, 3]
        assert initializer(inits, after[1].input[1]).tolist() == [0, 0, -1]
    slices = [n for n in nodes if n.op_type == "Slice"]
    assert [initializer(inits, n.input[1]).tolist() + initializer(inits, n.input[2]).tolist()
            for n in slices] == [[0, 2], [2, 4]]
    joined = nodes[-3]
    assert joined.op_type == "Concat" and list(joined.input) == [c.output[1] for c in cells]
    assert joined.output == [P + "_h_out_Concated_alllayer"]
    run_record("GRU", nodes, names, attr, arrays, inits)


@needs_steps
def test_two_lstm_layers_without_bias():
    names, outputs, attr, arrays = record("LSTM", layers=2, bias=False, hidden=3)
    assert len(names) == 3 + 2 * 8
    inits = []
    nodes = convert_record("LSTM", names, outputs, attr, inits)
    zero = initializer(inits, "unused_bias_1_24")
    assert zero.dtype == np.float32 and zero.shape == (1, 24) and not zero.any()
    assert [i.name for i in inits].count("unused_bias_1_24") == 1
    slices = [n for n in nodes if n.op_type == "Slice"]
    assert [s.input[0] for s in slices] == ["h0", "c0", "h0", "c0"]
    assert [s.input[1] for s in slices] == ["h0_start_0", "c0_start_0", "h0_start_1", "c0_start_1"]
    assert op_types(nodes[-5:]) == ["Concat", "Concat", "Identity", "Identity", "Identity"]
    assert [n.output[0] for n in nodes[-5:-3]] == ["140007_NODE_GLOBAL_ID_1_h_out_Concated_alllayer",
                                                   "140007_NODE_GLOBAL_ID_1_c_out_Concated_alllayer"]
    cells = [n for n in nodes if n.op_type == "LSTM"]
    assert all(c.input[3] == "unused_bias_1_24" and len(c.input) == 7 for c in cells)
    run_record("LSTM", nodes, names, attr, arrays, inits)


@needs_steps
def test_batch_first_transposes_at_both_ends():
    names, outputs, attr, arrays = record("RNN", batch_first=True, nonlinearity="relu", bidirectional=True)
    inits = []
    nodes = convert_record("RNN", names, outputs, attr, inits)
    first = nodes[0]
    assert first.op_type == "Transpose" and list(first.input) == ["x"]
    assert first.output == ["x_bf_NODE_GLOBAL_ID_1"] and list(first.attribute[0].ints) == [1, 0, 2]
    last = nodes[-3]
    assert last.op_type == "Transpose" and list(last.attribute[0].ints) == [1, 0, 2]
    assert last.output[0].endswith("_batch_first_transposed") and nodes[-2].input == last.output
    cell = next(n for n in nodes if n.op_type == "RNN")
    assert [s for a in cell.attribute if a.name == "activations" for s in a.strings] == [b"Relu", b"Relu"]
    run_record("RNN", nodes, names, attr, arrays, inits)


@needs_steps
def test_unknown_nonlinearity_fails_at_the_first_layer():
    names, outputs, attr, _ = record("RNN", nonlinearity="gelu")
    with pytest.raises(UnboundLocalError, match="nonlinearity"):
        convert_record("RNN", names, outputs, attr, [])


@needs_steps
def test_records_of_one_export_share_only_equal_constants():
    inits, nodes = [], []
    first = record("GRU", bias=False)
    second = record("GRU", bias=False, batch=3, seq=4, seed=1)
    for (names, outputs, attr, _), tag in ((first, "a"), (second, "b")):
        renamed = [n + tag for n in names]
        nodes += convert_record("GRU", renamed, [o + tag for o in outputs], attr, inits, para=None)
    made = [i.name for i in inits]
    assert made.count("unused_bias_1_24") == 1 and {"seq_len_2_5", "seq_len_3_4"} <= set(made)
    feeds, want = {}, {}
    for (names, outputs, attr, arrays), tag in ((first, "a"), (second, "b")):
        feeds.update({n + tag: arrays[n] for n in names})
        want.update({k + tag: v for k, v in reference("GRU", names, attr, arrays).items()})
    out = run_nodes(nodes, feeds, want, inits)
    for k in want:
        np.testing.assert_allclose(out[k], want[k], rtol=1e-4, atol=1e-5)


@needs_steps
@pytest.mark.parametrize("rnn_type", ["GRU", "LSTM"])
@pytest.mark.parametrize("layers,bidirectional,bias,batch_first", [
    (1, False, True, False), (2, False, True, True), (1, True, False, False), (2, True, True, False),
    (3, False, False, True),
])
def test_gru_and_lstm_records_equal_numpy(rnn_type, layers, bidirectional, bias, batch_first):
    names, outputs, attr, arrays = record(rnn_type, layers=layers, bidirectional=bidirectional, bias=bias,
                                          batch_first=batch_first, seed=layers)
    inits = []
    nodes = convert_record(rnn_type, names, outputs, attr, inits)
    run_record(rnn_type, nodes, names, attr, arrays, inits)


@needs_steps
@needs_rnn_layer
@pytest.mark.parametrize("layers,bidirectional,batch_first,use_bias,nonlinearity", [
    (1, False, True, True, "tanh"), (1, False, False, False, "relu"), (1, True, True, False, "tanh"),
    (1, True, False, True, "relu"), (2, False, True, False, "tanh"), (2, False, False, True, "relu"),
    (2, True, True, True, "tanh"), (2, True, False, False, "relu"),
])
def test_traced_rnn_equals_the_engine(layers, bidirectional, batch_first, use_bias, nonlinearity):
    from zazezad.nn.rnn import RNN
    rnn = RNN(3, 4, num_layers=layers, nonlinearity=nonlinearity, batch_first=batch_first,
              use_bias=use_bias, bidirectional=bidirectional)
    rng = np.random.default_rng(layers)
    x = rng.uniform(-1, 1, [2, 5, 3] if batch_first else [5, 2, 3]).astype(np.float32)
    h0 = rng.uniform(-1, 1, [layers * (2 if bidirectional else 1), 2, 4]).astype(np.float32)
    model = export_and_compare(rnn, x, h0, rtol=1e-4, atol=1e-5)
    assert op_types(model.graph.node).count("RNN") == layers
