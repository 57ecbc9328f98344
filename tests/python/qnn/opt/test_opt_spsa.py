import inspect
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import verazara as pm
from zazezad.dtype import kfloat32, kfloat64
from zazezad.nn import Module, Parameter
from zazezad.qnn import opt as opt_module
from zazezad.qnn.opt import SPSA, helper_function_for_cost_plus_minus_run, helper_function_for_save_best_theta
from zazezad.tensor import QTensor

C0 = 0.6283185307179586


def param(values, dtype=None, device=0):
    return Parameter([len(values)], initializer=lambda shape: np.array(values, dtype=np.float64),
                     dtype=dtype, device=device)


def values_of(params):
    return [p.to_numpy().astype(np.float64) for p in params]


class Recorder:
    """A model whose cost is a NumPy function of the parameters; records every call."""

    def __init__(self, params, cost=lambda xs: float(sum(np.sum(x) for x in xs)), fail_at=None):
        self.params = params
        self.cost = cost
        self.fail_at = fail_at
        self.seen = []
        self.inputs = []

    def __call__(self, x):
        self.inputs.append(x)
        current = values_of(self.params)
        self.seen.append(current)
        if self.fail_at is not None and len(self.seen) == self.fail_at:
            raise RuntimeError("model failed")
        return QTensor([self.cost(current)])


def unit_input():
    return QTensor(np.zeros([1, 1]))


# ---- construction

@pytest.mark.parametrize("kwargs, expected", [
    ({}, [0.8045841471633255, 0.2, 0.602, 0.101, 100.0]),
    ({"maxiter": 0}, [0.05, 0.2, 0.602, 0.101, 0.0]),
    ({"c0": 2 * np.pi * 0.1}, [0.8045841471633255, 0.2, 0.602, 0.101, 100.0]),
    ({"c0": 0.6283}, [0.6283, 0.2, 0.602, 0.101, 100.0]),
    ({"maxiter": 1000, "c4": 10}, [11 ** 0.602 * 0.05, 0.2, 0.602, 0.101, 10.0]),
    ({"maxiter": 40, "c0": 4.0}, [4.0, 0.2, 0.602, 0.101, 4.0]),
    ({"c0": 0.2, "c1": 0.1, "c2": 1.0, "c3": 1.0, "c4": 1.0}, [0.2, 0.1, 1.0, 1.0, 1.0]),
    ({"c1": 1, "c2": True, "c3": np.float32(0.5), "c4": 3}, [4 ** 1.0 * 0.05, 1.0, 1.0, 0.5, 3.0]),
])
def test_gain_coefficients(kwargs, expected):
    opt = SPSA(**kwargs)
    assert opt._parameters.dtype == np.float64
    assert opt._parameters.tolist() == pytest.approx(expected, rel=1e-15)
    assert opt._options == {"last_avg": 1}


# The default first gain, 0.05 * 101 ** 0.602, comes from NumPy's vectorised
# power, whose last bit depends on the processor.
def assert_default_first_gain(value):
    np.testing.assert_array_max_ulp(value, 0.8045841471633255, maxulp=1)


def test_defaults_are_exact_and_state_is_stored_as_passed():
    params, model = [param([1.0])], object()
    opt = SPSA(7, 3, 0.5, init_para=params, model=model, calibrate_flag=0)
    defaults = SPSA()._parameters
    assert_default_first_gain(defaults[0])
    assert defaults[1:].tolist() == [0.2, 0.602, 0.101, 100.0]
    assert opt._maxiter == 7 and opt._last_avg == 3 and opt._options == {"last_avg": 3}
    assert opt._trained_params is params and opt._model is model and opt._cali_flag == 0
    assert SPSA._C0 == C0 and SPSA._COPTIONS == ["save_steps", "last_avg"]


def test_negative_stability_offset_gives_nan_step_size():
    # (c4 + 1) ** c2 with a negative base: NaN as NumPy's float64 power gives, no complex number.
    with np.errstate(invalid="ignore"):
        opt = SPSA(c4=-3.0)
    assert math.isnan(opt._parameters[0]) and opt._parameters.dtype == np.float64


