"""The stacked quantum layer: weight layout, stage chaining, machines and gradients."""
import numpy as np
import pytest

import verazara as vz
import zazezad.qnn.vqc as vqc
from zazezad.qnn import ansatz
from zazezad.qnn.ansatz import qnn_stack_layer
from zazezad.qnn.hybridlayer import HybridLayerV2
from zazezad.tensor import QTensor
from qnn_doubles import op_rows
from reference_statevector import StateVector, central_difference, rx, ry, rz

QUBITS, DEPTHS = [5, 4, 7], [2, 3, 1]
OBSERVABLES = [{"Z0 X1": 10, "Y2": -0.543}, {"Z3 X1": 0.3, "Y0": -4}, {"Z6 X1": 5, "Y6": -2}]
SMALL = ([2, 3], [1, 2], [{"Z0": 1, "X1": 0.5}, {"Z0 Z1": 1.0, "Y2": -0.7, "X0": 2}])


def model_net(qubits, depths, observables, data, param):
    """The stacked network on NumPy state vectors."""
    offset, features = 0, np.asarray(data, dtype=np.float64)
    for n, d, terms in zip(qubits, depths, observables):
        sv = StateVector(n)
        layers = int(np.ceil(len(features) / n))
        for t in range(layers * n):
            gate = ry if (t // n) % 2 == 0 else rx
            sv.one(gate(features[t % len(features)]), t % n)
        w = np.asarray(param[offset:offset + n * d * 3], dtype=np.float64).reshape(d, n, 3)
        offset += n * d * 3
        for layer in range(d):
            for q in range(n):
                sv.one(rz(w[layer, q, 0]), q).one(ry(w[layer, q, 1]), q).one(rz(w[layer, q, 2]), q)
            if n > 1:
                for q in range(n):
                    sv.cnot(q, (q + 1) % n)
        features = np.array([coeff * sv.expectation(term) for term, coeff in terms.items()])
    return features


def rows(circuit):
    return [(name, addr, angles) for name, addr, angles, _ in op_rows(circuit)]


def test_worked_example_layout(monkeypatch):
    layer = qnn_stack_layer(QUBITS, DEPTHS, OBSERVABLES)
    assert isinstance(layer, HybridLayerV2) and layer.m_para.shape == [87] and layer.layer_num == 3
    assert layer.num_qubits_lst is QUBITS and layer.observables is OBSERVABLES
    assert layer.m_prog_func == layer.quantum_net and layer._non_param_cir is False
    encodings, filters = [], []
    real_encoding, real_filter = ansatz._encoding_circuit, ansatz._filter_circuit

    def encoding(n, data, qubits):
        circuit = real_encoding(n, data, qubits)
        encodings.append((n, np.array(data), rows(circuit)))
        return circuit

    def template(n, d, qubits, weights):
        filters.append((n, d, np.array(weights)))
        return real_filter(n, d, qubits, weights)

    monkeypatch.setattr(ansatz, "_encoding_circuit", encoding)
    monkeypatch.setattr(ansatz, "_filter_circuit", template)
    x = np.linspace(0.05, 1.3, 28).reshape(2, 14)
    param = np.arange(87.0) / 40
    out = layer.quantum_net(x[0], param)
    assert [(n, d) for n, d, _ in filters] == [(5, 2), (4, 3), (7, 1)]
    for (_, _, weights), (start, stop) in zip(filters, [(0, 30), (30, 66), (66, 87)]):
        np.testing.assert_array_equal(weights, param[start:stop])
    x0 = x[0]
    assert encodings[0][2] == ([("RY", (q,), (x0[q],)) for q in range(5)]
                               + [("RX", (q,), (x0[5 + q],)) for q in range(5)]
                               + [("RY", (q,), (v,)) for q, v in enumerate([*x0[10:14], x0[0]])])
    a = encodings[1][1]
    assert encodings[1][2] == [("RY", (q,), (a[q % 2],)) for q in range(4)]
    b = encodings[2][1]
    assert encodings[2][2] == [("RY", (q,), (b[q % 2],)) for q in range(7)]
    np.testing.assert_allclose(out, model_net(QUBITS, DEPTHS, OBSERVABLES, x0, param), atol=1e-9)

    y = layer(QTensor(x.astype(np.float32)))
    assert y.shape == [2, 2]


@pytest.mark.parametrize("n, features, expected", [
    (4, [0.1, 0.2], [("RY", 0, 0.1), ("RY", 1, 0.2), ("RY", 2, 0.1), ("RY", 3, 0.2)]),
    (3, [0.1, 0.2, 0.3, 0.4, 0.5], [("RY", 0, 0.1), ("RY", 1, 0.2), ("RY", 2, 0.3),
                                    ("RX", 0, 0.4), ("RX", 1, 0.5), ("RX", 2, 0.1)]),
    (2, [], []),
])
def test_encoding_layout(n, features, expected):
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(n)
    circuit = ansatz._encoding_circuit(n, np.array(features), qubits)
    assert rows(circuit) == [(name, (q,), (v,)) for name, q, v in expected]


def test_empty_mapping_feeds_the_next_stage_nothing():
    layer = qnn_stack_layer([2, 2], [1, 1], [{}, {"Z0": 1, "X1": 1}])
    param = np.linspace(0.2, 1.1, 12)
    out = layer.quantum_net(np.array([0.3, 0.4]), param)
    assert out.shape == (2,)
    np.testing.assert_allclose(out, _template_alone(param[6:]), atol=1e-9)


def _template_alone(w):
    sv = StateVector(2)
    w = w.reshape(1, 2, 3)
    for q in range(2):
        sv.one(rz(w[0, q, 0]), q).one(ry(w[0, q, 1]), q).one(rz(w[0, q, 2]), q)
    sv.cnot(0, 1).cnot(1, 0)
    return [sv.expectation("Z0"), sv.expectation("X1")]


def test_refusals_keep_their_own_errors():
    with pytest.raises(AssertionError):
        qnn_stack_layer([2, 3], [1], [{"Z0": 1}])
    short = qnn_stack_layer([2, 2], [1, 1], [{"Z0": 1}])  # observables are read at the forward
    with pytest.raises(IndexError):
        short.quantum_net(np.array([0.1, 0.2]), np.zeros(12))



# Arguments no stage could be built or run from, refused by the constructor by name.
REFUSED = [
    (([], [], []), ValueError, "num_qubits_lst must hold at least one stage"),
    (([0], [1], [{}]), ValueError, "num_qubits_lst must hold ints of at least 1, got 0"),
    (([2], [-1], [{}]), ValueError, "depth_lst must hold ints of at least 0, got -1"),
    ((3, [1], [{}]), TypeError, "num_qubits_lst must be a list of ints, one per stage, got int"),
    (([2**31 - 1] * 2, ["RX", "RY"], 9), TypeError, "depth_lst must hold ints, got str"),
    (([2.0], [1], [{}]), TypeError, "num_qubits_lst must hold ints, got float"),
    (([1, 4], [1, 0], {}), TypeError, "observables must be a list of mappings .* got dict"),
    (([1, 1], [1, 1], [vqc.PauliZ(wires=0), vqc.PauliX(wires=1)]), TypeError,
     "observables must hold mappings .* got PauliZ"),
]


@pytest.mark.parametrize("args, error, message", REFUSED, ids=[m.split(",")[0] for _, _, m in REFUSED])
def test_arguments_no_stage_can_use_are_refused_before_anything_is_built(monkeypatch, args, error, message):
    built = []
    monkeypatch.setattr(ansatz.HybridLayerV2, "__init__", lambda *a, **k: built.append(a))
    with pytest.raises(error, match=message):
        qnn_stack_layer(*args)
    assert built == []


def test_each_stage_machine_is_finalised_before_the_next(monkeypatch):
    events = []

    class Watched(vz.CPUQVM):
        def __init__(self):
            super().__init__()
            events.append(("make", id(self)))

        def finalize(self):
            events.append(("finalize", id(self)))
            super().finalize()

    monkeypatch.setattr(ansatz.pm, "CPUQVM", Watched)
    layer = qnn_stack_layer(*SMALL)
    layer.quantum_net(np.array([0.3, 0.1]), np.zeros(layer.m_para.shape[0]))
    assert [kind for kind, _ in events] == ["make", "finalize", "make", "finalize"]
    assert events[0][1] == events[1][1] and events[2][1] == events[3][1]


def test_one_row_batch(default_float64):
    layer = qnn_stack_layer(*SMALL)
    x = np.array([[0.3, -0.2]])
    y = layer(QTensor(x))
    assert y.shape == [1, 3]
    np.testing.assert_allclose(y.to_numpy()[0], model_net(*SMALL, x[0], layer.m_para.to_numpy()), atol=1e-9)


def test_weight_and_input_gradients_match_central_differences(default_float64):
    """Through both stages, so a shift of a whole first-stage value would not do."""
    layer = qnn_stack_layer(*SMALL)
    x = np.array([[0.3, -0.2, 0.7], [1.1, 0.4, -0.6]])  # the first feature drives two gates
    g = np.array([[1.0, -0.5, 0.25], [0.3, 2.0, -1.0]])
    w = layer.m_para.to_numpy()
    xt = QTensor(x, requires_grad=True)
    y = layer(xt)
    (y * QTensor(g)).sum().backward()

    def loss_of_weights(weights):
        return sum(np.dot(g[r], model_net(*SMALL, x[r], weights)) for r in range(2))

    def loss_of_inputs(inputs):
        return sum(np.dot(g[r], model_net(*SMALL, inputs[r], w)) for r in range(2))

    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), central_difference(loss_of_weights, w), atol=1e-6)
    np.testing.assert_allclose(xt.grad.to_numpy(), central_difference(loss_of_inputs, x), atol=1e-6)


def test_a_calls_input_and_weight_gradients_share_its_row_jacobians(default_float64, monkeypatch):
    """One set of row Jacobians per forward call, however many gradients read it; a call
    of its own gets its own, and so does a direct call of a gradient method."""
    made = []
    real_init = ansatz._RowJacobians.__init__

    def counted(self, layer, param):
        made.append(np.array(param))
        real_init(self, layer, param)
    monkeypatch.setattr(ansatz._RowJacobians, "__init__", counted)
    layer = qnn_stack_layer(*SMALL)
    first, second = (QTensor(np.array([[0.3, -0.2], [0.5, 0.1]]) + k, requires_grad=True) for k in (0, 1))
    total = (layer(first) * 1.0).sum() + (layer(second) * 2.0).sum()
    total.backward()
    assert len(made) == 2
    assert first.grad is not None and second.grad is not None and layer.m_para.grad is not None
    y = layer(first)
    layer._grad(QTensor(np.ones(y.shape)).data, layer.m_prog_func, first.data, made[0], "parameter_shift", 0.01,
                layer.history_expectation, None)
    assert len(made) == 3
