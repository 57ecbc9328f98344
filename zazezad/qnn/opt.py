"""
Impl some opt for noise quantum circuit
"""
import numpy as np
import scipy
import verazara as pm

from ..tensor import QTensor, tensor
from ..device import DEV_CPU

__all__ = ["SPSA", "QNG", "insert_pauli_for_mt", "get_metric_tensor", "Gradient_Prune_Instance"]


class SPSA:
    """Simultaneous perturbation stochastic approximation.

    The gradient of a multivariate cost is approximated from only two evaluations: at two
    parameter vectors in which every component is shifted at once, by plus and minus a
    random +1/-1 pattern scaled with a perturbation size. Step size and perturbation size
    both decay with the iteration count.
    """

    _C0 = 2 * np.pi * 0.1
    _COPTIONS = ["save_steps", "last_avg"]

    def __init__(self,
                 maxiter: "int" = 1000,
                 last_avg: "int" = 1,
                 c0: "float" = _C0,
                 c1: "float" = 0.2,
                 c2: "float" = 0.602,
                 c3: "float" = 0.101,
                 c4: "float" = 0.0,
                 init_para=None,
                 model=None,
                 calibrate_flag=False) -> None:
        """
        :param maxiter: number of iterations of one `_step` call (or default of `optimize`).
        :param last_avg: number of final iterates averaged into the returned parameters.
        :param c0: initial step size a; 2*pi*0.1 (the default) derives it from c4 and c2.
        :param c1: initial perturbation size c.
        :param c2: alpha, decay exponent of the step size.
        :param c3: gamma, decay exponent of the perturbation size.
        :param c4: A, stability offset of the step size; 0 derives it as maxiter * 0.1.
        :param init_para: the model's trainable parameters, updated in place by `_step`.
        :param model: callable taking the input data and returning a one-element cost tensor.
        :param calibrate_flag: False calibrates a and c at the first `_step`; anything else
            keeps them as constructed.

        Example::

            import numpy as np
            import verazara as pm
            from zazezad.nn import Module, Parameter
            from zazezad.tensor import QTensor
            from zazezad.qnn.opt import SPSA

            class Model(Module):
                def __init__(self):
                    super().__init__()
                    self.w = Parameter([2])
                    self.machine = pm.CPUQVM()
                    self.machine.init_qvm()
                    self.q = self.machine.qAlloc_many(1)

                def forward(self, x):
                    w = self.w.to_numpy()
                    prog = pm.QProg()
                    prog.insert(pm.RX(self.q[0], float(w[0])))
                    prog.insert(pm.RY(self.q[0], float(w[1])))
                    return QTensor([self.machine.get_expectation(prog, pm.PauliOperator("Z0"), self.q)])

            model = Model()
            opt = SPSA(maxiter=20, init_para=model.parameters(), model=model)
            params, theta_best = opt._step(QTensor(np.zeros([1, 1])))
        """
        c1, c2, c3, c4 = _real(c1), _real(c2), _real(c3), _real(c4)
        arguments = {"self": self, "maxiter": maxiter, "last_avg": last_avg, "c0": c0, "c1": c1, "c2": c2,
                     "c3": c3, "c4": c4, "init_para": init_para, "model": model,
                     "calibrate_flag": calibrate_flag}
        self._options = {}
        assert last_avg >= 1
        for name, value in arguments.items():
            if name in self._COPTIONS:
                self._options[name] = value
        self._maxiter = maxiter
        if c4 == 0:
            c4 = float(maxiter * 0.1)
        if c0 == (2 * np.pi) * 0.1:
            # NumPy's power: a negative base gives NaN, not a complex number.
            c0 = np.power(np.float64(c4 + 1), np.float64(c2)) * 0.05
        self._parameters = np.array([c0, c1, c2, c3, c4])
        self._trained_params = init_para
        self._model = model
        self._last_avg = last_avg
        self._cali_flag = calibrate_flag

    def optimize(self, obj_fun, train_para, maxiter, save_steps=5, last_avg=1):
        """
        optimize for sapa optimizer
        """
        _check_last_avg(last_avg)
        theta_plus_save = []
        theta_minus_save = []
        cost_plus_save = []
        cost_minus_save = []
        theta = train_para
        theta_best = np.zeros(train_para.shape)
        averaged = min(last_avg, maxiter)
        for k in range(maxiter):
            a_spsa = float(self._parameters[0]) / np.power(k + 1 + self._parameters[4], self._parameters[2])
            c_spsa = float(self._parameters[1]) / np.power(k + 1, self._parameters[3])
            delta = 2 * np.random.randint(2, size=train_para.shape[0]) - 1
            theta_plus = theta + c_spsa * delta
            theta_minus = theta - c_spsa * delta
            cost_plus = obj_fun(theta_plus)
            cost_minus = obj_fun(theta_minus)
            gradient = (cost_plus - cost_minus) * delta / (2.0 * c_spsa)
            theta = theta - a_spsa * gradient
            if k % save_steps == 0:
                theta_plus_save.append(theta_plus)
                theta_minus_save.append(theta_minus)
                cost_plus_save.append(cost_plus)
                cost_minus_save.append(cost_minus)
            if k >= maxiter - last_avg:
                theta_best += theta / averaged
        return [obj_fun(theta_best), theta_best, cost_plus_save, cost_minus_save, theta_plus_save,
                theta_minus_save]

    def _step(self, input_data):
        """
        Run a whole optimisation of the stored model on one input.

        :param input_data: input tensor of the model, converted to the parameters' dtype.
        :return: (train_para, theta_best): the parameters, updated in place, and the
            average of the last `last_avg` iterates, one tensor per parameter.
        """
        maxiter = self._maxiter
        _check_last_avg(self._last_avg)
        input_data = input_data.astype(self._trained_params[0].dtype)
        model = self._model
        train_para = self._trained_params
        theta_best = []
        delta_list = []
        if self._cali_flag is False:
            eta, eps = self.calibrate(self._model, input_data, self._parameters[1])
            self._cali_flag = True
            self._parameters[0] = eta
            self._parameters[1] = eps
        for p in self._trained_params:
            # The accumulator keeps the parameter's dtype, so a float64 model averages in float64.
            theta_best.append(tensor.zeros(p.shape, device=p.device, dtype=p.dtype))
            delta_list.append(_rademacher_like(p))
        for k in range(maxiter):
            a_spsa = float(self._parameters[0]) / np.power(k + 1 + self._parameters[4], self._parameters[2])
            c_spsa = float(self._parameters[1]) / np.power(k + 1, self._parameters[3])
            cost_plus, cost_minus, train_para = helper_function_for_cost_plus_minus_run(
                model, train_para, input_data, c_spsa, delta_list)
            for idx in range(len(train_para)):
                z = delta_list[idx] * 2.0 * c_spsa
                g = -a_spsa * (cost_plus - cost_minus) / z
                train_para[idx].data.add_(g.data)
            if k >= maxiter - self._last_avg:
                theta_best = helper_function_for_save_best_theta(theta_best, train_para,
                                                                 min(self._last_avg, maxiter))
        return train_para, theta_best

    def calibrate(self, model_func, input_data, c: "float" = 0.2):
        """Calibrate SPSA parameters with a powerseries as learning rate and perturbation coeffs.
        """
        c = _real(c)
        if c == 0:
            raise ValueError("SPSA calibration needs a non-zero perturbation size c")
        target_magnitude = (2 * np.pi) / 10
        steps = 25
        losses = []
        for _ in range(steps):
            delta_list = [_rademacher_like(p) for p in self._trained_params]
            cost_plus, cost_minus = helper_function_for_calibrate(model_func, self._trained_params, input_data, c,
                                                                  delta_list)
            losses.append(cost_plus)
            losses.append(cost_minus)
        avg_magnitudes = 0
        for i in range(steps):
            delta = losses[2 * i] - losses[2 * i + 1]
            avg_magnitudes = avg_magnitudes + np.abs(delta / (c + c))
        avg_magnitudes = avg_magnitudes / steps
        # A zero or non-finite mean would give a step size of inf or NaN, which the next
        # step writes into every parameter.
        if avg_magnitudes == 0 or not np.isfinite(avg_magnitudes):
            raise ValueError("SPSA calibration saw no change of the model output")
        a = target_magnitude / avg_magnitudes
        return a, c


