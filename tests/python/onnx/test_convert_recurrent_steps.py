"""The recurrent conversion's weight steps (gate order, joins, transposes, the
direction axis) and initial-state slices, by name and in onnxruntime."""
import numpy as np
import pytest
from onnx import helper, numpy_helper

from zazezad.onnx import convert
from zazezad.onnx.convert import RecurrentSteps

from onnx_harness import assemble, check, run, value_info

pytestmark = pytest.mark.usefixtures("fresh_registry")

GRU = [1, 0, 2, 4, 3, 5, 7, 6, 8, 10, 9, 11]
LSTM = [0, 3, 1, 2, 4, 7, 5, 6, 8, 11, 9, 10, 12, 15, 13, 14]
PERMUTATIONS = {"GRU": GRU, "LSTM": LSTM, "RNN": list(range(8))}
GATES = {"RNN": 1, "GRU": 3, "LSTM": 4}


def chunk(gates, bias=True, tag=""):
    kinds = ["w", "r", "bw", "br"] if bias else ["w", "r"]
    return [tag + kind + str(g) for kind in kinds for g in range(gates)]


def steps(rnn_type, chunks, opname="lstm_NODE_GLOBAL_ID_7", num_layers=1):
    return RecurrentSteps(rnn_type, opname, chunks, num_layers, PERMUTATIONS[rnn_type])


@pytest.mark.parametrize("rnn_type,bias,joins", [
    ("LSTM", True, [["w0", "w3", "w1", "w2"], ["r0", "r3", "r1", "r2"], ["bw0", "bw3", "bw1", "bw2"],
                    ["br0", "br3", "br1", "br2"]]),
    ("GRU", True, [["w1", "w0", "w2"], ["r1", "r0", "r2"], ["bw1", "bw0", "bw2"], ["br1", "br0", "br2"]]),
    ("LSTM", False, [["w0", "w3", "w1", "w2"], ["r0", "r3", "r1", "r2"]]),
    ("GRU", False, [["w1", "w0", "w2"], ["r1", "r0", "r2"]]),
])
def test_reform_joins_gates_in_onnx_order(rnn_type, bias, joins):
    c = chunk(GATES[rnn_type], bias)
    nodes = steps(rnn_type, [c]).reform_weights(c, 0, bias, PERMUTATIONS[rnn_type])
    built = [n for n in nodes if n is not None]
    assert [list(n.input) for n in built] == joins and len(nodes) == 4
    assert [helper.get_attribute_value(n.attribute[0]) for n in built] == [1, 1, 0, 0][:len(built)]
    assert all(n.name == "" for n in built)


def test_reform_defaults_to_the_gru_permutation():
    c = chunk(3)
    w, r, bw, br = steps("GRU", [c], opname="g").reform_weights(c, 2)
    assert list(w.input) == ["w1", "w0", "w2"] and list(br.input) == ["br1", "br0", "br2"]
    assert [w.output[0], r.output[0], bw.output[0], br.output[0]] == \
        ["g_Wconcated_not_t2", "g_Rconcated_not_t2", "g_BWconcated_2", "g_BRconcated_2"]


def test_transform_names_and_axes_initializer():
    init_list = []
    nodes, names = steps("LSTM", [chunk(4, tag="a"), chunk(4)]).transform_weights(1, init_list)
    base = "lstm_NODE_GLOBAL_ID_7"
    assert names == (base + "_Wconcated_1_unsqueeze", base + "_Rconcated_1_unsqueeze",
                     base + "_Bconcated_1_concated_unsqueeze")
    assert [n.op_type for n in nodes] == ["Concat", "Concat", "Transpose", "Transpose", "Concat", "Concat",
                                          "Concat", "Unsqueeze", "Unsqueeze", "Unsqueeze"]
    assert [(t.name, list(t.int64_data)) for t in init_list] == [(base + "_Wconcated_1_axis_0", [0])]
    assert all(n.input[1] == base + "_Wconcated_1_axis_0" for n in nodes[7:])


