import math
import os

import numpy as np
import pytest

import verazara as pm
from zazezad.utils import safe_pickle
from svm_doubles import CircuitRecorder, gate_lines


@pytest.fixture
def machine():
    m = pm.CPUQVM()
    m.init_qvm()
    return m


def encoding_rows(x, n):
    rows = []
    for _ in range(2):
        for i in range(n):
            rows += [("H", (i,), ()), ("U1", (i,), (2 * x[i],))]
        for i in range(n):
            for j in range(i + 1, n):
                rows += [("CNOT", (i, j), ()), ("U1", (j,), (2 * (np.pi - x[i]) * (np.pi - x[j]),)),
                         ("CNOT", (i, j), ())]
    return rows


@pytest.mark.parametrize("n, gates", [(1, 4), (2, 14), (3, 30)])
def test_encoding_block(cs, machine, n, gates):
    x = np.array([0.3, 1.1, 2.5, 9.0])
    qubits = machine.qAlloc_many(n)
    rows = gate_lines(cs._data_encode_block_for_qsvm(x, qubits))
    assert len(rows) == gates and rows == encoding_rows(x, n)
    assert rows == gate_lines(cs._data_encode_block_for_qsvm(x[:n], qubits))


@pytest.mark.parametrize("n, rep, per_layer", [(1, 2, 2), (2, 3, 5), (3, 2, 9), (2, 0, 0)])
def test_variational_block(cs, machine, n, rep, per_layer):
    w = np.arange(1.0, 2 * n * rep + 5)
    qubits = machine.qAlloc_many(n)
    rows = gate_lines(cs._vqc_block_for_qsvm(w, qubits, rep))
    assert len(rows) == rep * per_layer
    p = 0
    expected = []
    for _ in range(rep):
        for name in ("RY", "RZ"):
            for i in range(n):
                expected.append((name, (i,), (w[p],)))
                p += 1
        expected += [("CZ", (i, j), ()) for i in range(n) for j in range(i + 1, n)]
    assert rows == expected


def test_short_vectors_fail_while_building(cs, machine):
    qubits = machine.qAlloc_many(2)
    with pytest.raises(IndexError):
        cs._vqc_block_for_qsvm(np.zeros(11), qubits)
    with pytest.raises(IndexError):
        cs._data_encode_block_for_qsvm(np.zeros(1), qubits)


@pytest.mark.parametrize("flag, direct", [(True, True), (1, True), (1.0, True), (False, False),
                                          ("yes", False), (2, False)])
def test_run_mode(cs, machine, flag, direct):
    qubits = machine.qAlloc_many(2)
    before = machine.allocated_cbit_count()
    result = cs._qcir_func(np.array([0.3, 1.1]), np.linspace(0, 1, 12), qubits, machine, 3, flag)
    assert machine.allocated_cbit_count() == before
    if direct:
        assert sum(result.values()) == pytest.approx(1.0) and all(isinstance(v, float) for v in result.values())
    else:
        assert sum(result.values()) == 1024 and len(result) <= 4
        assert all(isinstance(v, int) for v in result.values())


def test_measured_program_of_the_default_classifier(cs, machine, monkeypatch):
    seen = []
    measure = cs._measure_op_for_qsvm

    def spy(prog, qlists, m, slots):
        out = measure(prog, qlists, m, slots)
        seen.append((gate_lines(prog), slots))
        return out

    monkeypatch.setattr(cs, "_measure_op_for_qsvm", spy)
    cs._qcir_func(np.array([0.3, 1.1]), np.zeros(12), machine.qAlloc_many(2), machine, 3)
    (rows, slots), = seen
    assert slots == 1024 and len(rows) == 31
    assert [r[0] for r in rows[29:]] == ["MEASURE", "MEASURE"] and rows[14][0] == "RY"


@pytest.mark.parametrize("kind, result_is_none", [(pm.CPUQVM, False), (pm.NoiseQVM, True)])
def test_measurement_step(cs, kind, result_is_none):
    m = kind()
    m.init_qvm()
    qubits = m.qAlloc_many(2)
    prog = pm.QProg()
    prog.insert(pm.H(qubits[0]))
    result = cs._measure_op_for_qsvm(prog, qubits, m)
    assert [r[0] for r in gate_lines(prog)] == ["H", "MEASURE", "MEASURE"]
    assert m.allocated_cbit_count() == 0
    assert (result is None) == result_is_none
    if not result_is_none:
        assert sum(result.values()) == 1024


