"""The autoencoder layer: construction, the central-difference gradient and the forward pass."""
import numpy as np
import pytest

import verazara as vz
from zazezad import _core
from zazezad.dtype import kfloat64
from zazezad.qnn.qae import qae
from zazezad.tensor import QTensor, sums
from qnn_doubles import record_calls, Calls, ExactCounts, RecordingBuilder, ScriptedShots, ShapeOnly

COUNTS_MESSAGE = "trash qubits should be >= 0 and training qubits >= max(1, trash qubits)"


def native(values, dtype=np.float64):
    return _core.Tensor(np.asarray(values, dtype=dtype))


# ---- construction

def test_defaults():
    layer = qae.QAElayer()
    assert isinstance(layer.machine, vz.CPUQVM)
    assert len(layer.qlist) == 7 and len(layer.clist) == 1
    assert (layer.n_qubits, layer.n_aux_qubits, layer.n_trash_qubits) == (7, 1, 2)
    assert layer.history_prob == [] and layer.weights.shape == [60]
    assert list(dict(layer.named_parameters())) == ["weights"]


@pytest.mark.parametrize("trash, total, count", [(1, 4, 18), (2, 5, 18), (1, 3, 6), (3, 7, 36), (0, 2, 6)])
def test_weight_count_is_3t_times_t_plus_1(trash, total, count):
    layer = qae.QAElayer(trash, total)
    assert layer.weights.shape == [count] and len(layer.qlist) == total


@pytest.fixture
def machines_made(monkeypatch):
    made = []
    real = vz.CPUQVM

    def counting():
        made.append(1)
        return real()

    monkeypatch.setattr(qae.pm, "CPUQVM", counting)
    return made


@pytest.mark.parametrize("args, error, message", [
    (dict(machine="gpu"), ValueError, "machine only tested on cpu simulation"),
    (dict(machine="CPU"), ValueError, "machine only tested on cpu simulation"),
    (dict(machine=None), ValueError, "machine only tested on cpu simulation"),
    (dict(machine=1), TypeError, "Argument 'machine' has incorrect type (expected str, got int)"),
    (dict(machine=type("Text", (str,), {})("cpu")), TypeError,
     "Argument 'machine' has incorrect type (expected str, got Text)"),
    (dict(trash_qubits_number=2, total_qubits_number=4), ValueError, COUNTS_MESSAGE),
    (dict(trash_qubits_number=-1, total_qubits_number=7), ValueError, COUNTS_MESSAGE),
    (dict(trash_qubits_number=2, total_qubits_number=3), ValueError, COUNTS_MESSAGE),
    (dict(trash_qubits_number=0, total_qubits_number=1), ValueError, COUNTS_MESSAGE),
])
def test_refused_arguments_make_no_machine(machines_made, args, error, message):
    with pytest.raises(error) as info:
        qae.QAElayer(**args)
    assert str(info.value) == message and machines_made == []


def test_machine_is_checked_before_the_counts(machines_made):
    with pytest.raises(ValueError, match="machine only"):
        qae.QAElayer(-1, 7, "gpu")
    qae.QAElayer()
    assert machines_made == [1]


def test_documentation_strings():
    assert qae.__doc__ == "\nQAE\n"
    assert qae.QAElayer.forward.__doc__ == "\n            forward function\n        "
    assert qae._grad.__doc__ == "\n    _grad\n    "


# ---- gradient

def test_grad_defaults_to_a_quarter_turn():
    assert qae._grad.__defaults__ == (np.pi / 2,) and qae._grad.__kwdefaults__ is None


def call_grad(g, x, weights, machine, builder=qae.paramterized_quautum_circuits, qubits="Q", cbits="C", *delta):
    return qae._grad(g, builder, x, weights, machine, qubits, cbits, 7, 1, 2, *delta)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_grad_of_one_sample_from_scripted_counts(dtype):
    weights = native([0.1, 0.2], dtype)
    calls = Calls()
    out = call_grad(native([[1.0]]), native([[0.5] * 7]), weights,
                    ScriptedShots([73, 61, 50, 50], calls), RecordingBuilder(calls))
    got = np.array(out)
    assert got.dtype == dtype and got.shape == (2,)
    assert got[0] == dtype(0.12 / np.pi) and got[1] == 0


