"""HybridLayerMultiProcess, its worker tasks, the Jacobian dispatch and the in-process row
workers. Only a few tests start real worker processes (the machine is shared); the rest
run the dispatch through an in-process stand-in of joblib's Parallel."""
import os

import numpy as np
import pytest

import hybrid_worker_circuits as circuits
from zazezad._core import Tensor as CoreTensor
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor

HALF_PI = np.pi / 2
DIFF_MESSAGE = "diff method should be 'finite_diff' or 'parameter_shift'"


class InProcessParallel:
    """Runs the delayed tasks one after another in this process and keeps what it was given."""

    made = []

    def __init__(self, **options):
        self.options = options
        self.tasks = []
        InProcessParallel.made.append(self)

    def __call__(self, tasks):
        self.tasks = list(tasks)
        return [func(*args, **kwargs) for func, args, kwargs in self.tasks]


@pytest.fixture
def in_process(monkeypatch):
    InProcessParallel.made = []
    monkeypatch.setattr(hl, "Parallel", InProcessParallel)
    return InProcessParallel.made


@pytest.fixture
def no_workers(monkeypatch):
    def refuse(**options):
        raise AssertionError("a one-row batch started workers")
    monkeypatch.setattr(hl, "Parallel", refuse)


def recorder(result):
    """A circuit function that logs (row, weights) and returns ``result(row, weights)``."""
    calls = []

    def f(row, weights, nqubits, ncubits):
        calls.append((np.array(row).tolist(), np.array(weights).tolist()))
        return result(np.array(row), np.array(weights))
    return f, calls


# ---- row tasks

def test_the_finite_difference_task_takes_the_forward_output_as_reference():
    f, _ = recorder(lambda row, w: [w[0] ** 2])
    block = hl._fun_of_mp_w_grad_fd(np.array([[0.0]]), 0, f, 1, 1, 1, np.array([0.5]), 0.01,
                                    np.array([[0.25]]), np.zeros((1, 1)))
    np.testing.assert_allclose(block, [[1.01]], rtol=1e-12)


@pytest.mark.parametrize("task,expected", [
    (lambda f, w: hl._fun_of_mp_w_grad_fd(np.array([[3.0]]), 0, f, 1, 1, 2, w, 0.01, np.array([[0.0]]),
                                          np.zeros((1, 2))),
     [[0.11, 0.2], [0.1, 0.21]]),
    (lambda f, w: hl._fun_of_mp_w_grad_ps(np.array([[3.0]]), 0, f, 1, 1, 2, w, np.zeros((1, 2))),
     [[0.1 + HALF_PI, 0.2], [0.1 - HALF_PI, 0.2], [0.1, 0.2 + HALF_PI], [0.1, 0.2 - HALF_PI]]),
], ids=["finite_diff", "parameter_shift"])
def test_weight_tasks_call_order(task, expected):
    f, calls = recorder(lambda row, w: [0.0])
    weights = np.array([0.1, 0.2])
    task(f, weights)
    np.testing.assert_allclose([c[1] for c in calls], expected, rtol=1e-15)
    assert all(c[0] == [3.0] for c in calls)
    assert weights.tolist() == [0.1, 0.2]


@pytest.mark.parametrize("task", [
    lambda x, f: hl._fun_of_mp_x_grad_ps(x, 1, f, 1, 1, 2, np.array([0.7]), np.zeros((2, 2))),
    lambda x, f: hl._fun_of_mp_x_grad_fd(x, 1, f, 1, 1, 2, 0.01, np.array([0.7]),
                                         np.array([[0, 0], [np.sin(0.1) * 0.7, np.sin(0.2)]]), np.zeros((2, 2))),
], ids=["parameter_shift", "finite_diff"])
def test_input_tasks_shift_one_feature_of_their_row(task):
    f, calls = recorder(lambda row, w: [np.sin(row[0]) * w[0], np.sin(row[1])])
    x = np.array([[9.0, 9.0], [0.1, 0.2]])
    block = task(x, f)
    assert x.tolist() == [[9.0, 9.0], [0.1, 0.2]]
    assert all(c[1] == [0.7] for c in calls)
    for row, _ in calls:
        assert sum(a != b for a, b in zip(row, [0.1, 0.2])) == 1
    np.testing.assert_allclose(block[:, 1], [0.0, np.cos(0.2)], atol=0.01)


