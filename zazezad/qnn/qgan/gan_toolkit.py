"""
qgan api
"""
import os
import pickle
import datetime
from copy import deepcopy
from collections import OrderedDict

import numpy as np
import verazara.veRazara as pm

import zazezad
from zazezad.tensor import QTensor, tensor
from zazezad.tensor import _graph
from zazezad.nn import Module, Parameter, Linear, LeakyReLu, Sigmoid
from zazezad.utils import initializer
from zazezad._core import Tensor as CoreTensor
from zazezad.utils.initializer import ones
from zazezad.optim import Adam
from zazezad.dtype import kfloat32
from zazezad.utils import safe_pickle, storage
from zazezad.utils.arguments import as_double, exact_type_or_none
from zazezad.qnn._circuit_call import OWN_MACHINE, CircuitCall, keep_jacobian
from zazezad.qnn._shift import (DIFF_METHODS, fill_jacobian, host_array, moved_run, rule_difference,
                                validated_input, validated_output, validated_weights)

try:
    import matplotlib
    import matplotlib.pyplot as plt
    from zazezad.qnn._plotting import select_backend
    select_backend("TkAgg")
except Exception:  # plotting is optional: only the evaluation figures need it
    pass


def qgenrator_cir(x, param, num_of_qubits, rep):
    """
    quantum generator circuits
    """
    machine = pm.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(num_of_qubits)
    cbits = machine.cAlloc_many(num_of_qubits)
    circuit = pm.GateCircuit()
    _fun_to_create_default_circuit(circuit, qubits, num_of_qubits, rep, param, 0)
    prog = pm.QProg()
    prog.insert(circuit)
    qgenrator_cir.circuit = circuit
    machine.directly_run(prog)
    result = machine.get_prob_dict(qubits)
    machine.cFree_all(cbits)
    machine.finalize()
    return result


