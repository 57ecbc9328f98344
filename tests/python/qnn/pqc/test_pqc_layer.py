"""The PQC layer: construction, forward pass and the parameter-shift gradient."""
import numpy as np
import pytest

import verazara as vz
from zazezad import _core
from zazezad.dtype import get_default_dtype, kfloat64
from zazezad.qnn.pqc import pqc
from zazezad.tensor import QTensor
from qnn_doubles import record_calls, Calls, RecordingBuilder, ScriptedExpectations

MACHINE_MESSAGE = "machine only tested on cpu simulation"


def native(values, dtype=np.float64):
    return _core.Tensor(np.asarray(values, dtype=dtype))


# ---- construction

def test_defaults():
    layer = pqc.PQCLayer()
    assert isinstance(layer.machine, vz.CPUQVM) and len(layer.qlist) == 4
    assert layer.measure_qubits == ["Z0", "Z1"] and layer._rep == 3 and layer.history_expectation == []
    assert layer.weights.shape == [16] and layer.weights.dtype == get_default_dtype()
    assert not layer.weights.to_numpy().any()
    assert pqc.PQCLayer.forward.__doc__ == "\n            forward function\n        "
    doc_lines = pqc.PQCLayer.__init__.__doc__.split("\n")
    assert doc_lines[0] == "" and doc_lines[-1] == " " * 8 and len(doc_lines) == 6
    assert doc_lines[1] == "        machine: 'str' - compute machine"
    assert doc_lines[3:5] == ["        rep: 'int' - Ansatz circuits repeat block times",
                              "        measure_qubits: 'str' - measure qubits"]


@pytest.mark.parametrize("quantum_number, rep, count", [(4, 0, 4), (4, 1, 8), (2, 3, 8), (6, 2, 18)])
def test_weight_count(quantum_number, rep, count):
    layer = pqc.PQCLayer("cpu", quantum_number, rep)
    assert layer.weights.shape == [count] and len(layer.qlist) == quantum_number


class Logged(pqc.PQCLayer):
    """A layer whose attribute stores the tests can watch."""


@pytest.mark.parametrize("args, error, message, attributes", [
    (dict(machine="CPU"), ValueError, MACHINE_MESSAGE, ["machine"]),
    (dict(machine="gpu"), ValueError, MACHINE_MESSAGE, ["machine"]),
    (dict(machine=None), ValueError, MACHINE_MESSAGE, ["machine"]),
    (dict(machine=1), TypeError, "Argument 'machine' has incorrect type (expected str, got int)", []),
    (dict(measure_qubits=5), TypeError, None, ["machine", "machine", "qlist", "history_expectation", "weights"]),
])
def test_refusals_and_what_was_set_before(monkeypatch, args, error, message, attributes):
    made = []
    monkeypatch.setattr(pqc.pm, "CPUQVM", lambda real=vz.CPUQVM: made.append(1) or real())
    seen = []
    monkeypatch.setattr(Logged, "__setattr__", lambda self, name, value: (
        seen.append(name), pqc.PQCLayer.__setattr__(self, name, value)))
    with pytest.raises(error) as info:
        Logged(**args)
    if message is not None:
        assert str(info.value) == message
    names = [name for name in seen if name != "name"]  # Module's own initialiser sets "name"
    assert names == attributes and len(made) == (1 if "qlist" in attributes else 0)


@pytest.mark.parametrize("text, columns", [
    ("Z0", ["Z0"]),
    ("Z0  Z1", ["Z0", "", "Z1"]),
    (" Z0", ["", "Z0"]),
    ("Z0 ", ["Z0", ""]),
    ("Z0\tZ1", ["Z0", "Z1"]),
    ("Z0\nZ1 Z2", ["Z0", "Z1", "Z2"]),
    ("", [""]),
])
def test_measure_strings_split_at_every_blank(text, columns):
    layer = pqc.PQCLayer(measure_qubits=text)
    assert layer.measure_qubits == columns
    x = QTensor(np.full((2, 7), 0.3))
    out = layer(x).to_numpy()
    assert out.shape == (2, len(columns))
    for i, column in enumerate(columns):
        if column == "":
            assert out[:, i] == pytest.approx([1.0, 1.0], abs=1e-12)


# ---- forward

@pytest.fixture
def recorded_builds(monkeypatch):
    return record_calls(monkeypatch, pqc, "paramterized_quautum_circuits")