@pytest.mark.parametrize("result,column", [
    (lambda row, w: 2 * w[0], [np.pi, np.pi]),                               # a number fills the column
    (lambda row, w: np.array([[w[0]], [3 * w[0]]]), [HALF_PI, 3 * HALF_PI]),  # a column fits it
])
def test_task_results_that_fit_a_column(result, column):
    f, _ = recorder(result)
    block = hl._fun_of_mp_w_grad_ps(np.array([[0.0]]), 0, f, 1, 1, 1, np.array([0.5]), np.zeros((2, 1)))
    np.testing.assert_allclose(block[:, 0], column, rtol=1e-12)


def test_a_row_result_of_several_outputs_does_not_fit_one_column():
    f, _ = recorder(lambda row, w: np.array([[w[0], w[0]]]))
    with pytest.raises(ValueError):
        hl._fun_of_mp_w_grad_ps(np.array([[0.0]]), 0, f, 1, 1, 1, np.array([0.5]), np.zeros((2, 1)))


def test_no_columns_run_no_circuit():
    f, calls = recorder(lambda row, w: [1.0])
    block = np.zeros((1, 0))
    assert hl._fun_of_mp_x_grad_ps(np.array([[0.0]]), 0, f, 1, 1, 0, np.array([0.5]), block) is block
    assert calls == []


# ---- in-process row workers

@pytest.mark.parametrize("worker", [hl._fun_of_calc_w_grad_paralled, hl._fun_of_calc_x_grad_paralled])
def test_row_workers_parameter_shift_is_exact_on_a_sine(worker):
    f, calls = recorder(lambda row, w: [np.sin(w[0] + row[0])])
    column = worker(f, 2, 1, np.array([0.2]), 0, 0, np.array([0.3]), None, 0.01, "parameter_shift")
    np.testing.assert_allclose(column, [np.cos(0.5)], atol=1e-14)
    assert len(calls) == 2


def test_row_workers_refuse_another_method_name_before_any_run():
    f, calls = recorder(lambda row, w: [0.0])
    with pytest.raises(ValueError, match=DIFF_MESSAGE):
        hl._fun_of_calc_w_grad_paralled(f, 2, 1, np.array([0.2]), 0, 0, np.array([0.3]), None, 0.01,
                                        "Parameter_Shift")
    assert calls == []


# ---- dispatch

def _dispatch(kind, f, x, n, diff_method, history=None, jacobian=None, delta=0.01):
    func = hl._fun_of_calc_w_grad_multiprocess if kind == "w" else hl._fun_of_calc_x_grad_multiprocess
    outputs = 1 if history is None else history.shape[1]
    block = np.zeros((outputs, n))
    jacobian = np.zeros((x.shape[0], outputs, n)) if jacobian is None else jacobian
    out = func(f, 2, 1, x.shape[0], x, n, block, jacobian, np.array([0.3, 0.4]), history, delta, diff_method)
    return out, block, jacobian


@pytest.mark.parametrize("kind", ["w", "x"])
@pytest.mark.parametrize("diff_method", ["parameter_shift", "finite_diff"])
def test_dispatch_places_every_row_and_keeps_the_callers_block(in_process, kind, diff_method):
    f = circuits.smooth
    x = np.array([[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]])
    history = np.array([f(row, np.array([0.3, 0.4]), 2, 1) for row in x])
    out, block, jacobian = _dispatch(kind, f, x, 2, diff_method, history)
    assert out is jacobian and not block.any()
    assert [p.options for p in in_process] == [{"n_jobs": 6}]
    assert len(in_process[0].tasks) == 3
    worker = hl._fun_of_calc_w_grad_paralled if kind == "w" else hl._fun_of_calc_x_grad_paralled
    for b in range(3):
        for k in range(2):
            np.testing.assert_allclose(jacobian[b, :, k], worker(f, 2, 1, x[b], k, b, np.array([0.3, 0.4]), history,
                                                                 0.01, diff_method), rtol=1e-12)


@pytest.mark.parametrize("kind,order", [("w", ("param", "delta")), ("x", ("delta", "param"))])
def test_finite_difference_dispatch_passes_each_tasks_argument_order(in_process, kind, order):
    x = np.array([[0.1, 0.2], [0.3, 0.4]])
    _dispatch(kind, circuits.smooth, x, 2, "finite_diff", history=np.zeros((2, 2)), delta=0.125)
    func, args, _ = in_process[0].tasks[1]
    assert func is (hl._fun_of_mp_w_grad_fd if kind == "w" else hl._fun_of_mp_x_grad_fd)
    assert args[1] == 1 and args[2] is circuits.smooth
    seventh, eighth = args[6], args[7]
    assert (seventh.tolist() if order[0] == "param" else seventh) == ([0.3, 0.4] if order[0] == "param" else 0.125)
    assert (eighth == 0.125) if order[1] == "delta" else (eighth.tolist() == [0.3, 0.4])