class QGANAPI:
    """
    QGAN class for random distribution generations
    """

    def __init__(self,
                 data,
                 num_qubits=3,
                 batch_size=2000,
                 num_epochs=2000,
                 q_g_cir=None,
                 opt_g=None,
                 opt_d=None,
                 bounds=None,
                 reps=1,
                 metric="kl",
                 tol_rel_ent=0.001,
                 if_save_param_dir="tmp"):
        """
        Init QGAN class for train and eval

        :param data: real data for train, should be 1 dim numpy array
        :param num_qubits: number of qubits of the quantum generator, the data grid has 2**num_qubits values
        :param batch_size: number of data for each batch, should be smaller than the number of data
        :param num_epochs: number of training epochs
        :param q_g_cir: quantum generator circuits function, None for the default one;
            it should be defined like qgenrator_cir(x, param, num_of_qubits, rep)
        :param opt_g: optimizer of the generator, None for the default Adam; a supplied
            optimizer trains the parameters it holds
        :param opt_d: optimizer of the discriminator, None for the default Adam; a supplied
            optimizer trains the parameters it holds
        :param bounds: lower and upper bound of the data, None for [0, 2**num_qubits - 1]
        :param reps: repetitions of the entangling block of the default circuits
        :param metric: evaluation metric, "KL" for kl divergence or "CE" for CrossEntropy
        :param tol_rel_ent: tolerance of the metric at which training stops
        :param if_save_param_dir: directory for the saved trained parameters and plots, None to save nothing
        """
        if not isinstance(data, np.ndarray):
            raise ValueError("data should be numpy.array")
        self._data = np.array(data, dtype=np.float32)
        self._raw_data = np.array(data, dtype=np.float32)
        if self._data.ndim > 1:
            raise ValueError(" true data to generated should be 1 dim")
        self._bounds = np.array([0, 2**num_qubits - 1])
        if bounds is not None:
            self._bounds = np.array(bounds)
        self._num_qubits = [num_qubits]
        self._data, _, _, self._prob_data = _discretize_and_truncate(self._data, self._bounds,
                                                                     self._num_qubits)
        self._data = self._data.astype(np.float32)
        if self._data.size <= batch_size:
            raise ValueError(" data not enough for train")
        self._batch_size = batch_size
        self._num_epochs = num_epochs
        self._tol_rel_ent = tol_rel_ent
        self._metric = metric
        # The grid is taken from the bounds array, so a nested list such as [[0, 7]]
        # serves as well as a two-dimensional array.
        if self._bounds.ndim == 1:
            self._set_data_grid(self._bounds.reshape(1, len(self._bounds)))
        else:
            self._set_data_grid(self._bounds)
        self._q_g_cir = q_g_cir
        self._use_default_cir = False
        if q_g_cir is None:
            self._use_default_cir = True
            self._q_g_cir = qgenrator_cir
        self._rep = reps
        generator = QuantumGenerator(self._q_g_cir, num_qubits, self._data_grid, reps)
        discriminator = ClassicDiscriminator()
        self._set_optims(opt_g, generator, opt_d, discriminator)
        self._generator = generator
        self._discriminator = discriminator
        self._ret = {}
        self._save_dir = if_save_param_dir
        self._start_time = datetime.datetime.now().strftime("_%Y-%m-%d_%H_%M_%S_")
        self._d_loss = []
        self._g_loss = []

    def _set_optims(self, opt_g, genearator_module, opt_d, discriminator_module):
        """
        helper function for set optimizers
        """
        if opt_g is None:
            self._optimizer_gen = Adam(genearator_module.parameters(), lr=0.001, beta1=0.7,
                                       beta2=0.99, epsilon=1e-6, amsgrad=True)
        else:
            self._optimizer_gen = opt_g
        if opt_d is None:
            self._optimizer_dis = Adam(discriminator_module.parameters(), lr=0.0001, amsgrad=True)
        else:
            self._optimizer_dis = opt_d

    def _set_data_grid(self, bounds):
        """
        helper function for get data grid
        """
        for j, prec in enumerate(self._num_qubits):
            grid = np.linspace(bounds[j, 0], bounds[j, 1], 2**prec)
            if j == 0:
                self._data_grid = [grid] if len(self._num_qubits) > 1 else grid
                self._grid_elements = grid
            else:
                self._data_grid.append(grid)
                self._grid_elements = _extend_grid_elements(self._grid_elements, grid, j)
        self._data_grid = np.array(self._data_grid, dtype=object)

    def _save_quantum_cir_parameters(self):
        if not os.path.exists(self._save_dir):
            os.mkdir(self._save_dir)
        # Written under a temporary name and renamed, so a failed save keeps the last file.
        with storage._open_file_like(_parameter_file_path(self), "wb") as f:
            pickle.dump(self._ret, f)

    def get_trained_quantum_parameters(self):
        """
        get best trained quantum parameters numpy array based on metric
        return : parameters array
        """
        if self._save_dir is not None:
            with open(_parameter_file_path(self), "rb") as f:
                record = safe_pickle.load(f)
        else:
            record = self._ret
        try:
            self._q_g_cir(QTensor([[1]]), record["quantum_parameters"], self._num_qubits[0], self._rep)
        except Exception:
            print("try to run quantum generator circuits function error.")
        return record["quantum_parameters"]

    def train(self):
        """
        train function
        """
        rel_entr_old = None
        for e in range(self._num_epochs):
            np.random.shuffle(self._data)
            index = 0
            while index + self._batch_size <= self._data.shape[0]:
                real_batch = self._data[index:index + self._batch_size]
                index = index + self._batch_size
                gprob, gbatch = self._generator.forward(QTensor([[1]], dtype=kfloat32))

                real_d_output = self._discriminator.forward(real_batch)
                loss_real = _weights_cross_entropy(
                    tensor.ones([self._batch_size]) / self._batch_size, real_d_output,
                    tensor.ones_like(real_d_output))
                fake_d_output = self._discriminator.forward(np.array(gbatch, dtype=np.float32))
                loss_fake = _weights_cross_entropy(gprob, fake_d_output, tensor.zeros_like(fake_d_output))
                total_d_loss = (loss_real + loss_fake) / 2
                self._optimizer_dis.zero_grad()
                total_d_loss.backward()
                self._optimizer_dis._step()

                # Clears what the discriminator loss left in the generator's gradients.
                self._optimizer_gen.zero_grad()
                fake_d_output = self._discriminator.forward(np.array(gbatch, dtype=np.float32))
                loss_kl = -tensor.matmul(gprob, tensor.log(fake_d_output))
                loss_kl.backward()
                self._optimizer_gen._step()

                self._ret["d_loss"] = np.around(total_d_loss.to_numpy().item(), 4)
                self._ret["g_loss"] = np.around(loss_kl.to_numpy().item(), 4)
                self._ret["num_of_qubits"] = self._num_qubits[0]
                self._ret["reps"] = self._rep
                rel_entr, rel_entr_old = self._fun_of_update_results(rel_entr_old)
                if rel_entr <= self._tol_rel_ent:
                    print("Reach tolerence, end train function!\n")
                    return None
            try:
                self._d_loss.append(np.around(self._ret["d_loss"], 4))
                self._g_loss.append(np.around(self._ret["g_loss"], 4))
                print("batch " + str(e))
                print("d_loss: " + str(self._ret["d_loss"]) + ",    g_loss: " + str(self._ret["g_loss"])
                      + " " + str(self._metric) + " " + str(self._ret["metric"]))
            except Exception:  # a failed progress report does not end the training
                pass
        return None

    def _fun_of_update_results(self, rel_entr_old):
        """
        helper_function_for_update_results
        """
        # A metric of None scores with "kl", as eval_metric reads it.
        rel_entr = self.eval_metric(None, self._metric)
        if "metric" in self._ret:
            rel_entr_old = self._ret["metric"]
        self._ret["metric"] = rel_entr
        if rel_entr_old is None or rel_entr_old >= self._ret["metric"]:
            for _, param in self._generator.state_dict().items():
                self._ret["quantum_parameters"] = param.to_numpy()
            if self._save_dir is not None:
                self._save_quantum_cir_parameters()
        return rel_entr, rel_entr_old

    def eval_metric(self, param, metric: str):
        """
        eval metric with input param
        param param: quantum generator parameters array
        param metric: metric string
        return: metric
        """
        exact_type_or_none(metric, "metric", str)
        if metric is None:
            metric = "kl"
            print("use KL metric")
        if param is None:
            gprob, gbatch = self._generator.forward(QTensor([[1]]))
        else:
            gprob, gbatch = _forward_with_weights(self._generator, zazezad._core.Tensor(param))
        gprob = gprob.to_numpy().flatten()
        gbatch = np.array(gbatch).flatten()
        prob_gen = np.zeros(len(self._grid_elements))
        for j, sample in enumerate(gbatch):
            for i, element in enumerate(self._grid_elements):
                if sample == element:
                    prob_gen[i] += gprob[j]
        prob_gen = [1e-8 if p == 0 else p for p in prob_gen]

        if metric in ("kl", "KL"):

            def _kl(pk, qk):
                pk, qk = _normalised_distributions(pk, qk)
                return np.sum(pk * np.log(pk / qk), axis=0)

            return _kl(prob_gen, self._prob_data)
        if metric in ("ce", "CE"):

            def _ce(pk, qk):
                pk, qk = _normalised_distributions(pk, qk)
                return np.sum(-pk * np.log(qk), axis=0)

            return _ce(prob_gen, self._prob_data)
        raise ValueError("use 'kl' or 'ce'")

    def eval(self, compare_dist=None):
        """
        eval real data distribution with trained best param.
        :param compare_dist: numpy real data distribution 1-dim
        """
        prob, samples = _forward_with_weights(self._generator,
                                              zazezad._core.Tensor(self._ret["quantum_parameters"]))
        # With a save directory every figure made here is closed once it was saved or failed;
        # without one they stay open for the caller.
        figures = []
        try:
            if compare_dist is None:
                return None
            reference = _reference_histogram(compare_dist, int(self._bounds[0]), self._bounds)
            figures.append(plt.figure(figsize=(6, 5)))
            plt.title("Kelto QGan eval PDF ")
            _draw_distribution(samples, prob, reference)
            if self._save_dir is not None:
                plt.savefig(_figure_path(self, "_PDF.png"))
                _close_figures(figures)
            figures.append(plt.figure(figsize=(6, 5)))
            plt.title("Progress in the loss function")
            plt.plot(np.arange(len(self._g_loss)), np.array(self._g_loss), label="Generator loss function",
                     color="mediumvioletred", linewidth=2)
            plt.plot(np.arange(len(self._d_loss)), np.array(self._d_loss), label="Discriminator loss function",
                     color="rebeccapurple", linewidth=2)
            plt.grid()
            plt.legend(loc="best")
            plt.xlabel("time steps")
            plt.ylabel("loss")
            if self._save_dir is not None:
                plt.savefig(_figure_path(self, "_loss_curve.png"))
        except Exception:
            print("try to plot result error.")
        finally:
            if self._save_dir is not None:
                _close_figures(figures)
        return None

    def get_circuits_with_trained_param(self, qubits):
        """
        get morvex circuit instance with trained parameters for qgan
        param qubits: verazara allocated qubits.
        """
        if not self._use_default_cir:
            raise RuntimeError("CAN NOT GET CIRCUITS WITH NOT DEFAULT CIRCUITS!!!"
                               "                PLEASE GET PARAMETERS AND CREATE CIRCUITS YOURSELF!!")
        if qubits is None:
            raise ValueError(str(self._num_qubits) + " and input qubits None not same!")
        if len(qubits) != self._num_qubits[0]:
            raise ValueError(str(self._num_qubits) + " and input qubits length " + str(len(qubits))
                             + " not same!")
        print("use QGAN default circuits of number of qubits:" + str(self._num_qubits) + ",rep:"
              + str(self._rep))
        circuit = pm.GateCircuit()
        num_of_qubits = self._num_qubits[0]
        rep = self._rep
        if self._save_dir is None:
            record = self._ret
        else:
            path = _parameter_file_path(self)
            print("use qgan parameters saved in " + path)
            with open(path, "rb") as f:
                record = safe_pickle.load(f)
        try:
            circuit = _fun_to_create_default_circuit(circuit, qubits, num_of_qubits, rep,
                                                     record["quantum_parameters"], 0)
            print("Created quantum circuits for generator!\n")
            print(circuit)
        except Exception:
            print("run created quantum circuits for generator error!\n")
            return None
        return circuit

    def load_param_and_eval(self, param):
        """
        load param array and plot pdf
        param param: quantum generator parameters array
        return: prob of quantum generator each statevector
        """
        self._generator.qgenrator.m_para.data = zazezad._core.Tensor(param)
        prob, samples = self._generator.forward(QTensor([[1]]))
        compare = self._raw_data
        if compare is None:
            return prob
        reference = _reference_histogram(compare, 0, self._bounds)
        plt.figure(figsize=(6, 5))
        plt.title("Kelto QGan load_param PDF ")
        _, prob = _draw_distribution(samples, prob, reference)
        return prob


