import math

import numpy as np
import pytest
import verazara as pm

from zazezad import _core
from zazezad.tensor import QTensor
from zazezad.qnn import circuit_templates as ct
from zazezad.qnn.circuit_templates import Quantum_Circuit

from circuit_recording import gate_rows
from reference_statevector import LSB_FIRST, X, apply, rotation, rx, ry, rz


def machine_with(n, c=0):
    m = pm.CPUQVM()
    m.init_qvm()
    return m, m.qAlloc_many(n), (m.cAlloc_many(c) if c else [])


def names_qubits(rows):
    return [(r[0], r[1]) for r in rows]


# ---- the SDK calls the catalogue relies on

def test_append_operator_returns_its_left_operand_and_appends_in_order():
    _, q, _ = machine_with(2)
    cir = pm.GateCircuit()
    assert (cir << pm.H(q[0]) << pm.X(q[1])) is cir
    prog = pm.QProg()
    prog << cir
    assert names_qubits(gate_rows(prog)) == [("H", (0,)), ("X", (1,))]


def test_register_sequences_index_from_the_end_and_slice():
    _, q, _ = machine_with(3)
    assert q[-1] is q[2] and list(q[1:]) == [q[1], q[2]]


@pytest.mark.parametrize("qubits, expected", [
    (lambda q: q[0], [0.0, 1.0]),
    (lambda q: [q[0], q[1]], [0.0, 1.0, 0.0, 0.0]),   # the first listed qubit is the least significant
    (lambda q: [q[1], q[0]], [0.0, 0.0, 1.0, 0.0]),
])
def test_probability_lists_order_outcomes_by_value(qubits, expected):
    m, q, _ = machine_with(2)
    prog = pm.QProg() << pm.X(q[0])
    assert m.prob_run_list(prog, qubits(q), -1) == pytest.approx(expected)


def test_probability_dict_lists_every_outcome_in_ascending_text():
    m, q, _ = machine_with(2)
    probs = m.prob_run_dict(pm.QProg() << pm.X(q[1]), q, -1)
    assert list(probs) == ["00", "01", "10", "11"] and probs["10"] == pytest.approx(1.0)


def test_shot_counts_put_bit_zero_rightmost_and_list_only_occurred_outcomes():
    m, q, c = machine_with(3, 3)
    prog = pm.QProg() << pm.X(q[0]) << pm.Measure(q[0], c[0])
    assert m.run_with_configuration(prog, c, 16) == {"001": 16}


def test_controlled_swap_and_resets():
    m, q, c = machine_with(3, 1)
    prog = pm.QProg() << pm.X(q[0]) << pm.X(q[1]) << pm.SWAP(q[1], q[2]).control(q[0])
    assert m.prob_run_list(prog, [q[1], q[2]], -1) == pytest.approx([0, 0, 1, 0])
    reset = pm.QProg() << pm.X(q[0]) << pm.Reset(q[0]) << pm.Measure(q[0], c[0])
    assert m.run_with_configuration(reset, c, 8) == {"0": 8}


def test_amplitude_encode_normalises_and_pads():
    m, q, _ = machine_with(2)
    prog = pm.QProg() << pm.amplitude_encode(list(q), [2.0, 0.0])
    assert m.prob_run_list(prog, list(q), -1) == pytest.approx([1, 0, 0, 0])


@pytest.mark.parametrize("gate, name", [(lambda q: pm.CNOT(q[0], q[0]), "CNOT"),
                                        (lambda q: pm.RXX(q[0], q[0], 0.3), "RXX")])
def test_two_qubit_gates_on_one_qubit_fail_when_run(gate, name):
    m, q, _ = machine_with(1)
    prog = pm.QProg() << gate(q)
    with pytest.raises(ValueError, match="two-qubit gate %s acts on one qubit" % name):
        m.prob_run_list(prog, q, -1)


def test_drawing_module_brings_numpy_and_math():
    assert ct.numpy is np and ct.math is math


# ---- module and constructor