def test_signature_defaults_and_annotations():
    sig = inspect.signature(SPSA.__init__)
    defaults = [p.default for p in list(sig.parameters.values())[1:]]
    assert defaults == [1000, 1, C0, 0.2, 0.602, 0.101, 0.0, None, None, False]
    assert SPSA.__init__.__annotations__ == {
        "maxiter": "int", "last_avg": "int", "c0": "float", "c1": "float", "c2": "float", "c3": "float",
        "c4": "float", "return": None}
    assert SPSA.optimize.__defaults__ == (5, 1)
    assert SPSA.calibrate.__defaults__ == (0.2,) and SPSA.calibrate.__annotations__ == {"c": "float"}


def test_class_constant_changed_later_does_not_move_the_default(monkeypatch):
    monkeypatch.setattr(SPSA, "_C0", 1.0)
    assert_default_first_gain(SPSA()._parameters[0])
    assert SPSA(c0=1.0)._parameters[0] == 1.0


@pytest.mark.parametrize("kwargs, error", [
    ({"last_avg": 0}, AssertionError),
    ({"c1": "0.5"}, TypeError),
    ({"c2": 1j}, TypeError),
    ({"c4": None}, TypeError),
])
def test_constructor_refusals(kwargs, error):
    with pytest.raises(error):
        SPSA(**kwargs)


def test_module_layout():
    assert opt_module.__all__ == ["SPSA", "QNG", "insert_pauli_for_mt", "get_metric_tensor",
                                  "Gradient_Prune_Instance"]
    assert opt_module.__doc__ == "\nImpl some opt for noise quantum circuit\n"
    assert opt_module.np is np and opt_module.pm is pm
    assert SPSA.optimize.__doc__.strip() == "optimize for SPSA optimizer"
    assert SPSA.calibrate.__doc__.startswith(
        "Calibrate SPSA parameters with a powerseries as learning rate and perturbation coeffs.\n")


# ---- calibration

def test_calibration_of_outputs_one_apart():
    params = [param([0.0, 0.0])]
    opt = SPSA(init_para=params)
    calls = []

    def model(x):
        calls.append(x)
        return QTensor([0.5 if len(calls) % 2 else -0.5])

    a, c = opt.calibrate(model, "input", 0.5)
    assert a == C0 and c == 0.5 and type(c) is float
    assert len(calls) == 50 and all(x == "input" for x in calls)


def test_negative_perturbation_size_gives_the_same_step_size():
    results = []
    for c in (0.3, -0.3):
        np.random.seed(4)
        params = [param([0.2, -0.1, 0.7])]
        model = Recorder(params, cost=lambda xs: float(np.sin(xs[0][0]) + xs[0][1] * xs[0][2]))
        results.append(SPSA(init_para=params).calibrate(model, None, c))
    assert results[0][0] == pytest.approx(results[1][0], rel=1e-6)
    assert results[1][1] == -0.3


def test_calibration_restores_the_parameters_and_replays_its_draws():
    np.random.seed(11)
    params = [param([0.25, -0.5]), param([1.5])]
    model = Recorder(params, cost=lambda xs: float(np.cos(xs[0]).sum() * xs[1][0]))
    SPSA(init_para=params).calibrate(model, None, 0.2)
    np.random.seed(11)
    for step in range(25):
        deltas = [2 * np.random.randint(2, size=[2]) - 1, 2 * np.random.randint(2, size=[1]) - 1]
        plus, minus = model.seen[2 * step], model.seen[2 * step + 1]
        for start, d, p, m in zip([[0.25, -0.5], [1.5]], deltas, plus, minus):
            np.testing.assert_allclose(p, np.array(start) + 0.2 * d, atol=1e-6)
            np.testing.assert_allclose(m, np.array(start) - 0.2 * d, atol=1e-6)
    for p, start in zip(params, [[0.25, -0.5], [1.5]]):
        np.testing.assert_allclose(p.to_numpy(), start, atol=1e-6)