def helper_function_for_calibrate(model, trained_params, input_data, c_spsa, delta):
    cost_plus, cost_minus = _evaluate_both_sides(model, trained_params, input_data, c_spsa, delta)
    return cost_plus.item(), cost_minus.item()


def helper_function_for_cost_plus_minus_run(model, trained_params, input_data, c_spsa, delta):
    origin_param_list = list(trained_params)
    cost_plus, cost_minus = _evaluate_both_sides(model, trained_params, input_data, c_spsa, delta)
    return cost_plus.item(), cost_minus.item(), origin_param_list


def helper_function_for_save_best_theta(theta_best_list, theta_list, last_avg):
    for idx in range(len(theta_best_list)):
        avg_theta = theta_list[idx].data.div(last_avg)
        theta_best_list[idx].data.add_(avg_theta)
    return theta_best_list


def _evaluate_both_sides(model, trained_params, input_data, c_spsa, delta):
    """The model's outputs at theta + c*delta and then at theta - c*delta; the parameters
    are shifted in place and end back at theta, also when the model raises."""
    _shift(trained_params, delta, c_spsa)
    try:
        cost_plus = model(input_data)
    except BaseException:
        _shift(trained_params, delta, -c_spsa)
        raise
    _shift(trained_params, delta, -2 * c_spsa)
    try:
        cost_minus = model(input_data)
    finally:
        _shift(trained_params, delta, c_spsa)
    return cost_plus, cost_minus


def _shift(trained_params, delta, factor):
    for idx, p in enumerate(trained_params):
        p.data.add_((delta[idx] * factor).data)


def _rademacher_like(param):
    """A tensor of the parameter's shape and device with entries -1 or +1 drawn from
    NumPy's global generator."""
    return QTensor(2 * np.random.randint(2, size=param.shape) - 1, device=param.device)


def _check_last_avg(last_avg):
    # The constructor's assertion vanishes under -O; averaging over fewer than one iterate
    # would silently return zeros.
    if last_avg < 1:
        raise ValueError("last_avg must be at least 1")


def _real(value):
    """``value`` as a float; only real numbers are accepted (no text)."""
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError("must be real number, not " + type(value).__name__)
    return float(value)