class QGANLayer(Module):
    """
    a zazezad module for qgan quantum circuit calculation. modified for qgan only.

    Input: a real tensor of shape [batch, features], one row per call of the circuit
    function (which may ignore it); another rank raises a ValueError.

    Output: a pair. First a tensor of shape [batch, 2 ** num_qubits] in the input's dtype:
    for each row the probabilities of the basis states, in binary order. Then the grid
    samples of the basis states: one entry per basis state, holding the ``data_grid``
    value its bits index. The parameters ([para_num]) and the input get gradients from
    ``diff_method``.
    """

    def __init__(self,
                 qprog_with_meansure,
                 para_num,
                 data_grid,
                 num_qubits,
                 diff_method: str = "parameter_shift",
                 delta: float = 0.01):
        """
        a zazezad module for qgan quantum circuit calculation. modified for qgan only.
        """
        exact_type_or_none(diff_method, "diff_method", str)
        delta = as_double(delta)
        super().__init__()
        self.m_prog_func = qprog_with_meansure
        if para_num == 0:
            # No weights: the layer registers no parameter and its forward passes an
            # empty angle vector.
            self._non_param_cir = True
        else:
            self._non_param_cir = False
            self.m_para = Parameter((para_num,), initializer=ones)
            self.m_para.data = initializer.normal((para_num,))
            self.m_para.data.mult_(0.1)
        self._diff_method = diff_method
        if diff_method not in ("finite_diff", "parameter_shift"):
            raise ValueError("diff method should be 'finite_diff' or 'parameter_shift'")
        self.delta = delta
        self.history_expectation = []
        self.w_jacobian = None
        self.x_jacobian = None
        self._g_samples = None
        self._num_qubits = num_qubits
        self._data_grid = data_grid
        self._rep = int(para_num / num_qubits - 1)

    def forward(self, x: QTensor):
        self.w_jacobian = None
        self.x_jacobian = None
        self.history_expectation = []
        call = CircuitCall(x, "QGANLayer")
        if x.ndim != 2:
            raise ValueError(" input for hybridlayer should be 2 dim [batch , input]")
        batch = x.shape[0]
        batch_exp = []
        if self._non_param_cir:
            param = np.zeros(0, dtype=np.float64)
            requires_grad = x.requires_grad
        else:
            param = _validate_kelto_weights(self.m_para)
            requires_grad = x.requires_grad if x.requires_grad else self.m_para.requires_grad

        if batch == 1:
            rows = [_validate_kelto_input(x)]
        else:
            xs = _validate_kelto_input(x)
            rows = [xs[b, :] for b in range(batch)]
        for row in rows:
            result = self.m_prog_func(row, param, self._num_qubits, self._rep)
            probs, keys = _parse_dict_fun(result, self._num_qubits)
            self._g_samples = _generate_gdata(keys, self._num_qubits, self._data_grid)
            self.history_expectation.append(probs)
            batch_exp.append(probs)
        batch_exp = _validate_kelto_output(batch_exp, batch != 1)
        _input_grad, _weight_grad = OWN_MACHINE(self, call.finish(self, param, batch_exp))
        nodes = _graph.graph_nodes([(x, _input_grad, "input grad  of quantum")], _graph.wants_grad)
        if self._non_param_cir:
            print("Circuits without variational parameters can not autograd.")
            requires_grad = x.requires_grad
        else:
            nodes += _graph.graph_nodes([(self.m_para, _weight_grad, "w grad quantum")], _graph.wants_grad)
        # The closures run the circuits again on the input's values; the weights are the call's copy.
        out = QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes, dtype=x.dtype)
        return _graph.reads_only(out, (x.data,)), self._g_samples

    def _fun_calc_x_grad(self, prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
        """
        helper_function_calc_x_grad
        """

        run = moved_run(lambda: np.array(x_), idx, lambda row: _circuit_probabilities(self, prog_func, row, param))
        difference = _shift_rule(run, b, history_expectation, delta, diff_method)
        if difference is not None:
            dydx = difference
        return dydx

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, x_jacobian=None, *,
                call=None):
        """
        calculate input grad
        """
        g = _validate_kelto_grad(g)
        num_x = xdata.shape[0] if xdata.ndim == 1 else xdata.shape[1]
        return _contracted_gradient(self, g, "grad for quantum circuits should not more than 2 dim", "x_jacobian",
                                    "ij,ijk->ik", self._fun_calc_x_grad, prog_func, xdata, param, num_x,
                                    history_expectation, delta, diff_method, call)

    def _fun_calc_w_grad(self, prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
        """
        _fun_calc_w_grad
        """

        run = moved_run(lambda: _validate_kelto_weights(param), idx,
                        lambda weights: _circuit_probabilities(self, prog_func, x_, weights))
        difference = _shift_rule(run, b, history_expectation, delta, diff_method)
        if difference is not None:
            out_delta = difference
        return out_delta

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, w_jacobian=None, *,
              call=None):
        """
        get grad for parameters
        """
        g = _validate_kelto_grad(g)
        num_para = int(np.prod(np.shape(param)))
        return _contracted_gradient(self, g, "grad for quantum circuits should not more than two dim", "w_jacobian",
                                    "ij,ijk->k", self._fun_calc_w_grad, prog_func, xdata, param, num_para,
                                    history_expectation, delta, diff_method, call)