@pytest.mark.parametrize("bias,op_types", [
    (True, ["Transpose", "Transpose", "Identity", "Identity", "Concat"] + ["Unsqueeze"] * 3),
    (False, ["Transpose", "Transpose", "Unsqueeze", "Unsqueeze"]),
])
def test_rnn_chunks_are_not_reordered(bias, op_types):
    s = steps("RNN", [["w", "r", "bw", "br"] if bias else ["w", "r"]], opname="rnn")
    nodes, names = (s.transform_weights if bias else s.transform_weights_no_bias)(0, [])
    assert [n.op_type for n in nodes] == op_types and len(names) == (3 if bias else 2)
    assert [n.input[0] for n in nodes[:4 if bias else 2]] == (["w", "r", "bw", "br"] if bias else ["w", "r"])


def test_directions_of_one_layer_have_disjoint_names():
    init_list = []
    s = steps("GRU", [chunk(3, False, "f"), chunk(3, False, "b")], opname="gru_NODE_GLOBAL_ID_1")
    forward, _ = s.transform_weights_no_bias(0, init_list)
    backward, _ = s.transform_weights_no_bias(1, init_list)
    assert not {o for n in forward for o in n.output} & {o for n in backward for o in n.output}
    assert len(init_list) == 2


@pytest.mark.parametrize("args,error", [((0,), IndexError), ((3,), IndexError)])
def test_short_rnn_chunk_or_missing_layer_fails_registering_nothing(args, error):
    init_list = []
    with pytest.raises(error):
        steps("RNN", [["w", "r", "bw"]]).transform_weights(*args, init_list)
    assert init_list == [] and convert.onnx_init_dict == {}


def test_unknown_cell_type_fails():
    with pytest.raises(ValueError, match="cell"):
        RecurrentSteps("Mamba", "m", [chunk(2)], 1, list(range(8))).transform_weights(0, [])


def stacked_weights(rnn_type, bias, input_size, hidden, rng):
    g = GATES[rnn_type]
    values = [rng.normal(size=(input_size, hidden)) for _ in range(g)]
    values += [rng.normal(size=(hidden, hidden)) for _ in range(g)]
    if bias:
        values += [rng.normal(size=hidden) for _ in range(2 * g)]
    return [v.astype(np.float32) for v in values]


@pytest.mark.parametrize("rnn_type", ["RNN", "GRU", "LSTM"])
@pytest.mark.parametrize("bias", [True, False])
def test_weights_equal_numpy_in_onnxruntime(rnn_type, bias):
    rng = np.random.default_rng(3)
    input_size, hidden, g = 3, 2, GATES[rnn_type]
    names = chunk(g, bias)
    values = dict(zip(names, stacked_weights(rnn_type, bias, input_size, hidden, rng)))
    init_list = []
    s = steps(rnn_type, [names], opname="cell")
    nodes, outputs = (s.transform_weights if bias else s.transform_weights_no_bias)(0, init_list)
    order = [p for p in PERMUTATIONS[rnn_type] if p < len(names)] if rnn_type != "RNN" else range(len(names))
    permuted = [values[names[p]] for p in order]
    expected = [np.concatenate(permuted[:g], 1).T[None], np.concatenate(permuted[g:2 * g], 1).T[None]]
    if bias:
        expected.append(np.concatenate(permuted[2 * g:])[None])
    model = check(assemble(nodes, [value_info(k, v) for k, v in values.items()],
                           [value_info(n, e) for n, e in zip(outputs, expected)], init_list))
    got = run(model, values)
    for name, e in zip(outputs, expected):
        np.testing.assert_array_equal(got[name], e)


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def lstm_step(x, h, c, w, r, bw, br):
    """One LSTM step in the recorded gate order input, forget, cell, output."""
    pre = [x @ w[k] + h @ r[k] + bw[k] + br[k] for k in range(4)]
    i, f, cell, o = sigmoid(pre[0]), sigmoid(pre[1]), np.tanh(pre[2]), sigmoid(pre[3])
    c = f * c + i * cell
    return o * np.tanh(c), c