@pytest.mark.parametrize("kind", ["w", "x"])
def test_dispatch_refuses_another_method_name_before_any_task(in_process, kind):
    f, calls = recorder(lambda row, w: [0.0])
    with pytest.raises(ValueError, match=DIFF_MESSAGE):
        _dispatch(kind, f, np.zeros((3, 2)), 2, "Parameter_Shift")
    assert in_process == [] and calls == []


def test_a_raising_row_leaves_the_jacobian_untouched():
    x = np.array([[0.0], [1.0], [2.0], [3.0]])
    jacobian = np.full((4, 1, 2), 7.0)
    with pytest.raises(RuntimeError, match="row two fails"):
        _dispatch("w", circuits.fails_on_row_two, x, 2, "parameter_shift", jacobian=jacobian)
    assert (jacobian == 7.0).all()


def test_forward_runner_returns_one_result_per_row(in_process):
    f, calls = recorder(lambda row, w: [row[0] * 10])
    assert hl._fun_of_mp_forward(f, 2, 1, 3, QTensor(np.array([[1.0], [2.0], [3.0]])), np.array([0.1])) == \
        [[10.0], [20.0], [30.0]]
    assert [p.options for p in in_process] == [{"n_jobs": 6}]
    assert hl._fun_of_mp_forward(f, 2, 1, 0, np.zeros((0, 1)), np.array([0.1])) == []
    assert hl._fun_of_mp_forward_circuit(np.array([[1.0], [2.0]]), 1, f, 2, 1, np.array([0.1])) == [20.0]


# ---- the layer

def test_construction_keeps_counts_and_no_machine():
    layer = hl.HybridLayerMultiProcess(circuits.smooth, 2, 3, 2, "finite_diff", 1, name="mp")
    attributes = [a for a in vars(layer) if a not in ("_parameters", "_modules", "_buffers",
                                                       "_non_persistent_buffers", "training")]
    assert attributes == ["name", "backend", "m_prog_func", "m_qubits", "m_cubits", "_non_param_cir",
                          "_diff_method", "delta", "history_expectation", "_jacobian", "_x_jacobian"]
    assert (layer.m_qubits, layer.m_cubits, layer.delta, layer.backend) == (3, 2, 1.0, 0)
    assert layer.m_para.shape == [2] and layer._non_param_cir is False
    with pytest.raises(ValueError, match=DIFF_MESSAGE):
        hl.HybridLayerMultiProcess(circuits.smooth, 2, 3, diff_method=None)


@pytest.mark.parametrize("x,message", [
    (QTensor(np.ones((2, 2), dtype=np.float64)),
     "input and HybridLayer's parameters should have same dtype,input is kfloat64, parameter is kfloat32"),
    (QTensor(np.ones(2, dtype=np.float32)), " input for hybridlayer should be 2 dim [batch , input]"),
])
def test_forward_refusals(no_workers, x, message):
    layer = hl.HybridLayerMultiProcess(circuits.smooth, 2, 2)
    with pytest.raises(ValueError) as err:
        layer(x)
    assert str(err.value) == message


@pytest.mark.parametrize("diff_method,slope", [("parameter_shift", HALF_PI), ("finite_diff", 1.0)])
def test_a_one_row_batch_stays_in_the_calling_process(no_workers, diff_method, slope):
    layer = hl.HybridLayerMultiProcess(circuits.slow_low_rows, 2, 2, diff_method=diff_method, dtype=7)
    x = QTensor(np.array([[9.0, 1.0]]), requires_grad=True)
    y = layer(x)
    assert y.to_numpy()[0, 2] == os.getpid()
    y.backward(QTensor(np.array([[1.0, 0.0, 0.0]])))
    assert layer._jacobian.shape == (1, 3, 2) and layer._x_jacobian.shape == (1, 3, 2)
    # A shift of h changes a linear output by slope * h: pi/2 halved-difference, or the step.
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), [9 * slope, 9 * slope], rtol=1e-9)
    np.testing.assert_allclose(x.grad.to_numpy(), [[layer.m_para.to_numpy().sum() * slope, slope]], rtol=1e-9)