class QuantumGenerator(Module):
    """
    Quantum generator module, contains a trainable QGANLayer

    Its QGANLayer has (1 + reps) * num_of_qubits parameters. Input and output are those
    of QGANLayer: a [batch, features] tensor in, the [batch, 2 ** num_of_qubits]
    probabilities and the grid samples out.
    """

    def __init__(self, cir, num_of_qubits, data_grid, reps=1):
        super().__init__()
        self.qgenrator = QGANLayer(cir, (1 + reps) * num_of_qubits, data_grid, num_of_qubits)

    def forward(self, x):
        yp, ydata = self.qgenrator(x)
        return yp, ydata


class ClassicDiscriminator(Module):
    """
    Classic discriminator module, contains a trainable classic neural network

    The network is Linear 1 -> 50 -> 20 -> 1 with LeakyReLu between and Sigmoid at the end.
    Input: a tensor of shape [batch, 1], one sample value per row. Output: a tensor of
    shape [batch, 1] in (0, 1), the probability that each sample is real.
    """

    def __init__(self):
        super().__init__()
        self.mlp1 = Linear(1, 50)
        self.mlp2 = Linear(50, 20)
        self.mlp3 = Linear(20, 1)

    def forward(self, x):
        x = self.mlp1(x)
        x = LeakyReLu(0.2)(x)
        x = self.mlp2(x)
        x = LeakyReLu(0.2)(x)
        x = self.mlp3(x)
        return Sigmoid()(x)


