import os
import random

import matplotlib.pyplot as plt
import numpy as np
import pytest

from zazezad.qnn.qp import neuron_model
from zazezad.qnn.qp.neuron_model import CombinationMap, QuantumNeuron

plt.switch_backend("agg")


@pytest.fixture(scope="module")
def neuron():
    return QuantumNeuron()


def hamming_key(base, flips):
    key = list(base)
    for i in flips:
        key[i] = 1 - key[i]
    return tuple(key)


ALL_ONES = (1,) * 16


# ---- combinations

def test_combination_tables():
    tables = CombinationMap().get_combinations()
    assert [len(t) for t in tables] == [16, 64, 16, 2]
    assert tables[0][0] == [0, 0, 0, 0] and tables[0][1] == [0, 0, 0, 1] and tables[0][15] == [1, 1, 1, 1]
    assert tables[1][0] == [0] * 6 and tables[1][1] == [0, 0, 0, 0, 0, [2, 3]]
    assert tables[1][32] == [[0, 1], 0, 0, 0, 0, 0]
    assert tables[1][63] == [[0, 1], [0, 2], [0, 3], [1, 2], [1, 3], [2, 3]]
    assert tables[2][15] == [[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]]
    assert tables[3] == [[0], [[0, 1, 2, 3]]]


def test_combination_lists_are_fresh_and_follow_the_qubit_count():
    cmap = CombinationMap()
    first = cmap.get_combinations()
    first[1][63][0].append(9)
    assert cmap.get_combinations()[1][63][0] == [0, 1] and first[1][63][1] == [0, 2]
    cmap.n_qubits = 2
    assert cmap.get_combinations() == [[[0, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 0, 1, 1]], [[0], [[0, 1]]]]
    with pytest.raises(TypeError):
        CombinationMap(4)


# ---- patterns and data

@pytest.mark.parametrize("idx, target, picks", [
    (0, (1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1), {
        0: (1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1), 5: (1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1),
        9: (1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1), 29: (1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1),
        42: (1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1)}),
    (1, (1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1), {
        0: (1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1), 42: (1, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1)}),
])
def test_patterns(idx, target, picks):
    positive, w_target = QuantumNeuron._pattern(None, idx)
    assert tuple(w_target) == target and w_target.dtype == np.int64
    assert len(positive) == 43 == len(set(positive)) and target not in positive
    for position, key in picks.items():
        assert positive[position] == key


def test_pattern_selection_by_equality():
    assert QuantumNeuron._pattern(None, 2) is None and QuantumNeuron._pattern(None, -1) is None
    assert QuantumNeuron._pattern(None, 0.0)[0] == QuantumNeuron._pattern(None, False)[0] == \
        QuantumNeuron._pattern(None, 0)[0]
    assert QuantumNeuron._pattern(None, True)[0] == QuantumNeuron._pattern(None, 1)[0]


@pytest.mark.parametrize("count, expected", [(0, (0, 0)), (1, (1, 0)), (10, (9, 1)), (20, (17, 3))])
def test_random_split_sizes(capsys, count, expected):
    cir = {(i,): "c%d" % i for i in range(count)}
    labels = {(i,): i % 2 for i in range(count)}
    train_data, test_data, train_lab, test_lab = QuantumNeuron.random_split_data(None, cir, labels)
    assert (len(train_data), len(test_data)) == expected
    assert capsys.readouterr().out == "total data: %d / train data: %d\n" % (count, expected[0])
    assert list(train_data) == list(train_lab) and list(test_data) == list(test_lab)
    assert all(train_data[k] == cir[k] and train_lab[k] == labels[k] for k in train_data)


def test_generated_data(neuron, capsys):
    random.seed(3)
    size = len(neuron.input_state_cir_dict)
    train_lab, test_lab = neuron.gen_4bitstring_data()
    out = capsys.readouterr().out
    assert out.count("postive pattern ") == 44 and "total data: 544 / train data: 463" in out
    assert len(train_lab) == 463 and len(test_lab) == 81
    assert sum(train_lab.values()) + sum(test_lab.values()) == 44
    assert list(neuron.training_data_cir_map) == list(train_lab)
    assert list(neuron.test_data_cir_map) == list(test_lab)
    assert all(neuron.training_data_cir_map[k] is neuron.input_state_cir_dict[k] for k in train_lab)
    assert len(neuron.input_state_cir_dict) == size
    random.seed(3)
    again = neuron.gen_4bitstring_data()
    assert list(again[0].items()) == list(train_lab.items()) and list(again[1].items()) == list(test_lab.items())