def test_grad_averages_the_sample_terms():
    # Weight 0: samples give (80 - 20) and (30 - 70) with factors 2 and 3.
    counts = [80, 20, 30, 70]
    out = call_grad(native([[2.0], [3.0]]), native(np.zeros((2, 7))), native([0.0]),
                    ScriptedShots(counts), RecordingBuilder(Calls()))
    a, c = 2 * 0.6 / np.pi, 3 * -0.4 / np.pi
    assert np.array(out)[0] == pytest.approx((a + c) / 2, abs=1e-15)


@pytest.mark.parametrize("g", [native([[1.0], [-2.0]]), native([[1.0, -2.0]]), [1.0, -2.0]])
def test_grad_reads_element_b_of_the_flattened_g(g):
    out = call_grad(g, native(np.zeros((2, 7))), native([0.0]), ScriptedShots([60, 40, 60, 40]),
                    RecordingBuilder(Calls()))
    assert np.array(out)[0] == pytest.approx((0.2 - 0.4) / np.pi / 2)


def test_grad_runs_weight_by_weight_then_sample_by_sample_plus_first():
    calls = Calls()
    x = native([[1.0] * 7, [2.0] * 7])
    weights = native([0.5, -0.25])
    before = np.array(weights)
    machine = ScriptedShots([50] * 8, calls)
    out = call_grad(native([[1.0], [1.0]]), x, weights, machine, RecordingBuilder(calls), "Q", "C", 0.125)
    kinds = [entry[0] for entry in calls.log]
    assert kinds == ["build", "run"] * 8
    builds = [entry for entry in calls.log if entry[0] == "build"]
    seen = [(row[0], tuple(w)) for _, row, w, _, _ in builds]
    assert seen == [(1.0, (0.625, -0.25)), (1.0, (0.375, -0.25)), (2.0, (0.625, -0.25)), (2.0, (0.375, -0.25)),
                    (1.0, (0.5, -0.125)), (1.0, (0.5, -0.375)), (2.0, (0.5, -0.125)), (2.0, (0.5, -0.375))]
    assert all(row.shape == (7,) for _, row, _, _, _ in builds)
    assert all(rest == ("Q", "C", 7, 1, 2) for _, _, _, rest, _ in builds)
    runs = [entry for entry in calls.log if entry[0] == "run"]
    assert [(prog, cbits, shots) for _, prog, cbits, shots in runs] == [
        (build[4], "C", 100) for build in builds]
    assert np.array_equal(np.array(weights), before) and np.array(out).tolist() == [0.0, 0.0]


def test_grad_of_an_empty_batch_is_zeros_without_runs():
    machine = ScriptedShots([])
    out = call_grad(np.zeros((0, 1)), ShapeOnly([0, 7]), native(np.ones(60), np.float32), machine)
    got = np.array(out)
    assert got.dtype == np.float32 and got.shape == (60,) and not got.any()
    assert machine.calls.log == []


def test_grad_with_no_shot_reading_zero_raises_key_error():
    class AllOnes:
        def run_with_configuration(self, prog, cbits, shots):
            return {"1": shots}

    with pytest.raises(KeyError):
        call_grad(native([[1.0]]), native([[0.0] * 7]), native([0.0]), AllOnes(), RecordingBuilder(Calls()))


# ---- forward

@pytest.fixture
def layer():
    return qae.QAElayer()


@pytest.fixture
def recorded_builds(monkeypatch):
    return record_calls(monkeypatch, qae, "paramterized_quautum_circuits")


def test_batch_of_one_hands_the_whole_input_to_the_builder(layer, recorded_builds):
    x = QTensor(np.zeros((1, 7)))
    y = layer(x)
    assert len(recorded_builds) == 1 and recorded_builds[0][0] is x.data
    assert recorded_builds[0][1:] == (layer.weights.data, layer.qlist, layer.clist, 7, 1, 2)
    assert y.shape == [1, 1] and y.dtype == kfloat64