@pytest.mark.parametrize("case", ["constant model", "no parameters", "nan outputs"])
def test_calibration_refuses_a_useless_result(case):
    params = [] if case == "no parameters" else [param([0.1, 0.2])]
    value = float("nan") if case == "nan outputs" else 1.0
    opt = SPSA(init_para=params)
    with pytest.raises(ValueError, match="^SPSA calibration saw no change of the model output$"):
        opt.calibrate(lambda x: QTensor([value]), None)


def test_calibration_refuses_zero_perturbation_before_any_draw():
    params = [param([0.1])]
    opt = SPSA(init_para=params)
    state = np.random.get_state()[1].copy()
    calls = []
    with pytest.raises(ValueError, match="^SPSA calibration needs a non-zero perturbation size c$"):
        opt.calibrate(lambda x: calls.append(x), None, 0)
    assert calls == [] and (np.random.get_state()[1] == state).all()
    with pytest.raises(TypeError):
        opt.calibrate(lambda x: calls.append(x), None, "0.2")


# ---- _step

def test_first_step_calibrates_once_and_every_iteration_sees_both_sides():
    np.random.seed(3)
    params = [param([0.3, -0.2, 0.1]), param([0.5, 0.4])]
    start = values_of(params)
    model = Recorder(params, cost=lambda xs: float(np.sum(xs[0] ** 2) + np.sum(np.sin(xs[1]))))
    opt = SPSA(maxiter=6, init_para=params, model=model)
    opt._step(unit_input())
    assert len(model.seen) == 50 + 2 * 6 and opt._cali_flag is True
    a, c = opt._parameters[0], opt._parameters[1]
    assert c == 0.2

    # Replay: 25 calibration draws per parameter tensor, then one draw per tensor for the call.
    np.random.seed(3)
    for _ in range(25):
        np.random.randint(2, size=[3]), np.random.randint(2, size=[2])
    deltas = [2 * np.random.randint(2, size=[3]) - 1, 2 * np.random.randint(2, size=[2]) - 1]
    theta = [s.copy() for s in start]
    for k in range(6):
        a_k = a / (k + 1 + 0.6) ** 0.602
        c_k = c / (k + 1) ** 0.101
        plus, minus = model.seen[50 + 2 * k], model.seen[51 + 2 * k]
        for t, d, p, m in zip(theta, deltas, plus, minus):
            np.testing.assert_allclose(p, t + c_k * d, atol=2e-6)
            np.testing.assert_allclose(m, t - c_k * d, atol=2e-6)
        diff = model.cost(plus) - model.cost(minus)
        theta = [t - a_k * diff / (2 * c_k * d) for t, d in zip(theta, deltas)]
    for p, t in zip(params, theta):
        np.testing.assert_allclose(p.to_numpy(), t, atol=2e-5)

    state = np.random.get_state()
    opt._step(unit_input())
    assert len(model.seen) == 50 + 2 * 6 + 2 * 6
    assert opt._parameters[0] == a
    # The second call draws its own perturbation and restarts the schedules at k = 0.
    np.random.set_state(state)
    fresh = [2 * np.random.randint(2, size=[3]) - 1, 2 * np.random.randint(2, size=[2]) - 1]
    plus, minus = model.seen[62], model.seen[63]
    for d, p, m in zip(fresh, plus, minus):
        np.testing.assert_allclose((p - m) / 2, c * d, atol=2e-6)


@pytest.mark.parametrize("flag", [True, 0, None, np.False_])
def test_only_the_false_object_calibrates(flag):
    params = [param([0.3])]
    model = Recorder(params)
    opt = SPSA(maxiter=2, init_para=params, model=model, calibrate_flag=flag)
    before = opt._parameters.copy()
    opt._step(unit_input())
    assert len(model.seen) == 4 and opt._cali_flag is flag
    assert opt._parameters.tolist() == before.tolist()


def test_zero_iterations_return_the_list_and_zeros_but_still_calibrate():
    params = [param([0.3, 0.4])]
    model = Recorder(params)
    opt = SPSA(maxiter=0, init_para=params, model=model)
    train_para, theta_best = opt._step(unit_input())
    assert train_para is params and len(model.seen) == 50
    assert [t.to_numpy().tolist() for t in theta_best] == [[0.0, 0.0]]