def test_generated_data_without_negatives(neuron, capsys):
    neuron.random_sample_neg_num = 0
    try:
        train_lab, test_lab = neuron.gen_4bitstring_data()
    finally:
        neuron.random_sample_neg_num = 500
    assert "total data: 44 / train data: 38" in capsys.readouterr().out
    assert len(test_lab) == 6 and set(train_lab.values()) | set(test_lab.values()) == {1}


def test_data_for_other_sizes_is_refused(neuron, capsys):
    neuron.n_qubits = 5
    try:
        with pytest.raises(ValueError, match="only generate data of 4 qubits,described in thesis.                YOU"):
            neuron.gen_4bitstring_data()
        with pytest.raises(ValueError, match="Not valid qubits, shoudl >=4"):
            neuron.gen_candidate_circuits(neuron.get_gate_combinations())
    finally:
        neuron.n_qubits = 4
    assert capsys.readouterr().out == ""


# ---- construction, circuits and activation

def test_constructed_neuron(neuron):
    assert len(neuron.qubits) == 5 and len(neuron.cubits) == 1
    assert neuron.trial_num == 40 and neuron.random_sample_neg_num == 500
    keys = neuron.input_state_cir_dict.keys()
    assert len(keys) == 32768 and keys == neuron.weight_state_cir_dict.keys()
    assert all(len(k) == 16 and k[0] == 1 for k in keys)
    first = neuron.get_gate_combinations()
    second = neuron.get_gate_combinations()
    assert first == second and first is not second


def gate_names(circuit):
    return [(op.name, tuple(q.addr for q in op.qubits), tuple(q.addr for q in op.controls + controls))
            for op, controls, _ in circuit.walk()]


def test_candidate_zero_is_the_plain_superposition(neuron):
    inputs = neuron.input_state_cir_dict[ALL_ONES]
    assert gate_names(inputs) == [("H", (i,), ()) for i in range(4)]
    assert gate_names(neuron.weight_state_cir_dict[ALL_ONES]) == []


@pytest.mark.parametrize("vectors, gates", [
    (([0, 0, 0, 1], [0] * 6, [0] * 4, [0]), [("Z", (3,), ())]),
    (([0] * 4, [0, 0, 0, 0, 0, [2, 3]], [0] * 4, [0]), [("CZ", (2, 3), ())]),
    (([0] * 4, [0, 0, 0, 0, 0, (2, 3)], [0] * 4, [0]), []),
    (([0] * 4, [0] * 6, [0, [0, 1, 3], 0, 0], [0]), [("Z", (3,), (0, 1))]),
    (([0] * 4, [0] * 6, [0] * 4, [[7]]), [("Z", (3,), (0, 1, 2))]),
])
def test_sign_gates(neuron, vectors, gates):
    assert gate_names(neuron.Hypergraph_state_cicuits(*vectors, True)) == [("H", (i,), ()) for i in range(4)] + gates
    assert gate_names(neuron.Hypergraph_state_cicuits(*vectors, False)) == gates


def test_single_z_key(neuron):
    z3 = neuron.Hypergraph_state_cicuits([0, 0, 0, 1], [0] * 6, [0] * 4, [0], True)
    key = [k for k, c in neuron.input_state_cir_dict.items() if gate_names(c) == gate_names(z3)][0]
    assert [i for i, b in enumerate(key) if b == 0] == list(range(8, 16))


@pytest.mark.parametrize("flips, expected", [((), 1), ((1, 2), 1), ((1, 2, 3), 0), (range(8, 16), 0)])
def test_activation_by_hamming_distance(neuron, flips, expected):
    base = ALL_ONES
    other = hamming_key(base, flips)
    assert neuron.active_function(neuron.input_state_cir_dict[base], neuron.weight_state_cir_dict[other]) == expected


