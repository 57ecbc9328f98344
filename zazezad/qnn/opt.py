"""
Impl some opt for noise quantum circuit
"""
import numpy as np
import scipy
import verazara as pm

from ..tensor import QTensor, tensor
from ..device import DEV_CPU
from . import _shift as _circuit_gradient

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
        if not last_avg >= 1:
            raise AssertionError("SPSA: last_avg should be at least 1, got %r" % (last_avg,))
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
        optimize for SPSA optimizer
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
        # delta * 2.0 is the same in every iteration of the call.
        doubled_deltas = [delta * 2.0 for delta in delta_list]
        for k in range(maxiter):
            a_spsa = float(self._parameters[0]) / np.power(k + 1 + self._parameters[4], self._parameters[2])
            c_spsa = float(self._parameters[1]) / np.power(k + 1, self._parameters[3])
            cost_plus, cost_minus, train_para = helper_function_for_cost_plus_minus_run(
                model, train_para, input_data, c_spsa, delta_list)
            for idx in range(len(train_para)):
                z = doubled_deltas[idx] * c_spsa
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
    # c*delta serves the first shift and the restoring one.
    up = [delta[idx] * c_spsa for idx in range(len(trained_params))]
    _shift(trained_params, up)
    try:
        cost_plus = model(input_data)
    except BaseException:
        _shift(trained_params, [delta[idx] * -c_spsa for idx in range(len(trained_params))])
        raise
    _shift(trained_params, [delta[idx] * (-2 * c_spsa) for idx in range(len(trained_params))])
    try:
        cost_minus = model(input_data)
    finally:
        _shift(trained_params, up)
    return cost_plus, cost_minus


def _shift(trained_params, steps):
    for p, step in zip(trained_params, steps):
        p.data.add_(step.data)


def _rademacher_like(param):
    """A tensor of the parameter's shape, device and dtype with entries -1 or +1 drawn from
    NumPy's global generator: the perturbation and the step built from it keep the
    parameter's precision."""
    return QTensor(2 * np.random.randint(2, size=param.shape) - 1, device=param.device, dtype=param.dtype)


def _check_last_avg(last_avg):
    # The stored count may be changed after construction (and optimize takes its own);
    # averaging over fewer than one iterate would silently return zeros.
    if last_avg < 1:
        raise ValueError("last_avg must be at least 1")


def _real(value):
    """``value`` as a float; only real numbers are accepted (no text)."""
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError("must be real number, not " + type(value).__name__)
    return float(value)


class verazara_config_wrapper:
    """A wrapper for verazara config,including QVM machine, allocated qubits, classic bits."""

    def __init__(self, qubits_num) -> None:
        self._machine = pm.CPUQVM()
        self._machine.init_qvm()
        self._qubits = self._machine.qAlloc_many(qubits_num)
        self._cubits = self._machine.cAlloc_many(qubits_num)
        self._qcir = pm.GateCircuit()

    def __del__(self):
        self._machine.finalize()