def test_batch_of_three_gives_one_row_per_sample_in_order(layer, recorded_builds):
    layer.machine = ScriptedShots([10, 20, 30])
    x = QTensor(np.arange(21.0).reshape(3, 7))
    y = layer(x)
    assert [np.array(args[0]).tolist() for args in recorded_builds] == np.arange(21.0).reshape(3, 7).tolist()
    assert [entry[3] for entry in layer.machine.calls.log] == [100] * 3
    assert y.dtype == kfloat64 and y.to_numpy().tolist() == [[0.1], [0.2], [0.3]]
    assert layer.history_prob == []


def test_real_machine_probabilities_are_shot_fractions(layer):
    layer.weights.data.fill_(0)
    x = QTensor(np.array([[0, 0, 0, 0, 0, 0, 0], [0, 0, 0, np.pi, 0, 0, 0], [0, 0, 0, 0, 0, np.pi, 0]]))
    out = layer(x).to_numpy()[:, 0]
    assert out[0] == 1.0 and out[2] == 1.0 and 0.3 < out[1] < 0.7
    assert np.allclose(out * 100, np.round(out * 100))


def test_backward_fills_the_weights_gradient_with_grad_of_ones(layer):
    layer.machine = ExactCounts(layer.machine, layer.qlist[0])
    x = QTensor(np.random.default_rng(3).uniform(0, np.pi, (3, 7)))
    sums(layer(x)).backward()
    expected = qae._grad(np.ones((3, 1)), qae.paramterized_quautum_circuits, x.data, layer.weights.data,
                         layer.machine, layer.qlist, layer.clist, 7, 1, 2)
    assert layer.weights.grad.shape == [60] and layer.weights.grad.dtype == layer.weights.dtype
    assert np.array_equal(layer.weights.grad.to_numpy(), np.array(expected))
    assert np.abs(layer.weights.grad.to_numpy()).max() > 0


def test_each_node_uses_its_own_input_and_refuses_written_weights(recorded_builds):
    layer = qae.QAElayer(1, 3)
    layer.machine = ScriptedShots([50] * 100)
    x1, x2 = QTensor(np.full((2, 3), 0.25)), QTensor(np.full((2, 3), 0.75))
    layer.weights.data.fill_(2.0)
    y1, y2 = layer(x1), layer(x2)
    recorded_builds.clear()
    y1.backward()
    rows = [np.array(args[0]).tolist() for args in recorded_builds]
    assert rows == [[0.25] * 3] * (2 * 6 * 2)
    shifted = np.array([np.array(args[1]) for args in recorded_builds])
    moved = np.abs(shifted - 2.0)
    assert (np.count_nonzero(moved > 1e-6, axis=1) == 1).all() and np.allclose(moved.max(axis=1), np.pi / 2)
    recorded_builds.clear()
    y2.backward()
    assert {np.array(args[0]).tolist()[0] for args in recorded_builds} == {0.75}
    # A write after the forward would give a gradient at weights no forward saw.
    layer.weights.data.fill_(1.0)
    recorded_builds.clear()
    with pytest.raises(RuntimeError, match="changed in place after the forward"):
        y2.backward()
    assert recorded_builds == []


def test_forward_propagates_a_missing_zero_count(layer):
    class AllOnes:
        def run_with_configuration(self, prog, cbits, shots):
            return {"1": shots}

    layer.machine = AllOnes()
    with pytest.raises(KeyError):
        layer(QTensor(np.zeros((2, 7))))


def test_gpu_weights_fail_in_the_builder(layer, gpu_export_refused):
    layer.toGPU(gpu_export_refused)
    with pytest.raises(ValueError, match=r"^QAElayer only support cpu\. It runs its circuits on the host"):
        layer(QTensor(np.zeros((2, 7))))
    weights = layer.weights.data
    with pytest.raises(ValueError, match="toCPU"):
        qae.paramterized_quautum_circuits(np.zeros(7), weights, layer.qlist, layer.clist)