@pytest.mark.parametrize("key, label", [
    ("00", 0), ("11", 0), ("01", 1), ("10", 1),
    ("000", 0), ("100", 0), ("110", 1), ("101", 1), ("111", 1),
    ("0000", 0), ("0110", 0), ("1111", 0), ("0001", 1), ("0111", 1),
])
def test_assign_label(cs, key, label):
    assert cs._assign_label(key, 2) == label


def test_assign_label_without_two_classes(cs):
    assert cs._assign_label("101", 3) is None


@pytest.mark.parametrize("counts, rows", [
    ([{"0000": 500, "0011": 300, "0001": 224}], [[0.78125, 0.21875]]),
    ([{"110": 600, "001": 424}], [[0.4140625, 0.5859375]]),
    ([{"01": 0.25, "11": 0.75}, {"01": 256, "11": 768}], [[0.75, 0.25], [0.75, 0.25]]),
    ([{}, {"00": 1}], [[0.0, 0.0], [1.0, 0.0]]),
    ([], np.zeros((0, 2))),
])
def test_return_probabilities(cs, counts, rows):
    probs = cs._return_probabilities(counts, 2)
    assert probs.dtype == np.float64 and probs.shape == (len(counts), 2)
    np.testing.assert_allclose(probs, rows, rtol=0, atol=1e-15)


@pytest.mark.parametrize("counts, classes, error", [
    ([{"00": 1}], 3, ValueError), ([{"0x": 1}], 2, ValueError), ([{"00": 0}], 2, ZeroDivisionError),
    ([{"00": "1"}], 2, TypeError),
])
def test_return_probabilities_errors(cs, counts, classes, error):
    with pytest.raises(error):
        cs._return_probabilities(counts, classes)


@pytest.mark.parametrize("n, size, lengths, shuffled", [
    (40, 40, [40], False), (40, -1, [40], False), (40, 0, [40], False), (40, 10, [10] * 4, True),
    (40, 15, [20, 20], True), (40, 39, [40], True), (10, 3, [4, 3, 3], True), (10, 0.5, [1] * 10, True),
])
def test_batch_data(cs, n, size, lengths, shuffled):
    np.random.seed(1)
    data = np.arange(2.0 * n).reshape(n, 2)
    labels = np.arange(n)
    state = np.random.get_state()[1].copy()
    batches, label_batches = cs._batch_data(data, labels, size)
    assert [len(b) for b in batches] == lengths and [len(b) for b in label_batches] == lengths
    for b, lb in zip(batches, label_batches):
        assert (b[:, 0] == 2 * lb).all()
    moved = not np.array_equal(np.random.get_state()[1], state)
    assert moved == shuffled
    if not shuffled:
        assert np.asarray(batches).shape == (1, n, 2) and (batches[0] == data).all()


def test_batch_data_without_labels(cs):
    batches, label_batches = cs._batch_data(np.zeros((40, 2)), None, 10)
    assert len(batches) == 4 and label_batches is None


def test_resample_and_shuffle(cs):
    x, y = np.arange(10), np.arange(10) * 3
    with pytest.raises(ValueError) as info:
        cs._resample(x, replace=False, n_samples=11)
    assert str(info.value) == "Cannot sample 11 out of arrays with dim 10 when replace is False"
    assert len(cs._resample(x, n_samples=15, random_state=0)) == 15
    assert cs._resample() is None and cs._shuffle() is None
    a, b = cs._shuffle(x, y, random_state=3)
    assert (b == 3 * a).all() and sorted(a) == list(x)
    assert isinstance(cs._shuffle(x), np.ndarray)
    assert cs._shuffle(x, n_samples=4, random_state=5).tolist() == cs._shuffle(x, random_state=5)[:4].tolist()