def get_metric_tensor(py_morvex_config, params, target_gate_type_lists, target_gate_bits_lists, qcir_lists,
                      wires):
    """Block-diagonal approximation of the Fubini-Study metric tensor of a layered circuit.

    For the parameterised layer l with the state |psi_l> in front of it and the generators
    K_i of its gates, the block is g_ij = <psi_l|K_i K_j|psi_l> - <psi_l|K_i|psi_l><psi_l|K_j|psi_l>.
    Only the diagonal is measured: for an RX, RY or RZ gate (generator -0.5 times the Pauli
    of its axis) the entry is 0.25 times the variance of that Pauli on the gate's qubit,
    read from the probabilities after the basis change of `insert_pauli_for_mt`.

    :param py_morvex_config: handed to every layer callable, normally a `verazara_config_wrapper`.
    :param params: the variational parameters, a QTensor or a NumPy array.
    :param target_gate_type_lists: per layer, the gate names "RX", "RY" or "RZ" in parameter order.
    :param target_gate_bits_lists: per layer, the qubit index of each of those gates.
    :param qcir_lists: per layer, a callable (config, params, gate names, qubit indices, wires)
        returning the probabilities of `wires` with qubit 0 as the most significant bit.
    :param wires: handed to every layer callable, normally the list of all qubit indices.
    :return: a QTensor of shape [N, N], N being the number of gates of all layers.

    The stand-in lists its first qubit as the least significant bit, hence the reversed
    wires in the example.

    Example::

        import numpy as np
        import verazara as pm
        from zazezad.qnn.opt import get_metric_tensor, insert_pauli_for_mt, verazara_config_wrapper

        def layer0_prob(config, params, types, bits, wires):
            prog = pm.QProg()
            for q in config._qubits:
                prog.insert(pm.RY(q, np.pi / 4))
            prog.insert(insert_pauli_for_mt(config._qubits, types, bits))
            return config._machine.prob_run_list(prog, [config._qubits[w] for w in reversed(wires)])

        def layer1_prob(config, params, types, bits, wires):
            prog = pm.QProg()
            for q in config._qubits:
                prog.insert(pm.RY(q, np.pi / 4))
            prog.insert(pm.RZ(config._qubits[0], params[0]))
            prog.insert(pm.RY(config._qubits[1], params[1]))
            prog.insert(pm.CNOT(config._qubits[0], config._qubits[1]))
            prog.insert(pm.CNOT(config._qubits[1], config._qubits[2]))
            prog.insert(insert_pauli_for_mt(config._qubits, types, bits))
            return config._machine.prob_run_list(prog, [config._qubits[w] for w in reversed(wires)])

        config = verazara_config_wrapper(3)
        mt = get_metric_tensor(config, np.array([0.432, 0.543, 0.233]), [["RZ", "RY"], ["RX"]],
                               [[0, 1], [2]], [layer0_prob, layer1_prob], [0, 1, 2])
    """
    params = valid_input(params)
    probs = []
    coeffs = []
    for layer in range(len(target_gate_bits_lists)):
        qcir = qcir_lists[layer]
        gate_types = target_gate_type_lists[layer]
        gate_bits = target_gate_bits_lists[layer]
        probs.append(np.array(qcir(py_morvex_config, params, gate_types, gate_bits, wires)))
        coeffs.append(-0.5)
    blocks = []
    layer = 0
    for prob, obs, coeff in zip(probs, target_gate_type_lists, coeffs):
        scale = np.outer(coeff, coeff)
        blocks.append(scale * pm_math_cov_matrix(prob, obs, target_gate_bits_lists[layer]))
        layer += 1
    return QTensor(block_diag(blocks))


def pm_math_cov_matrix(prob, obs, act_on):
    """Diagonal matrix of the variances of the +1/-1 outcomes of the gates' qubits."""
    variances = []
    for i, name in enumerate(obs):
        if name != "RX" and name != "RY" and name != "RZ":
            raise ValueError("Only support RX RY RZ")
        eigvals = np.array([1, -1])
        p = marginal_prob(prob, act_on[i])
        variances.append(np.dot(eigvals ** 2, p) - np.dot(eigvals, p) ** 2)
    return diag(variances)


def marginal_prob(prob, axis):
    """Marginal distribution of the qubits in ``axis`` (ascending order, qubit 0 the most
    significant bit of the index)."""
    if isinstance(axis, (int, np.integer)):
        axis = [axis]
    prob = prob.flatten()
    num_wires = int(np.log2(len(prob)))
    if num_wires == len(axis):
        return prob
    inactive = tuple(i for i in range(num_wires) if i not in axis)
    prob = np.reshape(prob, [2] * num_wires)
    prob = np.sum(prob, axis=inactive)
    return prob.flatten()


def diag(values, k=0):
    """NumPy's diag, stacking a list or tuple first."""
    if isinstance(values, (list, tuple)):
        values = np.stack(values)
    return np.diag(values, k=k)