def test_a_layer_without_parameters_warns_and_has_no_weight_node(in_process):
    f, calls = recorder(lambda row, w: [w[0]])
    layer = hl.HybridLayerMultiProcess(f, 0, 2)
    assert layer._non_param_cir is True and layer.m_para.to_numpy().tolist() == [1]
    with pytest.warns(UserWarning, match="Circuits without variational parameters can not autograd."):
        y = layer(QTensor(np.ones((2, 2), dtype=layer.m_para.to_numpy().dtype)))
    assert y.nodes == [] and y.requires_grad is False
    assert [c[1] for c in calls] == [[1], [1]]


@pytest.mark.parametrize("method,message", [
    ("_grad", "grad for quantum circuits should not more than two dim"),
    ("_grad_x", "grad for quantum circuits should not more than 2 dim"),
])
def test_a_three_dimensional_upstream_gradient_is_refused(no_workers, method, message):
    layer = hl.HybridLayerMultiProcess(circuits.smooth, 2, 2)
    x = QTensor(np.ones((1, 2), dtype=np.float32))
    layer(x)
    with pytest.raises(ValueError) as err:
        getattr(layer, method)(CoreTensor(np.zeros((1, 2, 1))), circuits.smooth, x.data, np.array([0.1, 0.2]),
                               "parameter_shift", 0.01, 2, 1, layer.history_expectation, None)
    assert str(err.value) == message and layer._jacobian is None and layer._x_jacobian is None


# ---- real worker processes

def test_rows_come_back_in_row_order_from_the_workers():
    layer = hl.HybridLayerMultiProcess(circuits.slow_low_rows, 2, 2, dtype=7)
    x0 = np.arange(10.0)
    x = QTensor(np.stack([x0, 10.0 - x0], axis=1), requires_grad=True)
    y = layer(x)
    out = y.to_numpy()
    weights = layer.m_para.to_numpy()
    np.testing.assert_allclose(out[:, :2], np.stack([x0 * weights.sum() + 10.0 - x0, x0 * (10.0 - x0)], axis=1))
    assert os.getpid() not in out[:, 2]
    y.backward(QTensor(np.ones((10, 3))))
    expected_w = np.zeros((10, 3, 2))
    expected_w[:, 0, :] = x0[:, None] * HALF_PI
    expected_x = np.zeros((10, 3, 2))
    expected_x[:, 0, 0] = weights.sum() * HALF_PI
    expected_x[:, 0, 1] = HALF_PI
    expected_x[:, 1, 0] = (10.0 - x0) * HALF_PI
    expected_x[:, 1, 1] = x0 * HALF_PI
    np.testing.assert_allclose(layer._jacobian, expected_w, atol=1e-9)
    np.testing.assert_allclose(layer._x_jacobian, expected_x, atol=1e-9)


@pytest.mark.parametrize("diff_method", ["parameter_shift", "finite_diff"])
def test_gradients_equal_those_of_the_in_process_layer(diff_method):
    layer = hl.HybridLayerMultiProcess(circuits.sdk_circuit, 2, 2, diff_method=diff_method, dtype=7)
    twin = hl.HybridLayerV2(circuits.sdk_circuit_v2, 2, diff_method=diff_method, dtype=7)
    twin.m_para._copy_c_data_from(layer.m_para)
    rows = np.array([[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]])
    g = np.array([[1.0, -2.0], [0.5, 0.25], [-1.0, 3.0]])
    grads = []
    for model in (layer, twin):
        x = QTensor(rows, requires_grad=True)
        y = model(x)
        y.backward(QTensor(g))
        grads.append((y.to_numpy(), x.grad.to_numpy(), model.m_para.grad.to_numpy()))
    for ours, theirs in zip(*grads):
        np.testing.assert_allclose(ours, theirs, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("method", ["_grad", "_grad_x"])
def test_gradients_stay_on_the_host_whatever_the_backend(no_workers, gpu, method):
    layer = hl.HybridLayerMultiProcess(circuits.smooth, 2, 2)
    x = QTensor(np.ones((1, 2), dtype=np.float32))
    layer(x)
    layer.backend = gpu
    out = getattr(layer, method)(QTensor(np.ones((1, 2), dtype=np.float32)).toGPU(gpu).data, circuits.smooth,
                                 x.data, np.array([0.1, 0.2]), "parameter_shift", 0.01, 2, 1,
                                 layer.history_expectation, None)
    assert out.device == 0 and out.dtype == 7