def gru_step(x, h, w, r, bw, br):
    """One GRU step in the recorded gate order reset, update, hidden."""
    reset = sigmoid(x @ w[0] + h @ r[0] + bw[0] + br[0])
    update = sigmoid(x @ w[1] + h @ r[1] + bw[1] + br[1])
    candidate = np.tanh(x @ w[2] + (reset * h) @ r[2] + bw[2] + br[2])
    return (1 - update) * candidate + update * h


@pytest.mark.parametrize("rnn_type", ["GRU", "LSTM"])
def test_onnx_cell_reads_the_recorded_gates_in_their_roles(rnn_type):
    rng = np.random.default_rng(8)
    input_size, hidden, batch, g = 3, 2, 2, GATES[rnn_type]
    names = chunk(g)
    weights = stacked_weights(rnn_type, True, input_size, hidden, rng)
    values = dict(zip(names, weights))
    init_list = []
    nodes, (w, r, b) = steps(rnn_type, [names], opname="cell").transform_weights(0, init_list)
    x = rng.normal(size=(1, batch, input_size)).astype(np.float32)
    h0 = rng.normal(size=(1, batch, hidden)).astype(np.float32)
    c0 = rng.normal(size=(1, batch, hidden)).astype(np.float32)
    inputs = dict(values, x=x, h0=h0)
    per_kind = [weights[k * g:(k + 1) * g] for k in range(4)]
    if rnn_type == "LSTM":
        inputs["c0"] = c0
        nodes.append(helper.make_node("LSTM", ["x", w, r, b, "", "h0", "c0"], ["", "h"], hidden_size=hidden))
        expected, _ = lstm_step(x[0], h0[0], c0[0], *per_kind)
    else:
        nodes.append(helper.make_node("GRU", ["x", w, r, b, "", "h0"], ["", "h"], hidden_size=hidden))
        expected = gru_step(x[0], h0[0], *per_kind)
    model = check(assemble(nodes, [value_info(k, v) for k, v in inputs.items()],
                           [value_info("h", np.float32, [1, batch, hidden])], init_list))
    np.testing.assert_allclose(run(model, inputs)["h"][0], expected, rtol=1e-5, atol=1e-6)


# ---- initial-state slices

def test_single_layer_uses_the_state_unchanged():
    init_list, pack = [], []
    assert steps("LSTM", [], num_layers=1).create_retrieve_state_node("h", [0, 1], pack, init_list) == (None, "h")
    assert init_list == pack == [] and convert.onnx_init_dict == {}


def test_two_layers_slice_their_rows_and_share_the_axis():
    init_list, pack = [], []
    s = steps("GRU", [], opname="gru_NODE_GLOBAL_ID_2", num_layers=2)
    node, name = s.create_retrieve_state_node("h", [0, 1], pack, init_list)
    assert name == "gru_NODE_GLOBAL_ID_2h_slice_0_to_1" and pack == [node]
    assert list(node.input) == ["h", "h_start_0", "h_end_1", "h_axis_0"] and list(node.output) == [name]
    s.create_retrieve_state_node("h", [1, 2], pack, init_list)
    assert [(t.name, list(t.int64_data)) for t in init_list] == [
        ("h_start_0", [0]), ("h_end_1", [1]), ("h_axis_0", [0]), ("h_start_1", [1]), ("h_end_2", [2])]
    s.create_retrieve_state_node("c", [10, 12], pack, init_list)
    assert [t.name for t in init_list[-3:]] == ["c_start_10", "c_end_12", "c_axis_0"]


def test_bidirectional_layers_slice_two_rows_each():
    init_list, pack = [], []
    s = steps("LSTM", [], opname="lstm", num_layers=2)
    h = np.arange(4 * 3 * 2, dtype=np.float32).reshape(4, 3, 2)
    names = [s.create_retrieve_state_node("h", rows, pack, init_list)[1] for rows in ([0, 2], [2, 4])]
    model = check(assemble(pack, [value_info("h", h)], [value_info(n, np.float32, [2, 3, 2]) for n in names],
                           init_list))
    out = run(model, {"h": h})
    np.testing.assert_array_equal(out[names[0]], h[0:2])
    np.testing.assert_array_equal(out[names[1]], h[2:4])
    assert [numpy_helper.to_array(t).tolist() for t in init_list] == [[0], [2], [0], [2], [4]]