def _weights_cross_entropy(weights, x, gt):
    """
    Function for zazezad to calculated weighted CrossEntropy
    """
    weights = QTensor._to_tensor(weights)
    x = QTensor._to_tensor(x)
    gt = QTensor._to_tensor(gt)
    if x.shape != gt.shape:
        raise RuntimeError("input and gt should be same")
    y1 = tensor.ones(x.shape) * 1e-4
    y4 = tensor.mul(tensor.log(tensor.maximum(y1, x)), gt)
    y1 = tensor.ones(x.shape) * 1e-4
    y5 = tensor.ones(x.shape) - x
    y3 = tensor.log(tensor.maximum(y1, y5))
    y5 = tensor.mul(y3, tensor.ones(x.shape) - gt)
    y = y4 + y5
    weights = tensor.reshape(weights, [1, weights.size])
    y = tensor.reshape(y, [y.size, 1])
    return -tensor.matmul(weights, y)


def _generate_gdata(keys_dict, num_qubits, data_grid):
    """
    helper function for generate data
    """
    if isinstance(num_qubits, int):
        num_qubits = [num_qubits]
    keys = list(keys_dict)
    samples = []
    for key in keys:
        position = 0
        entry = []
        for k, bits in enumerate(num_qubits):
            value = 0
            for j in range(bits):
                value += int(key[position + j]) * 2**(bits - j - 1)
            position += bits
            if len(num_qubits) > 1:
                entry.append(data_grid[k][value])
            else:
                entry.append(data_grid[value])
        samples.append(entry)
    return samples