def test_module_binds_the_catalogue_names():
    assert ct.__doc__ == "Quantum Circuit Layer."
    names = list(vars(ct))
    own = ["np", "pm", "_core", "expval", "CoreTensor", "Quantum_Circuit"]
    assert [n for n in names if n in own] == own
    assert ct.CoreTensor is _core.Tensor
    assert Quantum_Circuit.__bases__ == (object,)
    assert Quantum_Circuit.__doc__ == ("Quantum Variational Circuit. a class contains several common variational "
                                       "quantum circuits.")


def test_constructor_defaults_are_fresh_and_values_stored_unchecked():
    a, b = Quantum_Circuit(), Quantum_Circuit(None, None)
    assert a.input_gate == ["RZ", "RY", "RZ"] and a.q_depth == 6
    a.input_gate.append("RX")
    assert b.input_gate == ["RZ", "RY", "RZ"]
    assert Quantum_Circuit([], "deep").input_gate == [] and Quantum_Circuit([], "deep").q_depth == "deep"
    assert Quantum_Circuit(["rx"]).q_depth == 6 and Quantum_Circuit(q_depth=0).input_gate == ["RZ", "RY", "RZ"]


# ---- variational classifier

W243 = np.arange(24, dtype=np.float64).reshape(2, 4, 3) / 10


def qvc_rows(x, w, gates=("RZ", "RY", "RZ"), n=4):
    rows = [("X", (i,), ()) for i in range(n) if x[i] == 1]
    for layer in w:
        for j in range(n):
            rows += [(g, (j,), (layer[j][k],)) for k, g in enumerate(gates) if g in ("RX", "RY", "RZ")]
        rows += [("CNOT", (k, (k + 1) % n), ()) for k in range(n)]
    return rows + [("Z", (0,), ())]


def test_classifier_worked_example():
    _, q, _ = machine_with(4)
    rows = gate_rows(Quantum_Circuit().build_qvc_circuit(np.array([1, 0, 1, 0]), W243, q))
    assert len(rows) == 35
    assert rows == qvc_rows([1, 0, 1, 0], W243)


@pytest.mark.parametrize("value, sets", [(1, True), (1.0, True), (True, True), (0.9999, False), (2, False),
                                         (0, False), (-1, False)])
def test_classifier_encoding_equality(value, sets):
    _, q, _ = machine_with(4)
    x = np.array([value, 0, 0, 0], dtype=object)
    rows = gate_rows(Quantum_Circuit().build_qvc_circuit(x, W243, q))
    assert (rows[0] == ("X", (0,), ())) is sets


def test_unknown_rotation_names_add_nothing_and_keep_positions():
    _, q, _ = machine_with(4)
    circuit = Quantum_Circuit(["rx", "RY", "H"])
    rows = gate_rows(circuit.build_qvc_circuit(np.zeros(4), W243, q))
    assert rows == qvc_rows([0] * 4, W243, ("rx", "RY", "H"))
    assert rows[0] == ("RY", (0,), (W243[0, 0, 1],))
    empty = gate_rows(Quantum_Circuit([]).build_qvc_circuit(np.array([1, 0, 0, 0]), W243, q))
    assert [r[0] for r in empty] == ["X"] + ["CNOT"] * 8 + ["Z"]


@pytest.mark.parametrize("input_gate, message", [
    (None, "input gate error"), (["RZ", "RY", "RZ", "RX"], "Please check whether the input weight dimension is correct.")])
def test_classifier_checks_raise_the_plain_exception(input_gate, message):
    circuit = Quantum_Circuit()
    circuit.input_gate = input_gate
    with pytest.raises(Exception) as info:
        circuit.compute_qvc_circuit(np.zeros(4), np.zeros(24), 4, 0)
    assert type(info.value) is Exception and str(info.value) == message


def test_compute_classifier_probabilities():
    circuit = Quantum_Circuit()
    assert circuit.compute_qvc_circuit(np.array([1, 0, 1, 0]), np.zeros(24), 4, 0) == pytest.approx([0.0, 1.0])
    assert circuit.compute_qvc_circuit(np.zeros(4), np.zeros(24), 4, 0) == pytest.approx([1.0, 0.0])