@pytest.mark.parametrize("maxiter, last_avg", [(4, 1), (4, 3), (2, 5)])
def test_theta_best_is_the_mean_of_the_last_iterates(maxiter, last_avg):
    np.random.seed(0)
    params = [param([0.3, -0.4])]
    iterates = []

    class Tracking(Recorder):
        def __call__(self, x):
            # Both sides of an iteration are symmetric about its start: their mean is the iterate.
            out = super().__call__(x)
            if len(self.seen) > 50 and len(self.seen) % 2 == 0:
                iterates.append((self.seen[-1][0] + self.seen[-2][0]) / 2)
            return out

    model = Tracking(params, cost=lambda xs: float(np.sum(xs[0] ** 2)))
    opt = SPSA(maxiter=maxiter, last_avg=last_avg, init_para=params, model=model)
    train_para, theta_best = opt._step(unit_input())
    iterates = iterates[1:] + [params[0].to_numpy().astype(np.float64)]
    expected = np.mean(iterates[-min(last_avg, maxiter):], axis=0)
    np.testing.assert_allclose(theta_best[0].to_numpy(), expected, atol=1e-6)
    if last_avg == 1:
        assert theta_best[0].to_numpy().tolist() == params[0].to_numpy().tolist()


def test_float64_model_gets_float64_average_and_input():
    np.random.seed(1)
    params = [param([0.3, -0.4], dtype=kfloat64)]
    model = Recorder(params, cost=lambda xs: float(np.sum(xs[0] ** 2)))
    train_para, theta_best = SPSA(maxiter=3, init_para=params, model=model)._step(unit_input())
    assert theta_best[0].dtype == kfloat64 and model.inputs[0].dtype == kfloat64
    np.testing.assert_allclose(theta_best[0].to_numpy(), params[0].to_numpy(), rtol=1e-13)


def test_last_avg_below_one_set_later_is_refused_before_anything_changes():
    params = [param([0.3])]
    model = Recorder(params)
    opt = SPSA(maxiter=3, init_para=params, model=model)
    opt._last_avg = 0
    with pytest.raises(ValueError, match="^last_avg must be at least 1$"):
        opt._step(unit_input())
    assert model.seen == [] and opt._cali_flag is False


def test_parameter_independent_model_changes_nothing():
    params = [param([0.3, 0.1])]
    opt = SPSA(maxiter=3, init_para=params, model=lambda x: QTensor([2.0]))
    before = opt._parameters.copy()
    with pytest.raises(ValueError, match="no change of the model output"):
        opt._step(unit_input())
    assert opt._cali_flag is False and opt._parameters.tolist() == before.tolist()
    assert params[0].to_numpy().tolist() == pytest.approx([0.3, 0.1])


def test_zero_perturbation_size_changes_nothing():
    params = [param([0.3, 0.1])]
    model = Recorder(params)
    opt = SPSA(maxiter=3, c1=0.0, init_para=params, model=model)
    before = opt._parameters.tolist()
    with pytest.raises(ValueError, match="non-zero perturbation size"):
        opt._step(unit_input())
    assert model.seen == [] and opt._cali_flag is False and opt._parameters.tolist() == before
    assert params[0].to_numpy().tolist() == pytest.approx([0.3, 0.1])


@pytest.mark.parametrize("flag, fail_at", [(False, 1), (False, 2), (True, 1), (True, 2)])
def test_a_raising_model_leaves_the_parameters_at_their_start(flag, fail_at):
    np.random.seed(2)
    params = [param([0.3, 0.1]), param([-0.7])]
    model = Recorder(params, fail_at=fail_at)
    opt = SPSA(maxiter=3, init_para=params, model=model, calibrate_flag=flag)
    with pytest.raises(RuntimeError, match="model failed"):
        opt._step(unit_input())
    np.testing.assert_allclose(np.concatenate(values_of(params)), [0.3, 0.1, -0.7], atol=1e-7)
    assert opt._cali_flag is flag