def _parse_dict_fun(x, all_len):
    """
    Helper function to parse dict result
    """
    probs = []
    keys = OrderedDict()
    for j in range(2**all_len):
        st = "{0:b}".format(j)
        while len(st) < all_len:
            st = "0" + st
        if st in x:
            probs.append(x[st])
        else:
            probs.append(0)
        keys[st] = None
    return probs, keys.keys()


def _validate_kelto_grad(g):
    """
    Helper function to parse grad
    """
    return host_array(g)


def _validate_kelto_weights(weights):
    """
    Helper function to parse weights
    """
    if isinstance(weights, OrderedDict):
        parsed = OrderedDict()
        for key, value in weights.items():
            parsed[key] = value.to_numpy() if isinstance(value, QTensor) else value.copy()
        return parsed
    return validated_weights(weights)


def _validate_kelto_output(output_data, batch_or_not: False):
    """
    Helper function to parse output
    """
    return validated_output(output_data, None, batch_or_not is True)


def _validate_kelto_input(input_data):
    """
    Helper function to parse input
    """
    return validated_input(input_data)


def _discretize_and_truncate(data, bin_centers, num_qubits):
    """
    Discretize & truncate classical data to enable digital encoding in qubit registers
    whereby the data grid is ``[[grid elements dim 0], ..., [grid elements dim k]]``.
    For each dimension the domain is split into 2**num_qubits[k] equally spaced and equally
    sized bins, each centred on one grid point from the first given point to the last one,
    so the bin size is (last - first) / (2**num_qubits[k] - 1).
    """
    if bin_centers.ndim == 1:
        bin_centers = bin_centers.reshape(1, len(bin_centers))
    data = data.reshape(len(data), len(num_qubits))
    kept = []
    for sample in data:
        inside = True
        for j, value in enumerate(sample):
            half = 0.5 / (2**num_qubits[j] - 1) * (bin_centers[j, 1] - bin_centers[j, 0])
            if value < bin_centers[j, 0] - half:
                inside = False
            if value > bin_centers[j, 1] + half:
                inside = False
        if inside:
            kept.append(list(sample))
    data = np.array(kept, dtype=np.float64)

    for j, prec in enumerate(num_qubits):
        grid = np.linspace(bin_centers[j, 0], bin_centers[j, 1], 2**prec)
        column = data[:, j]
        index = np.searchsorted(grid, column - (grid[1] - grid[0]) * 0.5)
        # A value within rounding distance of the upper truncation edge passed the test above
        # but can be placed one past the last point; it belongs to the last point. NaN still
        # fails at the indexing below.
        index[(index == len(grid)) & ~np.isnan(column)] = len(grid) - 1
        data[:, j] = grid[index]
        if j == 0:
            data_grid = [grid] if len(num_qubits) > 1 else grid
            grid_elements = grid
        else:
            data_grid.append(grid)
            grid_elements = _extend_grid_elements(grid_elements, grid, j)
    data_grid = np.array(data_grid, dtype=object)

    prob_data = np.zeros(len(grid_elements))
    points = np.array(grid_elements, dtype=np.float64).reshape(len(grid_elements), len(num_qubits))
    for sample in data:
        # 1/M is added at every matching element, sample by sample.
        prob_data[np.all(points == sample, axis=1)] += 1 / len(data)
    prob_data = [1e-10 if p == 0 else p for p in prob_data.tolist()]
    return data, data_grid, grid_elements, prob_data