def test_weight_shapes_give_the_same_circuit_and_bad_sizes_fail(monkeypatch):
    built = []
    circuit = Quantum_Circuit()
    real = circuit.build_qvc_circuit
    monkeypatch.setattr(circuit, "build_qvc_circuit", lambda x, w, q: built.append(gate_rows(real(x, w, q))) or real(x, w, q))
    flat = np.linspace(-1, 1, 24)
    results = [circuit.compute_qvc_circuit(np.array([0, 1, 1, 0]), w, 4, 0)
               for w in (flat.reshape(2, 12), flat.reshape(8, 3), flat)]
    assert built[0] == built[1] == built[2] and results[0] == results[1] == results[2]
    with pytest.raises(ValueError):
        circuit.compute_qvc_circuit(np.zeros(4), np.zeros(25), 4, 0)
    with pytest.raises(IndexError):
        circuit.compute_qvc_circuit(np.zeros(5), np.zeros(24), 5, 0)


def test_classifier_inputs_of_every_kind():
    circuit = Quantum_Circuit()
    w = np.linspace(0.1, 2.0, 24)
    x = np.array([1, 0, 0, 1], dtype=np.float32)
    want = circuit.compute_qvc_circuit(x, w, 4, 0)
    assert circuit.compute_qvc_circuit(_core.Tensor(x), w, 4, 0) == want
    assert circuit.compute_qvc_circuit(QTensor(x), w, 4, 0) == want
    with pytest.raises(AttributeError):
        circuit.compute_qvc_circuit([1, 0, 0, 1], w, 4, 0)


# ---- natural-language blocks and cells

@pytest.mark.parametrize("call, message", [
    (lambda c, q: c._get_angle_circuit(np.zeros((1, 2)), q, "x"), "Rotation option x not recognized."),
    (lambda c, q: c._get_angle_circuit(np.zeros((1, 2)), q), "Features must be a one-dimensional tensor; got shape (1, 2)."),
    (lambda c, q: c._get_angle_circuit(np.zeros(4), q), "Features must be of length 3 or less; got length 4."),
    (lambda c, q: c._get_weight_circuit(np.float64(0.5), q), "Weights tensor must be 2-dimensional; got shape ()"),
    (lambda c, q: c._get_weight_circuit(np.zeros((2, 2)), q), "Weights tensor must have second dimension of length 3; got 2"),
])
def test_natural_language_block_messages(call, message):
    _, q, _ = machine_with(3)
    with pytest.raises(ValueError) as info:
        call(Quantum_Circuit(), q)
    assert str(info.value) == message


def test_weight_block_layers():
    _, q, _ = machine_with(3)
    w = [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6]]
    ring = [("CNOT", (0, 1), ()), ("CNOT", (1, 2), ()), ("CNOT", (2, 0), ())]
    rows = gate_rows(pm.QProg() << Quantum_Circuit()._get_weight_circuit(w, q))
    assert rows == [("RX", (k,), (w[0][k],)) for k in range(3)] + ring + \
        [("RX", (k,), (w[1][k],)) for k in range(3)] + ring
    two = gate_rows(pm.QProg() << Quantum_Circuit()._get_weight_circuit([0.1, 0.2], q[:2], pm.RY))
    assert two == [("RY", (0,), (0.1,)), ("RY", (1,), (0.2,)), ("CNOT", (0, 1), ())]
    assert gate_rows(pm.QProg() << Quantum_Circuit()._get_weight_circuit(np.zeros((0, 3)), q)) == []
    with pytest.raises(IndexError):
        Quantum_Circuit()._get_weight_circuit([0.1], q[:1])


def test_qnlp_expval():
    c = Quantum_Circuit()
    assert c._qnlp_expval([np.array([0.75, 0.25]), np.array([0.5, 0.5])]) == pytest.approx([0.5, 0.0])
    assert c._qnlp_expval([np.array([0.75, 0.25]), np.array([0.5, 0.5])], [1]) == pytest.approx([0.0])


def test_the_four_cells_agree():
    c = Quantum_Circuit()
    x, w = [0.3, -0.4, 1.1], np.array([[0.2, 0.5, -0.7], [1.0, 0.1, 0.4]])
    results = [getattr(c, "compute_qnlp_" + name)(x, w, 3, 7) for name in ("forget", "encode", "updata", "output")]
    assert all(r == pytest.approx(results[0]) for r in results)
    assert c.compute_qnlp_encode(np.zeros(2), np.zeros((1, 2)), 2, 0) == pytest.approx([1.0, 1.0])
    assert c.compute_qnlp_output([np.pi, 0, 0], np.zeros((1, 3)), 3, 0) == pytest.approx([1, -1, -1], abs=1e-12)