def test_activation_threshold_is_strict(neuron, monkeypatch):
    monkeypatch.setattr(neuron_model.pm, "run_with_configuration", lambda prog, cbits, shots: {"0": 500, "1": 500})
    assert neuron.active_function(neuron.input_state_cir_dict[ALL_ONES], neuron.weight_state_cir_dict[ALL_ONES]) == 0


# ---- training and prediction

def test_update_and_search(neuron, monkeypatch):
    key = ALL_ONES
    labels = {key: 1}
    assert neuron.update(key, key, 1, None, None, labels) is key
    assert neuron.update(key, key, 2, None, None, labels) is None
    assert neuron.update(key, key, True, None, None, {key: 1.0}) is key
    neuron.trial_num = 0
    try:
        far = hamming_key(key, range(8, 16))
        assert neuron.get_predict(key, far, neuron.input_state_cir_dict, neuron.weight_state_cir_dict, 1) is far
    finally:
        neuron.trial_num = 40
    outside = (0,) + (1,) * 15
    assert neuron.get_predict(key, outside, neuron.input_state_cir_dict, {}, 1) is outside


def test_pred_prints_the_count_of_the_set(neuron, capsys):
    labels = {ALL_ONES: 1, hamming_key(ALL_ONES, range(8, 16)): 0}
    assert neuron.pred(labels, ALL_ONES) == 1.0
    assert capsys.readouterr().out == "accuracy: 1.000000, number of test: 2\n"
    with pytest.raises(ZeroDivisionError):
        neuron.pred({}, ALL_ONES)


def test_train_refuses_other_labels_before_drawing(neuron):
    state = np.random.get_state()
    with pytest.raises(ValueError, match="labels must be 0 or 1"):
        neuron.train({ALL_ONES: 2})
    with pytest.raises(ValueError, match="labels must be 0 or 1"):
        neuron.train({ALL_ONES: 1}, {ALL_ONES: -1})
    assert np.array_equal(np.random.get_state()[1], state[1])


def test_end_to_end_training(neuron, capsys, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    random.seed(0)
    np.random.seed(0)
    train_lab, test_lab = neuron.gen_4bitstring_data()
    capsys.readouterr()
    found = neuron.train(train_lab, test_lab)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 48
    assert [line.rsplit(" ", 1)[1] for line in lines] == ["463", "81"] * 24
    assert float(lines[-2].split()[1].rstrip(",")) >= 0.9
    assert found in neuron.weight_state_cir_dict and all(type(b) is int for b in found)
    assert plt.get_fignums() == []
    image = plt.imread(tmp_path / "QP.png")
    assert image.ndim == 3
    labelled = {**train_lab, **test_lab}
    chosen = next(tuple(t) for t in (QuantumNeuron._pattern(None, i)[1] for i in (0, 1)) if tuple(t) in labelled)
    capsys.readouterr()
    assert neuron.pred(test_lab, chosen) >= 0.95


def test_training_without_test_labels_draws_one_curve(neuron, capsys, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    random.seed(1)
    np.random.seed(1)
    train_lab, _ = neuron.gen_4bitstring_data()
    capsys.readouterr()
    drawn = []
    real_plot = plt.plot
    monkeypatch.setattr(neuron_model.plt, "plot", lambda *a, **k: drawn.append(k.get("label")) or real_plot(*a, **k))
    neuron.train(train_lab)
    assert len(capsys.readouterr().out.splitlines()) == 24
    assert drawn == ["train"] and plt.get_fignums() == []
    assert (tmp_path / "QP.png").exists()


def test_the_curves_drawn_into_a_fifo_go_into_it(tmp_path, monkeypatch, fifo_reader):
    monkeypatch.chdir(tmp_path)
    fifo = fifo_reader(tmp_path / "QP.png")
    QuantumNeuron._plot_curves(None, [0.5, 0.75], [0.25, 0.5])
    received = fifo.received()
    assert os.listdir(tmp_path) == ["QP.png"] and not os.path.isfile(fifo.path)
    assert received is not None and received.startswith(b"\x89PNG")