def _fun_to_create_default_circuit(circuit, qubits, num_of_qubits, rep, param, prarm_idx):
    """
    create default circuits
    """
    p = prarm_idx
    for i in range(num_of_qubits):
        circuit.insert(pm.H(qubits[i]))
    for i in range(num_of_qubits):
        circuit.insert(pm.RY(qubits[i], param[p]))
        p = p + 1
    for _ in range(rep):
        circuit.insert(pm.CZ(qubits[num_of_qubits - 1], qubits[0]))
        for i in range(num_of_qubits - 1):
            circuit.insert(pm.CZ(qubits[i], qubits[i + 1]))
        for i in range(num_of_qubits):
            circuit.insert(pm.RY(qubits[i], param[p]))
            p = p + 1
    return circuit


def _extend_grid_elements(grid_elements, grid, j):
    """The grid elements of dimensions 0..j, the last dimension varying fastest."""
    if j == 1:
        return [[element, g] for element in grid_elements for g in grid]
    extended = []
    for element in grid_elements:
        for g in grid:
            point = deepcopy(element)
            point.append(g)
            extended.append(point)
    return deepcopy(extended)


def _shift_jacobian(worker, g, prog_func, xdata, param, columns, history_expectation, delta, diff_method):
    """[samples, outputs, columns] of the worker's difference vectors, sample by sample; row b
    of the upstream gradient ``g`` belongs to sample b."""
    batchsize = 1 if xdata.ndim == 1 else xdata.shape[0]
    num_grad = int(np.prod(g.shape[1:]))
    jacobian = np.zeros([batchsize, num_grad, columns], dtype=np.float64)
    fill_jacobian(jacobian, xdata, batchsize, columns,
                  lambda x, k, b: worker(prog_func, x, k, b, param, history_expectation, delta, diff_method))
    return jacobian