def test_check_random_state(cs):
    assert cs._check_random_state(None) is cs._check_random_state(np.random) is np.random.mtrand._rand
    a, b = cs._check_random_state(0), cs._check_random_state(0)
    assert a is not b and a.randint(1000) == b.randint(1000)
    assert isinstance(cs._check_random_state(True), np.random.RandomState)
    assert cs._check_random_state(a) is a
    for seed, text in ((1.5, "1.5"), ("x", "'x'"), (np.int64(3), "3")):
        with pytest.raises(ValueError) as info:
            cs._check_random_state(seed)
        assert str(info.value) == text + " cannot be used to seed a numpy.random.RandomState instance"


def test_constructor_defaults(cs):
    m = cs.vqc_qsvm()
    assert m.qcir is cs._qcir_func and m.initial_parameters.shape == (12,)
    assert len(m.qubits) == 2 and isinstance(m.machine, pm.CPUQVM)
    assert (m.minibatch_size, m.reps, m._maxiter, m.num_class, m.run_obj_time, m._batch_index, m.ret) == \
        (40, 3, 40, 2, 0, 0, {})
    assert isinstance(m.opt, cs.SPSA) and m.opt._maxiter == 40 and m.opt._options == {"last_avg": 1}
    assert m.opt._parameters.tolist() == [4.0, 0.2, 0.602, 0.101, 4.0]
    assert isinstance(m.loss, cs.BinaryCrossEntropy)
    assert cs.vqc_qsvm(rep=1).initial_parameters.shape == (4,)


def recorded_model(cs, answer=None, **kwargs):
    m = cs.vqc_qsvm(**kwargs)
    m.qcir = CircuitRecorder(answer)
    return m


def test_batches_follow_the_optimizer_iterations(cs):
    data = np.arange(8.0).reshape(4, 2)
    m = recorded_model(cs, minibatch_size=2, maxiter=3)
    m.train(data, np.array([0, 1, 0, 1]))
    firsts = [tuple(b[0]) for b in m._batches]
    used = [firsts.index(tuple(args[0])) for args in m.qcir.calls[::2]]
    assert used == [0, 0, 1, 1, 0, 0, 1]
    assert (m.run_obj_time, m._batch_index) == (7, 3)


def test_training_result(cs):
    m = recorded_model(cs)
    data = np.arange(80.0).reshape(40, 2)
    theta = m.train(data, np.arange(40) % 2, if_directly_run="yes")
    assert m.opt is theta and m.ret["theta_best"] is theta and theta.shape == (12,)
    assert list(m.ret) == ["theta_best", "cost_opt", "cost_plus", "cost_minus", "theta_plus", "theta_minus"]
    assert all(len(m.ret[k]) == 8 for k in ("cost_plus", "cost_minus", "theta_plus", "theta_minus"))
    # One batch of all samples in their order, each call carrying the stored run mode.
    assert [tuple(a[0]) for a in m.qcir.calls[:40]] == [tuple(d) for d in data]
    assert len(m.qcir.calls) == 81 * 40 and {a[5] for a in m.qcir.calls} == {"yes"}
    before = dict(m.ret)
    with pytest.raises(AttributeError):
        m.train(data, np.arange(40) % 2)
    assert m.ret == before and m.opt is theta


@pytest.mark.parametrize("prob, label, cost", [
    ([[1.0, 0.0]], [0], 0.0), ([[0.0, 1.0]], [0], 100.0), ([[0.5, 0.5]], [0], math.log(2)),
    ([[0.5, 0.5]], [1], math.log(2)), ([[0.25, 0.75], [0.5, 0.5]], [[1], [0]], (math.log(4 / 3) + math.log(2)) / 2),
])
def test_ce_cost(cs, prob, label, cost):
    value = cs.vqc_qsvm(maxiter=1)._ce_cost_fun(np.array(prob), np.array(label))
    assert float(np.ravel(value)[0]) == pytest.approx(cost, rel=1e-12, abs=1e-12)


def by_parity(x):
    return {"00": 1000, "01": 24} if int(x[0]) % 2 == 0 else {"01": 1000, "00": 24}


@pytest.mark.parametrize("labels, accuracy", [
    ([0, 1, 0, 0], 0.75), ([[0], [1], [0], [0]], 0.75), ([1, 0, 1, 0], 0.0), (None, 0),
])
def test_predict(cs, labels, accuracy):
    m = recorded_model(cs, by_parity)
    m.opt = np.zeros(12)
    probs, acc = m.predict(np.array([[0.0, 0], [1, 1], [2, 2], [3, 3]]), labels if labels is None else np.array(labels))
    assert acc == accuracy and (type(acc) is int if labels is None else isinstance(acc, float))
    assert probs.shape == (4, 2) and all(len(args) == 5 for args in m.qcir.calls)