def test_gpu_parameter_moves_as_its_host_twin(gpu):
    device = gpu
    finals = []
    for dev in (0, device):
        np.random.seed(9)
        params = [param([0.3, -0.6, 0.2], device=dev)]
        model = Recorder(params, cost=lambda xs: float(np.sum(np.cos(xs[0]))))
        train_para, theta_best = SPSA(maxiter=5, last_avg=2, init_para=params, model=model)._step(unit_input())
        assert params[0].device == dev and theta_best[0].device == dev
        finals.append((params[0].to_numpy(), theta_best[0].to_numpy()))
    np.testing.assert_allclose(finals[0][0], finals[1][0], rtol=1e-6)
    np.testing.assert_allclose(finals[0][1], finals[1][1], rtol=1e-6)


# ---- the two helpers

def test_plus_minus_run_returns_the_same_parameter_objects():
    params = [param([0.5]), param([1.0, 2.0])]
    deltas = [QTensor(np.array([1])), QTensor(np.array([-1, 1]))]
    model = Recorder(params)
    plus, minus, listed = helper_function_for_cost_plus_minus_run(model, params, None, 0.25, deltas)
    assert listed is not params and all(a is b for a, b in zip(listed, params)) and len(listed) == 2
    assert plus == pytest.approx(3.75) and minus == pytest.approx(3.25)
    assert [v.tolist() for v in values_of(params)] == [[0.5], [1.0, 2.0]]


def test_save_best_theta_divides_and_accumulates_in_place():
    best = [QTensor(np.zeros(2), dtype=kfloat32)]
    assert helper_function_for_save_best_theta([], [param([1.0])], 2) == []
    out = helper_function_for_save_best_theta(best, [param([1.0, 3.0])], 4)
    assert out is best and best[0].to_numpy().tolist() == [0.25, 0.75]
    longer = [QTensor(np.zeros(1)), QTensor(np.zeros(1))]
    with pytest.raises(IndexError):
        helper_function_for_save_best_theta(longer, [param([2.0])], 1)
    assert longer[0].to_numpy().tolist() == [2.0]


# ---- optimize

def replay_optimize(opt, f, x0, maxiter, last_avg=1):
    thetas = []
    theta = x0
    for k in range(maxiter):
        p = opt._parameters
        a_k = p[0] / (k + 1 + p[4]) ** p[2]
        c_k = p[1] / (k + 1) ** p[3]
        d = 2 * np.random.randint(2, size=x0.shape[0]) - 1
        theta = theta - a_k * (f(theta + c_k * d) - f(theta - c_k * d)) * d / (2 * c_k)
        thetas.append(theta)
    return thetas


def test_optimize_worked_example():
    opt = SPSA(c0=0.2, c1=0.1, c2=1.0, c3=1.0, c4=1.0)
    result = opt.optimize(lambda x: x[0], np.array([0.0]), 2)
    assert result[1].tolist() == pytest.approx([-0.1 - 0.2 / 3], abs=1e-12)
    assert result[0] == pytest.approx(-0.1 - 0.2 / 3, abs=1e-12)


def test_optimize_call_order_histories_and_untouched_start():
    np.random.seed(5)
    calls = []
    cost = lambda x: float(np.sum((x - 0.3) ** 2))  # noqa: E731

    def f(x):
        calls.append(x.copy())
        return cost(x)

    x0 = np.array([0.1, -0.2, 0.4])
    opt = SPSA(maxiter=12)
    result = opt.optimize(f, x0, 12)
    assert x0.tolist() == [0.1, -0.2, 0.4] and len(calls) == 25
    cost_opt, theta_best, cost_plus, cost_minus, theta_plus, theta_minus = result
    assert len(cost_plus) == len(cost_minus) == len(theta_plus) == len(theta_minus) == 3
    for j, k in enumerate((0, 5, 10)):
        assert theta_plus[j].tolist() == calls[2 * k].tolist() and theta_minus[j].tolist() == calls[2 * k + 1].tolist()
        assert cost_plus[j] == cost(calls[2 * k]) and cost_minus[j] == cost(calls[2 * k + 1])
        c_k = 0.2 / (k + 1) ** 0.101
        steps = np.abs(calls[2 * k] - calls[2 * k + 1]) / 2
        np.testing.assert_allclose(steps, c_k, rtol=1e-12)
    np.random.seed(5)
    thetas = replay_optimize(opt, cost, x0, 12)
    np.testing.assert_allclose(theta_best, thetas[-1], rtol=1e-12)
    assert theta_best.dtype == np.float64 and calls[-1].tolist() == theta_best.tolist()
    assert cost_opt == cost(theta_best)