def _contracted_gradient(layer, g, rank_message, jacobian_field, subscripts, worker, prog_func, xdata, param,
                         columns, history_expectation, delta, diff_method, call):
    """The host upstream gradient ``g`` (at most two dimensions) contracted by ``subscripts``
    with the worker's Jacobian, which the layer (and the record of the ``call`` it serves)
    keeps under ``jacobian_field``."""
    if g.ndim > 2:
        raise ValueError(rank_message)
    jacobian = _shift_jacobian(worker, g, prog_func, xdata, param, columns, history_expectation, delta, diff_method)
    keep_jacobian(layer, jacobian_field, jacobian, call)
    return CoreTensor(np.einsum(subscripts, g, jacobian))


def _shift_rule(run, b, history_expectation, delta, diff_method):
    """The difference vector of one shifted entry, ``run(shift)`` giving the probabilities with the
    entry moved by ``shift``; None for an unknown rule, for which nothing runs."""
    if diff_method in DIFF_METHODS:
        return rule_difference(diff_method, run, history_expectation, b, delta)
    return None


def _circuit_probabilities(layer, prog_func, x, param):
    """The float64 probability list of one run of the layer's circuit function."""
    result = prog_func(x, param, layer._num_qubits, layer._rep)
    return np.array(_parse_dict_fun(result, layer._num_qubits)[0], dtype=np.float64)


def _parameter_file_path(api):
    return api._save_dir + "/" + api._start_time + "trained_qgan_param.pickle"


def _figure_path(api, ending):
    name = ("Kelto" + api._start_time + "q_" + str(api._num_qubits) + "_metric_"
            + "{:4f}".format(api._ret["metric"]) + ending)
    return os.path.join(api._save_dir, name)


def _forward_with_weights(generator, weights):
    """The generator's output at ``weights``; its own weight tensor is back afterwards,
    also when the run fails."""
    layer = generator.qgenrator
    kept = layer.m_para.data
    layer.m_para.data = weights
    try:
        return generator.forward(QTensor([[1]]))
    finally:
        layer.m_para.data = kept


def _normalised_distributions(pk, qk):
    """``pk`` and ``qk`` broadcast together, each column normalised to sum 1."""
    pk = np.asarray(pk)
    pk = 1.0 * pk / np.sum(pk, axis=0, keepdims=True)
    qk = np.asarray(qk)
    pk, qk = np.broadcast_arrays(pk, qk)
    qk = 1.0 * qk / np.sum(qk, axis=0, keepdims=True)
    return pk, qk


def _reference_histogram(samples, first, bounds):
    """Relative counts of the rounded samples within the bounds, for the integers from
    ``first`` up to the upper bound."""
    values = np.round(np.array(samples))
    upper = bounds[1]
    lower = bounds[0]
    values = values[values <= upper]
    values = values[values >= lower]
    counts = np.array([np.sum(values == i) for i in range(first, int(upper + 1))], dtype=np.float64)
    return counts / np.sum(counts)


def _draw_distribution(samples, prob, reference):
    """Bars of the generated probabilities at the sample values, with the reference drawn
    over positions 0, 1, ...; returns the flattened samples and probabilities."""
    samples = np.array(samples) if isinstance(samples, list) else _as_numpy(samples)
    samples = samples.flatten()
    prob = _as_numpy(prob).flatten()
    plt.bar(samples, prob, color="royalblue", width=0.8, label="simulation")
    plt.plot(reference, "-o", label="real distribution", color="deepskyblue", linewidth=4, markersize=12)
    plt.xticks(np.arange(min(samples), max(samples) + 1, 1.0))
    plt.grid()
    plt.xlabel("x")
    plt.ylabel("p(x)")
    plt.legend(loc="best")
    return samples, prob


def _as_numpy(value):
    return value.to_numpy() if isinstance(value, QTensor) else value


def _close_figures(figures):
    while figures:
        plt.close(figures.pop())


__test__ = {}