# ---- transfer learning

def test_transfer_worked_example():
    _, q, _ = machine_with(4)
    x, w = [0.1, 0.2, 0.3, 0.4], np.arange(8) / 10
    rows = gate_rows(Quantum_Circuit().build_qtransfer_vqc_circuit(x, w, q, 4, 2))
    ent = [("CNOT", (0, 1), ()), ("CNOT", (2, 3), ()), ("CNOT", (1, 2), ())]
    want = [("H", (i,), ()) for i in range(4)] + [("RY", (i,), (x[i],)) for i in range(4)]
    for k in range(2):
        want += ent + [("RY", (i,), (w[4 * k + i],)) for i in range(4)]
    assert len(rows) == 22 and rows == want


@pytest.mark.parametrize("n, pairs", [
    (1, []), (2, [(0, 1)]), (3, [(0, 1), (1, 2)]), (4, [(0, 1), (2, 3), (1, 2)]),
    (5, [(0, 1), (2, 3), (1, 2), (3, 4)]), (6, [(0, 1), (2, 3), (4, 5), (1, 2), (3, 4)])])
def test_transfer_entangling_pairs(n, pairs):
    _, q, _ = machine_with(n)
    rows = gate_rows(pm.QProg() << Quantum_Circuit()._Qtransfer_vqc_entangling_layer(q, n))
    assert [r[1] for r in rows] == pairs


def test_transfer_weights_and_results():
    c = Quantum_Circuit()
    x = np.array([0.3, 0.1, -0.2, 0.5])
    out = c.compute_qtransfer_vqc_circuit(x, np.linspace(0, 1, 24), 4, 0)
    assert len(out) == 4 and c.compute_qtransfer_vqc_circuit(x, np.linspace(0, 1, 24), 4, 9) == out
    for size in (23, 25):
        with pytest.raises(ValueError):
            c.compute_qtransfer_vqc_circuit(x, np.zeros(size), 4, 0)
    _, q, _ = machine_with(4)
    only = gate_rows(c.build_qtransfer_vqc_circuit(x, np.zeros(0), q, 4, 0))
    assert [r[0] for r in only] == ["H"] * 4 + ["RY"] * 4
    w = np.linspace(-1, 1, 8)
    assert gate_rows(c.build_qtransfer_vqc_circuit(x, w.reshape(2, 4), q, 4, 2)) == \
        gate_rows(c.build_qtransfer_vqc_circuit(x, w, q, 4, 2))
    with pytest.raises(AttributeError):
        c.build_qtransfer_vqc_circuit(x, list(w), q, 4, 2)


# ---- k-means

@pytest.mark.parametrize("point, angle", [
    ((0.5, 0.5), 2.0943951023931957), ((0, 0), 3.141592653589793), ((1, 1), 0.0), ((-1, -1), 6.283185307179586),
    ((0.3, 0.7), 2.0943951023931957), ((1.0, 0.0), 2.0943951023931957), ((0.2, 0.1, 5.0), 2.8404561080364212)])
def test_kmeans_angles(point, angle):
    assert Quantum_Circuit()._qkemans_get_theta(np.array(point, dtype=np.float64)) == angle


def test_kmeans_angle_refusals():
    with pytest.raises(ValueError):
        Quantum_Circuit()._qkemans_get_theta(np.array([1.5, 1.0]))
    with pytest.raises(AttributeError):
        Quantum_Circuit()._qkemans_get_theta([0.5, 0.5])


def test_kmeans_program():
    _, q, c = machine_with(3, 3)
    x, y = np.array([0.5, 0.5]), np.array([0.0, 0.0])
    prog = Quantum_Circuit().build_qkmeans_circuit(x, y, q, c)
    ops = prog.walk()
    kinds = [(type(op).__name__ if not hasattr(op, "name") else op.name) for op, _, _ in ops]
    assert kinds == ["H", "H", "H", "U3", "U3", "SWAP", "H", "Measure", "Reset", "Reset", "Reset"]
    swap, controls, _ = ops[5]
    assert [qq.addr for qq in swap.qubits] == [1, 2] and [qq.addr for qq in swap.controls + controls] == [0]
    assert tuple(ops[3][0].params) == pytest.approx((2.0943951023931957, np.pi, np.pi))
    assert ops[7][0].cbit is c[0] and [op.qubit.addr for op, _, _ in ops[8:]] == [0, 1, 2]