def test_predict_ties_and_empty_data(cs):
    m = recorded_model(cs, lambda x: {"00": 512, "01": 512})
    m.opt = np.zeros(12)
    assert m.predict(np.zeros((1, 2)), np.array([0]))[1] == 1.0
    probs, acc = m.predict(np.zeros((0, 2)))
    assert probs.shape == (0, 2) and acc == 0 and m.qcir.calls[1:] == []
    with pytest.raises(ValueError, match="accuracy needs at least one sample"):
        m.predict(np.zeros((0, 2)), np.zeros(0, dtype=int))


@pytest.fixture
def trained(cs):
    m = recorded_model(cs, maxiter=2)
    m.train(np.arange(8.0).reshape(4, 2), np.array([0, 1, 0, 1]))
    return m


@pytest.mark.parametrize("existing", [False, True])
def test_save_thetas(cs, trained, in_tmp, existing):
    if existing:
        os.mkdir("RLT")
        for name in ("vqc_qsvm_data.pl", "vqc_qsvm_cir.png"):
            with open(os.path.join("RLT", name), "wb") as f:
                f.write(b"old")
    trained.save_thetas()
    with open(os.path.join("RLT", "vqc_qsvm_data.pl"), "rb") as f:
        record = safe_pickle.load(f)
    assert list(record) == list(trained.ret) and (record["theta_best"] == trained.opt).all()
    with open(os.path.join("RLT", "vqc_qsvm_cir.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir("RLT")) == ["vqc_qsvm_cir.png", "vqc_qsvm_data.pl"]


def test_saved_picture_is_the_encoding_then_the_variational_block(cs, trained, in_tmp, monkeypatch):
    drawn = []
    monkeypatch.setattr(pm, "draw_qprog", lambda prog, kind, filename: drawn.append((gate_lines(prog), kind)))
    trained.save_thetas("out")
    (rows, kind), = drawn
    assert kind == "pic" and len(rows) == 29 and rows[:2] == [("H", (0,), ()), ("U1", (0,), (2.0,))]
    assert "MEASURE" not in [r[0] for r in rows]


def test_a_failing_draw_writes_no_pickle(cs, trained, in_tmp, monkeypatch):
    def refuse(*args, **kwargs):
        raise OSError("no picture")
    monkeypatch.setattr(pm, "draw_qprog", refuse)
    with pytest.raises(OSError):
        trained.save_thetas("out")
    assert os.listdir("out") == []


def test_a_failing_pickle_keeps_the_old_file(cs, trained, in_tmp):
    trained.save_thetas("out")
    with open(os.path.join("out", "vqc_qsvm_data.pl"), "rb") as f:
        old = f.read()
    trained.ret["extra"] = lambda: None
    with pytest.raises(Exception):
        trained.save_thetas("out")
    with open(os.path.join("out", "vqc_qsvm_data.pl"), "rb") as f:
        assert f.read() == old
    assert sorted(os.listdir("out")) == ["vqc_qsvm_cir.png", "vqc_qsvm_data.pl"]


def test_save_thetas_needs_the_parent_folder(cs, trained, in_tmp):
    with pytest.raises(FileNotFoundError):
        trained.save_thetas(os.path.join("missing", "out"))


def test_plot_saves_before_it_shows(cs, in_tmp, monkeypatch):
    seen = []
    monkeypatch.setattr(cs.plt, "show", lambda *a, **k: seen.append(os.path.exists("CIRCUIT-SVM.png")))
    np.random.seed(4)
    train, test, train_labels, test_labels, total = cs.gen_vqc_qsvm_data(5, 3)
    assert cs.vqc_qsvm(maxiter=1).plot(train, test, train_labels, test_labels, total) is None
    assert seen == [True]
    assert cs.plt.gca().get_title() == "dataset for CIRCUIT-SVM"
    assert [t.get_text() for t in cs.plt.gca().get_legend().get_texts()] == \
        ["label 0 train", "label 1 train", "label 0 test", "label 1 test"]