def block_diag(tensors):
    """The blocks along the diagonal of one matrix; a 1-D block counts as one row."""
    tensors = [t.reshape((1, len(t))) if len(t.shape) == 1 else t for t in tensors]
    rsizes, csizes = np.array([t.shape for t in tensors]).T
    all_zeros = [[np.zeros((rsize, csize)) for csize in csizes] for rsize in rsizes]
    res = np.hstack([tensors[0], *all_zeros[0][1:]])
    for i, t in enumerate(tensors[1:], 1):
        row = np.hstack([*all_zeros[i][:i], t, *all_zeros[i][i + 1:]])
        res = np.vstack([res, row])
    return res


def apply_grad(grad, args, stepsize, metric_tensor):
    """args - stepsize * d, where metric_tensor . d = grad (a new NumPy array of args' shape)."""
    grad = valid_input(grad)
    args = valid_input(args)
    metric_tensor = valid_input(metric_tensor)
    shape = metric_tensor.shape
    size = np.prod(shape[:len(shape) // 2])
    metric_tensor = metric_tensor.reshape([size, size])
    grad_flat = np.array(list(grad.flat))
    x_flat = np.array(list(args.flat))
    x_new_flat = x_flat - stepsize * scipy.linalg.solve(metric_tensor, grad_flat)
    return np.array(x_new_flat.reshape(args.shape))


def insert_pauli_for_mt(qubits, target_gate_type, target_gate_bits):
    """The basis change in front of the measurement of one layer for its metric block: H for
    RX, Z S H for RY, nothing for RZ. Returns None unless the gate names come as a list.

    :param qubits: the SDK qubits, normally the `_qubits` of a `verazara_config_wrapper`.
    :param target_gate_type: the layer's gate names.
    :param target_gate_bits: the qubit index of each gate.
    :return: a GateCircuit.
    """
    circuit = pm.GateCircuit()
    if not isinstance(target_gate_type, list):
        return None
    for i in range(len(target_gate_type)):
        if target_gate_type[i] == "RX":
            circuit.insert(pm.H(qubits[target_gate_bits[i]]))
        elif target_gate_type[i] == "RY":
            qubit = qubits[target_gate_bits[i]]
            circuit.insert(pm.Z(qubit))
            circuit.insert(pm.S(qubit))
            circuit.insert(pm.H(qubit))
    return circuit


def valid_input(qtensor):
    """A NumPy array as it is; a tensor as a host NumPy array."""
    if isinstance(qtensor, np.ndarray):
        return qtensor
    if qtensor.device == DEV_CPU:
        return qtensor.to_numpy()
    return qtensor.toCPU().to_numpy()


class QNG:
    """Quantum Nature Gridient Optimizer, described in "Quantum Natural Gradient." (2020).

    An optimizer with adaptive learning rate via the diagonal approximation to the
    Fubini-Study metric tensor, a quantum generalisation of natural gradient descent. For
    the expectation f(x) = <0|U(x)^dagger B U(x)|0> of an observable B measured on the
    variational circuit U(x) the update is

        x(t+1) = x(t) - eta * g^-1 * grad f(x(t)),

    with g the metric tensor's diagonal: for the gate i of parameterised layer l,

        g_ii = <psi_l|K_i^2|psi_l> - <psi_l|K_i|psi_l>^2,

    |psi_l> being the state in front of layer l and K_i the generator of that gate. The
    entries between gates, of one layer or of two, are taken as zero (see
    `get_metric_tensor`).

    Only Support VQC contains RX, RY, RZ.
    Only Support pure variational quantum circuit.
    Need to calculate metric tensor for each variational parameters .

    :param config: a `verazara_config_wrapper` holding the machine, qubits and classical bits.
    :param circuit_func: (x, params, qubits, cbits, machine) -> the circuit's output: a float, a
        list of numbers or a NumPy array.
    :param stepsize: the learning rate.
    :param target_gate_type_lists: per parameterised layer, its gate names "RX", "RY" or "RZ".
    :param target_gate_bits_lists: per layer, the qubit index of each of those gates.
    :param qcir_lists: per layer, the callable returning its measured probabilities (see
        `get_metric_tensor`).
    :param wires: the qubit indices of the circuit.

    Example::

        import numpy as np
        import verazara as pm
        import matplotlib.pyplot as plt
        from zazezad.qnn.opt import QNG, apply_grad, get_var_grad, insert_pauli_for_mt, \\
            verazara_config_wrapper

        def prepare(qubits):
            prog = pm.QProg()
            for q in qubits:
                prog.insert(pm.RY(q, np.pi / 4))
            return prog

        def layer0(prog, qubits, params):
            prog.insert(pm.RZ(qubits[0], params[0]))
            prog.insert(pm.RY(qubits[1], params[1]))
            prog.insert(pm.CNOT(qubits[0], qubits[1]))
            prog.insert(pm.CNOT(qubits[1], qubits[2]))
            return prog

        def layer0_prob(config, params, types, bits, wires):
            prog = prepare(config._qubits)
            prog.insert(insert_pauli_for_mt(config._qubits, types, bits))
            return config._machine.prob_run_list(prog, [config._qubits[w] for w in reversed(wires)])

        def layer1_prob(config, params, types, bits, wires):
            prog = layer0(prepare(config._qubits), config._qubits, params)
            prog.insert(insert_pauli_for_mt(config._qubits, types, bits))
            return config._machine.prob_run_list(prog, [config._qubits[w] for w in reversed(wires)])

        def circuit(x, params, qubits, cbits, machine):
            prog = layer0(prepare(qubits), qubits, params)
            prog.insert(pm.RX(qubits[2], params[2]))
            return machine.get_expectation(prog, pm.PauliOperator("Y0"), qubits)

        config = verazara_config_wrapper(3)
        opt = QNG(config, circuit, 0.02, [["RZ", "RY"], ["RX"]], [[0, 1], [2]],
                  [layer0_prob, layer1_prob], [0, 1, 2])
        params, plain = np.array([0.432, 0.543, 0.233]), np.array([0.432, 0.543, 0.233])
        qng_costs, gd_costs = [], []
        for _ in range(200):
            params = opt.step(None, params)
            qng_costs.append(circuit(None, params, config._qubits, config._cubits, config._machine))
            grad = get_var_grad(circuit, config, plain, None)
            plain = apply_grad(grad, plain, 0.02, np.eye(3))
            gd_costs.append(circuit(None, plain, config._qubits, config._cubits, config._machine))
        plt.plot(qng_costs, label="QNG")
        plt.plot(gd_costs, label="gradient descent")
        plt.legend()
        plt.show()
    """

    def __init__(self, config, circuit_func, stepsize, target_gate_type_lists, target_gate_bits_lists,
                 qcir_lists, wires):
        self._config = config
        self._circuit = circuit_func
        self.stepsize = stepsize
        self._target_gate_type_lists = target_gate_type_lists
        self._target_gate_bits_lists = target_gate_bits_lists
        self._qcir_lists = qcir_lists
        self._wires = wires

    def step(self, x, param):
        """One natural-gradient update; returns the new parameters as a NumPy array."""
        grad = get_var_grad(self._circuit, self._config, param, x)
        mt = get_metric_tensor(self._config, param, self._target_gate_type_lists, self._target_gate_bits_lists,
                               self._qcir_lists, self._wires)
        new_param = apply_grad(grad, param, self.stepsize, mt)
        return new_param


def get_var_grad(circuit_func, config, var_param, x):
    """Parameter-shift gradient (shift pi/2, factor 1/2) of the sum of the circuit's outputs."""
    qtensor_flag = False
    if isinstance(var_param, QTensor):
        var_param = var_param.to_numpy()
        qtensor_flag = True
    if len(var_param.shape) > 1:
        raise ValueError("parameters should be one dim.")
    num_para = var_param.size
    output_plus = circuit_func(x, var_param, config._qubits, config._cubits, config._machine)
    if isinstance(output_plus, list):
        num_grad = len(output_plus)
    if isinstance(output_plus, np.ndarray):
        num_grad = output_plus.size
    if isinstance(output_plus, (int, float)):
        num_grad = 1
    jacobian = np.zeros([1, num_grad, num_para])
    g = np.ones([1, num_grad])
    def evaluate(weights):
        return np.array(circuit_func(x, weights, config._qubits, config._cubits, config._machine))

    for idx in range(num_para):
        jacobian[0, :, idx] = _circuit_gradient.shifted_difference(
            _circuit_gradient.moved_run(var_param.copy, idx, evaluate)).T
    grad = np.einsum("ij,ijk->k", g, jacobian)
    if qtensor_flag:
        return QTensor(grad)
    return grad


class Gradient_Prune_Instance:
    """Gradient-based pruning for efficient on-chip training of quantum neural networks.

    Alternates an accumulation phase, which sums the magnitudes of the parameters'
    gradients, with a pruning phase, which keeps the gradients of a sample of the
    parameters drawn with probabilities proportional to those sums and zeroes the others.

    :param param_num: total number of parameter elements handed to `step`.
    :param prune_ratio: fraction of the elements whose gradients a pruning call keeps, default 0.5.
    :param accumulation_window_size: calls per accumulation phase, default 4.
    :param pruning_window_size: calls per pruning phase, default 2.
    """

    def __init__(self, param_num, prune_ratio=0.5, accumulation_window_size=4, pruning_window_size=2) -> None:
        self.param_num = param_num
        self.is_accumulation = True
        self.accumulation_steps = 0
        self.sum_abs_grad = tensor.zeros([param_num])
        self.sum_abs_grad.fill_(0.01)
        self.last_abs_grad = tensor.zeros([param_num])
        self.mask_of_shift_parmams = tensor.zeros([param_num])
        self.accumulation_window_size = accumulation_window_size
        self.pruning_window_size = pruning_window_size
        self.count1 = 0
        self.count2 = 0
        self.pruning_steps = 0
        self.sampling_ratio = prune_ratio

    def step(self, cur_params):
        """This function should run before optimizer steps()

        Zeroes, in pruning calls, the gradients outside the sampled mask, and records the
        gradient magnitudes of every call.

        :param cur_params: one-dimensional parameters with their gradients in `grad`, whose
            element counts add up to `param_num`.
        """
        # Taken once, so that a one-shot iterator is checked and masked alike.
        params = list(cur_params)
        # Every check runs before anything is written: a refused call changes nothing.
        count = 0
        for p in params:
            if p.ndim > 1:
                raise ValueError("GBP algo only accpet 1 dim parameters as input")
            count += p.numel()
        for position, p in enumerate(params):
            if getattr(p, "grad", None) is None:
                raise AttributeError("cur_params[%d] has no grad" % position)
        if count != self.param_num:
            raise AssertionError("Gradient_Prune_Instance.step: cur_params should hold param_num = %d elements, "
                                 "got %d" % (self.param_num, count))
        picked = None
        if not self.is_accumulation:
            sample_count = int(self.sampling_ratio * self.param_num)
            # The engine refuses an empty draw; a count of 0 keeps no gradient.
            if sample_count != 0:
                picked = tensor.multinomial(self.sum_abs_grad, sample_count)

        if self.is_accumulation:
            self.accumulation_steps += 1
            self.sum_abs_grad = self.sum_abs_grad + self.last_abs_grad
            self.mask_of_shift_parmams.fill_(1)
            if self.accumulation_steps == self.accumulation_window_size:
                self.accumulation_steps = 0
                self.is_accumulation = False
        else:
            self.pruning_steps += 1
            self.mask_of_shift_parmams.fill_(0)
            if picked is not None:
                self.mask_of_shift_parmams[picked] = tensor.ones([picked.size])
            if self.pruning_steps == self.pruning_window_size:
                self.is_accumulation = True
                self.pruning_steps = 0
                self.sum_abs_grad.fill_(0.01)

        offset = 0
        for p in params:
            g = p.grad
            for i in range(g.numel()):
                k = i + offset
                # A zero-dimensional gradient holds its one entry without an index.
                if not np.abs(self.mask_of_shift_parmams[k].item() - 1) < 1e-3:
                    self.count1 += 1
                    if g.ndim:
                        g[i] = 0
                    else:
                        g.fill_(0)
                self.last_abs_grad[k] = np.abs(g[i].item() if g.ndim else g.item())
                self.count2 += 1
            offset += g.numel()