@pytest.mark.parametrize("maxiter, last_avg", [(0, 1), (5, 3), (2, 5)])
def test_optimize_averages_the_iterates_it_summed(maxiter, last_avg):
    f = lambda x: float(np.sum(np.sin(x)))  # noqa: E731
    x0 = np.array([0.5, 1.0])
    np.random.seed(8)
    result = SPSA().optimize(f, x0, maxiter, last_avg=last_avg)
    np.random.seed(8)
    thetas = replay_optimize(SPSA(), f, x0, maxiter)
    expected = np.mean(thetas[-last_avg:], axis=0) if maxiter else np.zeros(2)
    np.testing.assert_allclose(result[1], expected, rtol=1e-12)
    if maxiter == 0:
        assert result[0] == 0.0 and result[2:] == [[], [], [], []]


@pytest.mark.parametrize("args, kwargs, error, calls_made", [
    ((np.zeros(2), 3), {"last_avg": 0}, ValueError, 0),
    ((np.zeros(2), 3), {"save_steps": 0}, ZeroDivisionError, 2),
    ((np.zeros(2), 2.0), {}, TypeError, 0),
    ((np.array(0.5), 2), {}, IndexError, 0),
    ((0.5, 2), {}, AttributeError, 0),
])
def test_optimize_failures(args, kwargs, error, calls_made):
    calls = []
    with pytest.raises(error):
        SPSA().optimize(lambda x: calls.append(x) or 0.0, *args, **kwargs)
    assert len(calls) == calls_made


def test_optimize_as_the_variational_svm_calls_it():
    opt = SPSA(maxiter=40, c0=4.0)
    assert opt._parameters.tolist() == [4.0, 0.2, 0.602, 0.101, 4.0]
    assert opt._trained_params is None and opt._model is None and opt._cali_flag is False
    np.random.seed(0)
    result = opt.optimize(lambda x: float(np.sum(np.cos(x))), np.zeros(4), maxiter=40, **opt._options)
    assert len(result) == 6 and result[1].shape == (4,) and len(result[2]) == 8


def test_optimize_reaches_a_quadratic_minimum():
    np.random.seed(0)
    target = np.array([0.25, 0.5, 0.75, 1.0])
    f = lambda x: float(np.sum((x - target) ** 2))  # noqa: E731
    assert f(np.zeros(4)) == 1.875
    result = SPSA(maxiter=200).optimize(f, np.zeros(4), 200)
    assert result[0] < 1e-4


# ---- end to end through the SDK stand-in

class CircuitModel(Module):
    """<Z> of RX(w0) RY(w1) on one qubit: cos w0 * cos w1."""

    def __init__(self):
        super().__init__()
        self.w = Parameter([2], initializer=lambda shape: np.array([0.4, 0.3]))
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.qubits = self.machine.qAlloc_many(1)

    def forward(self, x):
        w = self.w.to_numpy()
        prog = pm.QProg()
        prog.insert(pm.RX(self.qubits[0], float(w[0])))
        prog.insert(pm.RY(self.qubits[0], float(w[1])))
        return QTensor([self.machine.get_expectation(prog, pm.PauliOperator("Z0"), self.qubits)])