def test_kmeans_runs():
    c = Quantum_Circuit()
    assert c.compute_qkmeans_circuit(np.array([0.4, 0.6]), np.array([0.9, 0.1]), 3, 0) == 0.0
    with pytest.raises(IndexError):
        c.compute_qkmeans_circuit(np.array([0.4, 0.6]), np.array([0.9, 0.1]), 2, 0)
    pm.set_shot_seed(1234)
    sd = math.sqrt(0.25 / 1024)
    for x, y, expected in (((0.5, 0.5), (-1, -1), 0.375), ((0, 0), (1, 1), 0.5)):
        value = c.compute_qkmeans_circuit(np.array(x, float), np.array(y, float), 3, 3)
        assert abs(value - expected) < 4 * sd
        assert value * 1024 == int(value * 1024)


def test_kmeans_assigns_points_to_their_clusters():
    pm.set_shot_seed(99)
    c = Quantum_Circuit()
    rng = np.random.default_rng(6)
    points = [rng.normal(0.8, 0.05, 2) for _ in range(3)] + [rng.normal(-0.8, 0.05, 2) for _ in range(3)]
    centroids = [np.array([0.9, 0.9]), np.array([-0.9, -0.9])]
    assigned = [int(np.argmin([c.compute_qkmeans_circuit(p, m, 3, 3) for m in centroids])) for p in points]
    assert assigned == [0, 0, 0, 1, 1, 1]


# ---- recurrent cell

def numpy_qrnn(x, w, n):
    """A plain state-vector model of the one-layer cell from the all-zero state (qubit q is
    bit q of a basis index)."""
    def gate(u, qubits, state):
        return apply(state, u, qubits, n, order=LSB_FIRST)

    state = np.zeros(2 ** n, complex)
    state[0] = 1
    d = n // 2
    for i in range(d):
        state = gate(rx(np.arctan(x)), [i], state)
    for i in range(n):
        state = gate(rx(w[3 * i + 2]) @ rz(w[3 * i + 1]) @ rx(w[3 * i]), [i], state)
    for i in range(n):
        state = gate(rotation(np.kron(X, X), w[3 * n + i]), [i, (i + 1) % n], state)
    for i in range(n):
        state = gate(ry(w[4 * n + i]), [i], state)
    p = np.abs(state) ** 2
    idx = np.arange(p.size)
    p0 = p[(idx & 1) == 1].sum()
    hidden = np.zeros(2 ** (n - d))
    np.add.at(hidden, idx >> d, p)
    return p0, np.sqrt(hidden)


def test_recurrent_worked_example():
    _, q, c = machine_with(4, 1)
    w = np.arange(40) / 10
    prog = Quantum_Circuit().build_qrnn_circuit(0.5, w, 4, q, c, [1, 0, 0, 0], 1)
    top = prog.children()[0].children()
    # the input rotations, the amplitude encoding, then the twenty layer gates
    assert len(top[0].children()) + len(top[1:]) == 23
    rows = gate_rows(prog)
    assert rows[:2] == [("RX", (0,), (np.arctan(0.5),)), ("RX", (1,), (np.arctan(0.5),))]
    layer = rows[-20:]
    assert layer[:12] == [(g, (i,), (w[3 * i + k],)) for i in range(4) for k, g in enumerate(("RX", "RZ", "RX"))]
    assert layer[12:16] == [("RXX", (i, (i + 1) % 4), (w[12 + i],)) for i in range(4)]
    assert layer[16:] == [("RY", (i,), (w[16 + i],)) for i in range(4)]


@pytest.mark.parametrize("n, hidden_len", [(2, 2), (3, 4), (4, 4)])
def test_recurrent_results_match_a_state_vector_model(n, hidden_len):
    w = np.random.default_rng(n).uniform(-np.pi, np.pi, 5 * n)
    out, amp = Quantum_Circuit().compute_qrnn_circuit(0.7, w, n, 0)
    p0, hidden = numpy_qrnn(0.7, w, n)
    assert amp.shape == (hidden_len,)
    assert out == pytest.approx(p0, abs=1e-10)
    np.testing.assert_allclose(amp, hidden, atol=1e-10)