def test_batch_of_three_is_sample_major(recorded_builds):
    layer = pqc.PQCLayer()
    layer.machine = ScriptedExpectations([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    x = QTensor(np.arange(21.0).reshape(3, 7))
    y = layer(x)
    assert y.dtype == kfloat64 and y.to_numpy().tolist() == [[1, 2], [3, 4], [5, 6]]
    assert layer.history_expectation == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    assert [np.array(args[0]).tolist() for args in recorded_builds] == np.arange(21.0).reshape(3, 7).tolist()
    assert all(args[1:] == (layer.weights.data, layer.qlist, 3) for args in recorded_builds)
    evaluations = layer.machine.calls.log
    assert [e[3] for e in evaluations] == [layer.qlist] * 6
    assert [e[2] for e in evaluations] == [pqc.Hamiltonian(s) for s in ["Z0", "Z1"] * 3]


def test_batch_of_one_hands_the_whole_input_to_the_builder(recorded_builds):
    layer = pqc.PQCLayer(measure_qubits="Z0 Z1 Z2")
    x = QTensor(np.zeros((1, 7)))
    y = layer(x)
    assert len(recorded_builds) == 1 and recorded_builds[0][0] is x.data
    assert y.shape == [1, 3] and len(layer.history_expectation) == 3


def test_history_is_replaced_by_every_forward():
    layer = pqc.PQCLayer()
    layer(QTensor(np.zeros((2, 7))))
    first = layer.history_expectation
    layer(QTensor(np.zeros((3, 7))))
    assert len(first) == 4 and len(layer.history_expectation) == 6 and layer.history_expectation is not first


def test_expectations_of_a_known_state():
    # Zero weights leave the H layer's phases: <Z> vanishes on every encoded qubit.
    layer = pqc.PQCLayer(measure_qubits="Z0 Z1 X0")
    out = layer(QTensor(np.zeros((2, 7)))).to_numpy()
    assert np.allclose(out[:, :2], 0.0, atol=1e-12) and np.allclose(out[:, 2], 1.0)


def test_fewer_than_four_qubits_fail_at_the_first_forward():
    layer = pqc.PQCLayer("cpu", 3)
    assert layer.weights.shape == [12]
    with pytest.raises(IndexError):
        layer(QTensor(np.zeros((2, 7))))


def test_backward_gives_the_weights_the_shift_gradient():
    layer = pqc.PQCLayer()
    layer.weights.data.fill_rand_uniform_withbound_(-1, 1)
    x = QTensor(np.random.default_rng(1).uniform(0, 2, (2, 7)))
    y = layer(x)
    g = np.array([[1.0, -0.5], [0.25, 2.0]])
    y.backward(QTensor(g))
    expected = pqc._parashift_grad(g, pqc.paramterized_quautum_circuits, x.data, layer.weights.data, layer.machine,
                                   layer.qlist, 3, layer.measure_qubits, layer.history_expectation)
    assert layer.weights.grad.dtype == layer.weights.dtype
    assert np.array_equal(layer.weights.grad.to_numpy(), np.array(expected))


def test_gpu_weights_fail_in_the_builder(gpu_export_refused):
    layer = pqc.PQCLayer()
    layer.toGPU(gpu_export_refused)
    with pytest.raises(ValueError, match=r"^PQCLayer only support cpu\. It runs its circuits on the host"):
        layer(QTensor(np.zeros((2, 7))))


# ---- gradient

def call_grad(g, x, weights, machine, builder, measure=("Z0", "Z1"), history=None, *delta):
    return pqc._parashift_grad(g, builder, x, weights, machine, "Q", 3, list(measure), history, *delta)


def test_history_must_be_a_list_or_none():
    calls = Calls()
    with pytest.raises(TypeError) as info:
        call_grad(np.ones((1, 2)), native(np.zeros((1, 7))), native([0.0]), ScriptedExpectations([], calls),
                  RecordingBuilder(calls), history=())
    assert str(info.value) == "Argument 'history_expectation' has incorrect type (expected list, got tuple)"
    assert calls.log == []
    out = call_grad(np.ones((1, 1)), native(np.zeros((1, 7))), native([0.0]), ScriptedExpectations([0.5, 0.5]),
                    RecordingBuilder(Calls()), ("Z0",), None)
    assert np.array(out).tolist() == [0.0]


def test_empty_measure_list_gives_zeros_without_builds():
    calls = Calls()
    out = call_grad(np.ones((2, 0)), native(np.zeros((2, 7))), native([0.3, 0.1], np.float32),
                    ScriptedExpectations([], calls), RecordingBuilder(calls), ())
    got = np.array(out)
    assert got.dtype == np.float32 and got.tolist() == [0.0, 0.0] and calls.log == []


def test_order_of_builds_and_evaluations():
    calls = Calls()
    machine = ScriptedExpectations([0.0] * 16, calls)
    x = native([[1.0] * 7, [2.0] * 7])
    weights = native([0.5, -0.25])
    history = [7.0]
    call_grad(np.ones((2, 2)), x, weights, machine, RecordingBuilder(calls), history=history)
    assert [entry[0] for entry in calls.log] == ["build", "evaluate"] * 16
    builds = calls.log[0::2]
    evaluations = calls.log[1::2]
    up, down = 0.5 + np.pi / 2, 0.5 - np.pi / 2
    expected = []
    for k in range(2):
        for row in (1.0, 2.0):
            for _ in ("Z0", "Z1"):
                for sign in (1, -1):
                    w = [0.5, -0.25]
                    w[k] += sign * np.pi / 2
                    expected.append((row, tuple(w)))
    assert [(b[1][0], tuple(b[2])) for b in builds] == [(r, pytest.approx(w)) for r, w in expected]
    assert builds[0][2][0] == up and builds[1][2][0] == down
    assert all(b[1].shape == (7,) and b[3] == ("Q", 3) for b in builds)
    assert [e[2] for e in evaluations] == [pqc.Hamiltonian(s) for s in ["Z0", "Z0", "Z1", "Z1"] * 4]
    assert [e[1] for e in evaluations] == [b[4] for b in builds] and all(e[3] == "Q" for e in evaluations)
    assert np.array(weights).tolist() == [0.5, -0.25] and history == [7.0]


def test_closed_form_from_scripted_expectations():
    # One weight, two samples, two strings: (E+, E-) per (sample, string).
    values = [0.9, 0.1, 0.4, 0.6, -0.2, 0.2, 1.0, 0.0]
    g = np.array([[1.0, 2.0], [3.0, -1.0]])
    out = call_grad(g, native(np.zeros((2, 7))), native([0.0]), ScriptedExpectations(values),
                    RecordingBuilder(Calls()))
    expected = (1.0 * 0.8 + 2.0 * -0.2 + 3.0 * -0.4 + -1.0 * 1.0) / 2
    assert np.array(out)[0] == pytest.approx(expected, abs=1e-15)


def test_explicit_delta_shifts_by_it_and_still_halves():
    calls = Calls()
    out = call_grad(np.ones((1, 1)), native(np.zeros((1, 7))), native([1.0]), ScriptedExpectations([0.7, 0.3], calls),
                    RecordingBuilder(calls), ("Z0",), None, 0.25)
    assert [tuple(b[2]) for b in calls.log[0::2]] == [(1.25,), (0.75,)]
    assert np.array(out)[0] == pytest.approx(0.2)


def test_zero_g_still_runs_every_circuit():
    calls = Calls()
    out = call_grad(np.zeros((3, 2)), native(np.zeros((3, 7))), native(np.zeros(4)), ScriptedExpectations(
        np.linspace(0, 1, 48), calls), RecordingBuilder(calls))
    assert len(calls.log) == 2 * 2 * 4 * 3 * 2 and not np.array(out).any()


def test_matches_central_differences_of_the_forward(default_float64):
    layer = pqc.PQCLayer()
    assert layer.weights.dtype == kfloat64
    rng = np.random.default_rng(5)
    layer.weights.data.fill_rand_uniform_withbound_(-1, 1)
    x = QTensor(rng.uniform(0, 2, (3, 7)))
    g = rng.normal(size=(3, 2))
    grad = np.array(pqc._parashift_grad(g, pqc.paramterized_quautum_circuits, x.data, layer.weights.data,
                                        layer.machine, layer.qlist, 3, layer.measure_qubits, None))
    base = layer.weights.to_numpy()
    eps = 1e-5
    numeric = np.zeros(16)
    for k in range(16):
        values = []
        for sign in (1, -1):
            w = base.copy()
            w[k] += sign * eps
            layer.weights.data = _core.Tensor(w)
            values.append(float((layer(x).to_numpy() * g).sum()))
        numeric[k] = (values[0] - values[1]) / (2 * eps)
    assert np.allclose(grad, numeric, atol=1e-6)
    assert np.abs(grad[:4]).max() > 1e-3 and np.abs(grad[4:]).max() < 1e-12


def test_weights_node_reads_the_layer_when_backward_runs():
    layer = pqc.PQCLayer(measure_qubits="Z0")
    y = layer(QTensor(np.zeros((2, 7))))
    layer.machine = ScriptedExpectations([0.5, -0.5] * 32)
    y.backward()
    # Each of the 16 weights: two samples, each (0.5 - -0.5) / 2 with g = 1.
    assert layer.weights.grad.to_numpy().tolist() == [1.0] * 16 and layer.machine.values == []