def replay_steps(seed, calls=10, maxiter=20):
    """The tensor-form algorithm in plain NumPy on cos w0 * cos w1."""
    rng = np.random.RandomState(seed)
    cost = lambda w: np.cos(w[0]) * np.cos(w[1])  # noqa: E731
    w = np.array([0.4, 0.3])
    diffs = []
    for _ in range(25):
        d = 2 * rng.randint(2, size=[2]) - 1
        diffs.append(abs(cost(w + 0.2 * d) - cost(w - 0.2 * d)) / 0.4)
    a, c, A = 2 * np.pi / 10 / np.mean(diffs), 0.2, maxiter * 0.1
    for _ in range(calls):
        d = 2 * rng.randint(2, size=[2]) - 1
        for k in range(maxiter):
            a_k, c_k = a / (k + 1 + A) ** 0.602, c / (k + 1) ** 0.101
            w = w - a_k * (cost(w + c_k * d) - cost(w - c_k * d)) / (2 * c_k * d)
    return w, cost(w)


@pytest.mark.parametrize("seed", range(20))
def test_numpy_replay_reaches_the_minimum(seed):
    assert replay_steps(seed)[1] == pytest.approx(-1.0, abs=1e-6)


@pytest.mark.parametrize("seed", [0, 7])
def test_circuit_model_trains_with_step(seed):
    np.random.seed(seed)
    model = CircuitModel()
    opt = SPSA(maxiter=20, init_para=model.parameters(), model=model)
    for _ in range(10):
        opt._step(unit_input())
    assert model(None).item() < -0.99
    np.testing.assert_allclose(model.w.to_numpy(), replay_steps(seed)[0], atol=1e-3)


def test_assertion_free_interpreter_still_refuses_last_avg_zero_in_step():
    code = ("import numpy as np\n"
            "from zazezad.nn import Parameter\n"
            "from zazezad.tensor import QTensor\n"
            "from zazezad.qnn.opt import SPSA\n"
            "p = Parameter([1])\n"
            "opt = SPSA(maxiter=2, init_para=[p], model=lambda x: QTensor([1.0]))\n"
            "opt._last_avg = 0\n"
            "try:\n"
            "    opt._step(QTensor([0.0]))\n"
            "except ValueError as err:\n"
            "    print(err)\n")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
    out = subprocess.run([sys.executable, "-O", "-c", code], cwd=root, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=root))
    assert out.stdout.strip() == "last_avg must be at least 1", out.stderr


@pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
@pytest.mark.parametrize("on_gpu", [False, True])
def test_perturbation_and_step_keep_the_parameter_precision(dtype, on_gpu, request):
    device = request.getfixturevalue("gpu") if on_gpu else 0
    np.random.seed(5)
    start = [0.3, -0.6, 0.2]
    params = [param(start, dtype=dtype, device=device)]
    model = Recorder(params, cost=lambda xs: float(np.sum(np.sin(xs[0]))))
    opt = SPSA(maxiter=1, init_para=params, model=model, calibrate_flag=True)
    a, c = float(opt._parameters[0]), float(opt._parameters[1])
    state = np.random.get_state()
    opt._step(unit_input())
    np.random.set_state(state)
    d = (2 * np.random.randint(2, size=[3]) - 1).astype(np.float64)
    plus, minus = model.seen[0][0], model.seen[1][0]
    theta = np.array(start, dtype=np.float64)
    if dtype == kfloat64:
        # theta +- c * d in double precision, as NumPy computes it.
        assert plus.tolist() == (theta + c * d).tolist()
        assert minus.tolist() == (theta + c * d - 2 * c * d).tolist()
        # The recorder hands its costs back as float32 tensors.
        costs = [float(np.float32(model.cost([side]))) for side in (plus, minus)]
        step = -(a / np.power(1 + opt._parameters[4], opt._parameters[2])) * (costs[0] - costs[1]) / (2 * d * c)
        np.testing.assert_allclose(params[0].to_numpy(), theta + step, rtol=1e-15, atol=0)
    else:
        theta32 = theta.astype(np.float32)
        assert plus.tolist() == (theta32 + np.float32(c) * d.astype(np.float32)).astype(np.float64).tolist()
    assert params[0].dtype == dtype and params[0].device == device