def test_recurrent_small_registers_and_no_layers():
    _, q, c = machine_with(3)
    prog = Quantum_Circuit().build_qrnn_circuit(0.2, np.zeros(15), 3, q, c, [1, 0], 1)
    assert [r for r in gate_rows(prog) if r[0] == "RX" and r[2] == (np.arctan(0.2),)] == [("RX", (0,), (np.arctan(0.2),))]
    assert [r[0] for r in gate_rows(Quantum_Circuit().build_qrnn_circuit(0.2, [], 4, *machine_with(4)[1:], [1, 0, 0, 0], 0))
            if r[0] in ("RX", "RZ", "RY", "RXX")] == ["RX", "RX"]
    with pytest.raises(ValueError, match="RXX acts on one qubit"):
        Quantum_Circuit().compute_qrnn_circuit(0.2, np.zeros(5), 1, 0)


# ---- graph circuit

def test_graph_worked_example():
    _, q, _ = machine_with(4)
    x, w = [0.1, 0.2, 0.3, 0.4], np.arange(8).reshape(2, 4) / 10
    rows = gate_rows(Quantum_Circuit().build_qgnn_circuit(x, w, q, 2))
    want = [("H", (i,), ()) for i in range(4)] + [("RY", (i,), (x[i],)) for i in range(4)]
    for k in range(2):
        want += [("CNOT", (i, (i + 1) % 4), ()) for i in range(4)]
        for g in ("RZ", "RY", "RZ"):
            want += [(g, (i,), (w[k][i],)) for i in range(4)]
    assert len(rows) == 40 and rows == want


def test_graph_layers_and_edges():
    c = Quantum_Circuit()
    _, q, _ = machine_with(4)
    assert [r[0] for r in gate_rows(c.build_qgnn_circuit([0.1, 0.2], None, q, 0))] == ["H"] * 4 + ["RY"] * 2
    cir = pm.GateCircuit()
    assert c._qgnn_Entangling_layer(q[:2], cir) is cir
    assert [r[1] for r in gate_rows(pm.QProg() << cir)] == [(0, 1), (1, 0)]
    for method in (c._qgnn_RY_layer, c._qgnn_RZ_layer):
        assert method(q, [0.3], cir) is cir
    assert c._qgnn_H_layer(q, cir) is cir
    with pytest.raises(TypeError):
        c.build_qgnn_circuit(np.zeros(4), np.zeros(4), q, 1)
    x = np.array([0.3, -0.1, 0.8, 0.2])
    w = np.random.default_rng(2).uniform(-1, 1, (3, 4))
    other = w.copy()
    other[1:] = 7.0
    first = c.compute_qgnn_circuit(x, w, 4, 0)
    assert len(first) == 4 and c.compute_qgnn_circuit(x, other, 4, 5) == first


def test_transfer_circuit_trains_under_a_hybrid_layer():
    hybridlayer = pytest.importorskip("zazezad.qnn.hybridlayer")
    from zazezad.nn.loss import MeanSquaredError
    catalogue = Quantum_Circuit(q_depth=2)

    def circuit(x, w):
        return catalogue.compute_qtransfer_vqc_circuit(np.asarray(x).reshape(-1), w, 4, 0)

    rng = np.random.default_rng(21)
    x = rng.uniform(-1, 1, (6, 4))
    teacher = rng.uniform(0, 2 * np.pi, 8)
    target = QTensor(np.array([circuit(row, teacher) for row in x]))
    layer = hybridlayer.HybridLayerV2(circuit, 8, dtype=7)
    data = QTensor(x)
    loss_fn = MeanSquaredError()
    losses = []
    for _ in range(30):
        layer.m_para.grad = None
        loss = loss_fn(target, layer(data))
        loss.backward()
        losses.append(loss.item())
        layer.m_para.data = _core.Tensor(layer.m_para.to_numpy() - 1.0 * layer.m_para.grad.to_numpy())
    assert min(losses) < 0.5 * losses[0]
