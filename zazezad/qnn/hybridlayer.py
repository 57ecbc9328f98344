"""
hybridlayer
"""
import time
import warnings
from collections import OrderedDict
import numpy as np
from joblib import Parallel, delayed
import verazara.veRazara as pm
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
from zazezad._core import kelto as _kelto
from zazezad.device import DEV_CPU, DEV_GPU_0
from zazezad.nn.module import *  # noqa: F401,F403  Module, Parameter, ModuleList, tensor
from zazezad.utils.initializer import *  # noqa: F401,F403
# The initializer lists only its functions for a star import; these four come with them.
from zazezad.utils.initializer import math, np, CoreTensor, get_default_dtype  # noqa: F401,E402
from zazezad.dtype import dtype_map, get_readable_dtype_str
from zazezad.tensor import QTensor
from zazezad.utils.utils import default_noise_config
from zazezad.onnx.export import OPNodesInfo, get_onnx_convert_config
from zazezad.qnn import _hybrid_support as _support

__all__ = ["NoiseHybridLayer", "HybridLayer", "HybridLayerV2", "VQCLayer", "VQC_wrapper",
           "QuantumVariableLayer", "HybridLayerMultiProcess"]


class NoiseHybridLayer(Module):
    r"""
    A circuit layer that runs a parameterised circuit on the SDK's noisy simulator
    ``NoiseQVM`` and returns its measurement result; gradients come from re-running it.

    :param qprog_with_measure: circuit function ``(input, param, qubits, cubits, m_machine)``
        that builds the circuit on the layer's qubits, runs it on the layer's machine and
        returns the row's result (a number or a sequence of the same length for every row)
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param machine_type: "noise", the only machine this layer runs on
    :param num_of_qubits: number of qubits the layer allocates
    :param num_of_cbits: number of classical bits the layer allocates, default 1
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param noise_set_config: function ``(machine, qubits)`` that sets the machine's noise
        model; None uses bit-flip noise with p = 0.01 on the common gates
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        def circuit(input, param, qubits, cubits, machine):
            prog = QProg()
            prog << H(qubits[0]) << RY(qubits[0], input[0]) << RY(qubits[0], param[0])
            prog << measure_all(qubits, cubits)
            counts = machine.run_with_configuration(prog, cubits, 100)
            return [counts.get("1", 0) / 100]

        def noise(machine, qubits):
            for gate in ["X", "Y", "Z", "RX", "RY", "RZ", "H"]:
                machine.set_noise_model(NoiseModel.BITFLIP_KRAUS_OPERATOR, [gate], 0.01)
            machine.set_noise_model(NoiseModel.DAMPING_KRAUS_OPERATOR, ["CNOT"], 0.01,
                                    [[qubits[i], qubits[(i + 1) % len(qubits)]] for i in range(len(qubits))])
            return machine

        layer = NoiseHybridLayer(circuit, 24, "noise", 1, 1, "parameter_shift", 0.01, noise)
    """

    def __init__(self, qprog_with_measure, para_num, machine_type, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 noise_set_config=None, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        self.name = name
        self.backend = 0
        self.m_prog_func = qprog_with_measure
        if machine_type != "noise":
            raise ValueError("machine only tested on noise simulation")
        self.m_machine = pm.NoiseQVM()
        self.m_machine.init_qvm()
        self.m_qubits = self.m_machine.qAlloc_many(num_of_qubits)
        self.m_cubits = self.m_machine.cAlloc_many(num_of_cbits)
        if noise_set_config is None:
            warnings.warn("No noise config set,use default noise model,which apply BITFLIP_KRAUS_OPERATOR"
                          + " " * 29 + "on X,Y,Z,RX,RY,RZ,CNOT with p = 0.01")
            default_noise_config(self.m_machine, self.m_qubits)
        else:
            noise_set_config(self.m_machine, self.m_qubits)
        _support.set_weights(self, para_num, dtype)
        _support.set_step_state(self, diff_method, delta)

    def forward(self, x: QTensor):
        _support.check_dtype(x, self.m_para)
        _support.start_pass(self, x, " input for hybridlayer should be 2 dim [batch , input]")
        param = _validate_kelto_weights(self.m_para)
        requires_grad = x.requires_grad or self.m_para.requires_grad
        input_df, weight_df = _support.machine_closures(self, x, param)
        nodes = [_support.input_node(x, input_df)] if x.requires_grad else []
        batch_exp, _ = _support.run_rows(
            self, x, lambda row: self.m_prog_func(row, param, self.m_qubits, self.m_cubits, self.m_machine),
            guarded=False)
        requires_grad = _support.weight_node(self, x, nodes, requires_grad, weight_df)
        return QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes)

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian):
        return _support.input_gradient(self, g, xdata, lambda x_, idx, b: _fun_of_calc_x_grad(
            prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation, delta, diff_method))

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian):
        return _support.weight_gradient(self, g, xdata, param, lambda x_, idx, b: _fun_of_calc_w_grad(
            prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation, delta, diff_method))


class HybridLayer(Module):
    r"""
    A calculation module for a variational quantum layer: it simulates a parameterised
    circuit once per input row and returns the measurement result; gradients come from
    re-running it with shifted parameters or inputs.

    :param qprog_with_measure: circuit function ``(input, param, qubits, cubits, m_machine)``:
        the row and the parameters as 1-D arrays, the qubits and classical bits the layer
        allocated and its machine; it builds and runs the circuit and returns the row's
        result, a number or a sequence of the same length for every row
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param machine_type_or_cloud_token: "cpu"/"CPU" for ``CPUQVM``, "gpu"/"GPU" for
        ``GPUQVM``, anything else is an api token of the cloud machine ``Skyvell``
    :param num_of_qubits: number of qubits the layer allocates
    :param num_of_cbits: number of classical bits the layer allocates, default 1
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    The SDK's tutorials describe circuits and the cloud machine.

    Example::

        def circuit(input, param, qubits, cubits, m_machine):
            prog = QProg()
            for i in range(4):
                prog << H(qubits[i]) << RZ(qubits[i], input[i])
            for i in range(3):
                prog << CNOT(qubits[i], qubits[i + 1]) << RZ(qubits[i + 1], param[i])
                prog << CNOT(qubits[i], qubits[i + 1])
            return ProbsMeasure([0, 2], prog, m_machine, qubits)

        layer = HybridLayer(circuit, 3, "cpu", 4, 1)
        x = QTensor([[0.1, 0.2, 0.3, 0.4], [0.5, 0.6, 0.7, 0.8], [0.9, 1.0, 1.1, 1.2]],
                    requires_grad=True)
        y = layer(x)
        y.backward(tensor.ones(y.shape) * 1000)
    """

    def __init__(self, qprog_with_measure, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        _support.init_machine_layer(self, "HybridLayer", qprog_with_measure, para_num,
                                    machine_type_or_cloud_token, num_of_qubits, num_of_cbits,
                                    diff_method, delta, dtype, name)

    def forward(self, x: QTensor):
        if not self._non_param_cir:
            _support.check_dtype(x, self.m_para)
        _support.start_pass(self, x, " input for hybridlayer should be 2 dim [batch , input]")
        param = _validate_kelto_weights(self.m_para)
        requires_grad = x.requires_grad or self.m_para.requires_grad
        input_df, weight_df = _support.machine_closures(self, x, param)
        nodes = [_support.input_node(x, input_df)] if x.requires_grad else []
        batch_exp, fallback = _support.run_rows(
            self, x, lambda row: self.m_prog_func(row, param, self.m_qubits, self.m_cubits, self.m_machine),
            guarded=True)
        if fallback is not None:
            return fallback
        requires_grad = _support.weight_node(self, x, nodes, requires_grad, weight_df)
        y = QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes, device=x.device)
        self._normal_output_shape = y.shape[1]
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if _support.tracing():
                _support.attach_record(self, t, attr, y, "HybridLayer", "_qlayer", " qlayer ")

        register_oplinkinfo(x, self._attr, y)
        return y

    # The three layers that own a machine differentiate alike.
    _grad_x = NoiseHybridLayer._grad_x
    _grad = NoiseHybridLayer._grad

    def __del__(self):
        try:
            if self.m_machine is not None:
                self.m_machine.finalize()
        except BaseException:
            raise ValueError("self.m_machine can not be destroyed")


class HybridLayerWithQProg(Module):
    r"""
    A circuit layer like ``HybridLayer`` whose circuit function returns its result
    together with the SDK program it ran, so that an export carries the program.

    :param qprog_with_measure: circuit function ``(input, param, qubits, cubits, m_machine)``
        returning ``(result, program)``
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param machine_type_or_cloud_token: "cpu"/"CPU", "gpu"/"GPU" or a cloud api token
    :param num_of_qubits: number of qubits the layer allocates
    :param num_of_cbits: number of classical bits the layer allocates, default 1
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        def circuit(input, param, qubits, cubits, m_machine):
            prog = QProg()
            for i in range(4):
                prog << H(qubits[i]) << RZ(qubits[i], input[i])
            for i in range(3):
                prog << CNOT(qubits[i], qubits[i + 1]) << RZ(qubits[i + 1], param[i])
                prog << CNOT(qubits[i], qubits[i + 1])
            return ProbsMeasure([0, 2], prog, m_machine, qubits), prog

        layer = HybridLayerWithQProg(circuit, 3, "cpu", 4, 1)
        x = QTensor([[0.1, 0.2, 0.3, 0.4]], requires_grad=True)
        y = layer(x)
        y.backward(tensor.ones(y.shape) * 1000)
    """

    def __init__(self, qprog_with_measure, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        _support.init_machine_layer(self, "HybridLayerWithQProg", qprog_with_measure, para_num,
                                    machine_type_or_cloud_token, num_of_qubits, num_of_cbits,
                                    diff_method, delta, dtype, name)

    def forward_dummpy(self, x):
        _support.start_pass(self, x, " input for HybridLayerWithQProg should be 2 dim [batch , input]")
        param = _validate_kelto_weights(self.m_para)
        requires_grad = x.requires_grad or self.m_para.requires_grad
        input_df, weight_df = _support.machine_closures(self, x, param)
        nodes = [_support.input_node(x, input_df)] if x.requires_grad else []

        def run_row(row):
            result, program = self.m_prog_func(row, param, self.m_qubits, self.m_cubits, self.m_machine)
            self._attr["Qprog"] = program
            return result

        batch_exp, fallback = _support.run_rows(self, x, run_row, guarded=True)
        if fallback is not None:
            return fallback
        requires_grad = _support.weight_node(self, x, nodes, requires_grad, weight_df)
        return QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes, device=x.device)

    def forward(self, x: QTensor):
        _support.check_dtype(x, self.m_para)
        y = self.forward_dummpy(x)
        self._normal_output_shape = y.shape[1]
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if not _support.tracing():
                return
            layer_attr = self._attr
            layer_attr["Qprog_corvalir"] = pm.convert_qprog_to_corvalir(layer_attr["Qprog"], self.m_machine)
            # The dummy runs replace the weights, the history and the program; a failing
            # run must not leave them in a trained model.
            kept_weights = self.m_para.copy()
            kept_history, kept_program = self.history_expectation, layer_attr["Qprog"]
            try:
                dummy = tensor.arange(100, x.shape[1] + 100)
                dummy.reshape_([1, dummy.size])
                self.forward_dummpy(dummy)
                layer_attr["Qprog_dummpy_input"] = pm.convert_qprog_to_corvalir(layer_attr["Qprog"],
                                                                                self.m_machine)
                dummy_weights = tensor.arange(100, self.m_para.size + 100)
                dummy_weights.reshape_(self.m_para.shape)
                dummy = dummy / 10000
                self.m_para._copy_c_data_from(dummy_weights)
                self.forward_dummpy(dummy)
                layer_attr["Qprog_dummpy_param"] = pm.convert_qprog_to_corvalir(layer_attr["Qprog"],
                                                                                self.m_machine)
            finally:
                self.m_para._copy_c_data_from(kept_weights)
                self.history_expectation = kept_history
                layer_attr["Qprog"] = kept_program
            _support.attach_record(self, t, attr, y, "HybridLayerWithQProg", "_qlayer", " qlayer ")

        register_oplinkinfo(x, self._attr, y)
        return y

    # The three layers that own a machine differentiate alike.
    _grad_x = NoiseHybridLayer._grad_x
    _grad = NoiseHybridLayer._grad

    __del__ = HybridLayer.__del__


class HybridLayerV2(Module):
    r"""
    A module that simulates a parameterised circuit per input row and returns its
    measurement result. The circuit function allocates its own machine and qubits.

    :param qprog_with_measure: circuit function ``(input, param)``, both 1-D array-likes,
        that allocates a machine and qubits, runs the circuit and returns the row's result
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        def circuit(input, param):
            machine = CPUQVM()
            machine.init_qvm()
            qubits = machine.qAlloc_many(2)
            prog = QProg()
            prog << RY(qubits[0], input[0]) << RY(qubits[1], input[1])
            prog << CNOT(qubits[0], qubits[1]) << RY(qubits[1], param[0])
            return ProbsMeasure([1], prog, machine, qubits)

        layer = HybridLayerV2(circuit, 1)
        y = layer(QTensor([[0.3, 0.4]], requires_grad=True))
        y.backward()
    """

    def __init__(self, qprog_with_measure, para_num, diff_method: str = "parameter_shift",
                 delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        self.name = name
        self.backend = 0
        self.m_prog_func = qprog_with_measure
        _support.set_weights(self, para_num, dtype)
        _support.set_step_state(self, diff_method, delta)
        self._attr = {"machine_type": "Defined by user's VQC", "qubits_num": "Defined by user's VQC"}

    def forward(self, x: QTensor):
        if self._non_param_cir is not True:
            _support.check_dtype(x, self.m_para)
        if self.backend != x.device:
            raise RuntimeError("HybridLayer and input should be in same device. Use toGPU()")
        _support.start_pass(self, x, " input for hybridlayer should be 2 dim [batch , input]")
        param = _validate_kelto_weights(self.m_para)
        requires_grad = x.requires_grad or self.m_para.requires_grad
        input_df, weight_df = _support.own_machine_closures(self, x, param)
        nodes = [_support.input_node(x, input_df)] if x.requires_grad else []
        batch_exp, _ = _support.run_rows(self, x, lambda row: self.m_prog_func(row, param), guarded=False)
        requires_grad = _support.weight_node(self, x, nodes, requires_grad, weight_df)
        y = QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes, device=x.device)
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if _support.tracing():
                _support.attach_record(self, t, attr, y, "HybridLayerV2", "_qlayerV2", " qlayerV2 ")

        register_oplinkinfo(x, self._attr, y)
        return y

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _x_jacobian):
        return _support.input_gradient(self, g, xdata, lambda x_, idx, b: _fun_of_calc_x_grad_v2(
            prog_func, x_, idx, b, param, history_expectation, delta, diff_method))

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _jacobian):
        return _support.weight_gradient(self, g, xdata, param, lambda x_, idx, b: _fun_of_calc_w_grad_v2(
            prog_func, x_, idx, b, param, history_expectation, delta, diff_method))


class VQCLayer(Module):
    """A layer over the SDK's variational circuits, built by a ``VQC_wrapper`` subclass."""

    def __init__(self, vqc_wrapper, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def _updatevar(self, param):
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _fun_of_calc_x_grad(self, vqc_wrapper, qubits, cubits, machine, x_, idx, b, param,
                            history_expectation, delta, diff_method):
        raise NotImplementedError

    def _grad_x(self, g, vqc_wrapper, xdata, var_param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian):
        raise NotImplementedError

    def _fun_of_w_grad(self, vqc_wrapper, qubits, cubits, machine, x_, idx, b, param,
                       history_expectation, delta, diff_method):
        raise NotImplementedError

    def _grad(self, g, vqc_wrapper, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian):
        raise NotImplementedError


class VQC_wrapper:
    """The base class a user subclasses to describe a variational circuit for ``VQCLayer``."""

    def __init__(self):
        raise NotImplementedError

    def build_common_circuits(self, input, qlists):
        raise NotImplementedError

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        raise NotImplementedError

    def run(self, vqc, input, machine, qlists, clists):
        raise NotImplementedError

    def forward(self, input, weights, machine, qlists, clists):
        raise NotImplementedError


class QuantumVariableLayer(Module):
    """A layer over an ordered dictionary of selectable circuit parameters."""

    def __init__(self, para, n_single_qubit_params):
        raise NotImplementedError

    def _set_select_para_dict(self, select_para_keys):
        raise NotImplementedError

    def forward(self, x: QTensor, select_para_keys: dict, circuits, func):
        _support.check_exact_type(select_para_keys, "select_para_keys", dict)
        raise NotImplementedError

    def _fun_of_update_jacobian(self, xdata, _jacobian, prog_func, circuits, select_para_keys,
                                num_para, batchsize, param, k):
        raise NotImplementedError

    def _grad(self, g, prog_func, circuits, select_para_keys, xdata, k, param, diff_method, delta,
              history_expectation, _jacobian, index):
        raise NotImplementedError


class HybridLayerMultiProcess(Module):
    """A circuit layer that runs its rows and gradient tasks in worker processes."""

    def __init__(self, qprog_with_measure, para_num, num_of_qubits: int, num_of_cbits: int = 1,
                 diff_method: str = "parameter_shift", delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits,
                history_expectation, _x_jacobian):
        raise NotImplementedError

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits,
              history_expectation, _jacobian):
        raise NotImplementedError


def _fun_of_mp_forward_circuit(input_paralled, idx, f, m_qubits, m_cubits, param):
    raise NotImplementedError


def _fun_of_mp_x_grad_ps(x_data_input, ab, f, m_qubits, m_cubits, num_x, param, _x_jacobian_paralled_temp):
    raise NotImplementedError


def _fun_of_mp_x_grad_fd(x_data_input, ab, f, m_qubits, m_cubits, num_x, delta_data, param,
                         history_expectation, _x_jacobian_paralled_temp):
    raise NotImplementedError


def _fun_of_mp_w_grad_ps(x_data_input, ab, f, m_qubits, m_cubits, num_para, param, _jacobian_paralled_temp):
    raise NotImplementedError


def _fun_of_mp_w_grad_fd(x_data_input, ab, f, m_qubits, m_cubits, num_para, param, delta_data,
                         history_expectation, _jacobian_paralled_temp):
    raise NotImplementedError


def _fun_of_mp_forward(prog_func, qubits, cubits, batchsize, xdata, param):
    raise NotImplementedError


def _fun_of_calc_x_grad(prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                        delta, diff_method):
    """d outputs / d feature ``idx`` of row ``x_`` (row ``b`` of the batch) for a circuit
    function that takes the layer's qubits, classical bits and machine."""
    return _support.shift_rule(diff_method, lambda: np.array(x_), idx,
                               lambda row: _support.first_of_pair(prog_func(row, param, qubits, cubits, machine)),
                               history_expectation, b, delta)


def _fun_of_calc_w_grad(prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                        delta, diff_method):
    """d outputs / d weight ``idx`` for row ``x_`` (row ``b`` of the batch) for a circuit
    function that takes the layer's qubits, classical bits and machine."""
    return _support.shift_rule(diff_method, lambda: _validate_kelto_weights(param), idx,
                               lambda w: _support.first_of_pair(prog_func(x_, w, qubits, cubits, machine)),
                               history_expectation, b, delta)


def _fun_of_calc_x_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param, history_expectation,
                                 delta, diff_method):
    raise NotImplementedError


def _fun_of_calc_w_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param, history_expectation,
                                 delta, diff_method):
    raise NotImplementedError


def _fun_of_calc_x_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, num_x,
                                     _x_jacobian_paralled_temp, _x_jacobian_paralled, param,
                                     history_expectation, delta, diff_method):
    raise NotImplementedError


def _fun_of_calc_w_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, num_para,
                                     _jacobian_paralled_temp, _jacobian_paralled, param,
                                     history_expectation, delta, diff_method):
    raise NotImplementedError


def _fun_of_calc_x_grad_v2(prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
    """d outputs / d feature ``idx`` of row ``x_`` for a circuit function of (row, weights)."""
    return _support.shift_rule(diff_method, lambda: np.array(x_), idx,
                               lambda row: np.array(prog_func(row, param)), history_expectation, b, delta)


def _fun_of_calc_w_grad_v2(prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
    """d outputs / d weight ``idx`` for row ``x_`` for a circuit function of (row, weights)."""
    return _support.shift_rule(diff_method, lambda: _validate_kelto_weights(param), idx,
                               lambda w: np.array(prog_func(x_, w)), history_expectation, b, delta)


def _validate_kelto_grad(g):
    """The upstream gradient as a fresh host array of its own shape."""
    return _support.host_array(g)


def _validate_kelto_weights(weights):
    """The weights as a fresh one-dimensional host array (an ordered dictionary: a new one
    of converted values)."""
    return _support.validated_weights(weights)


def _validate_kelto_output(output_data, dtype, batch_or_not):
    """Circuit results as a fresh host array of at least two dimensions."""
    return _support.validated_output(output_data, dtype, batch_or_not)


def _validate_kelto_input(input_data):
    """A layer input as a fresh host array of at most two dimensions; one row comes flat."""
    return _support.validated_input(input_data)


def _validate_kelto_batchsize(x):
    raise NotImplementedError


def _array2var(w):
    raise NotImplementedError


def _var2array(var):
    raise NotImplementedError


def updatevar(w, param):
    raise NotImplementedError


def grad(quantum_prog_func, input_params, *args):
    """
    The gradient of a callable with respect to its input parameters by the parameter-shift
    rule, of shape [number of parameters, number of outputs].

    :param quantum_prog_func: function ``(params, *args)`` returning the circuit's outputs
    :param input_params: the parameters: a list, a numpy array or a QTensor
    :param args: further arguments for ``quantum_prog_func``
    :return: a numpy array for a numpy array, else a QTensor

    Example::

        def circuit(params):
            machine = CPUQVM()
            machine.init_qvm()
            qubits = machine.qAlloc_many(2)
            prog = QProg()
            prog << RX(qubits[0], params[0]) << RY(qubits[1], params[1])
            prog << CNOT(qubits[0], qubits[1]) << RX(qubits[1], params[2])
            return machine.prob_run_list(prog, [qubits[1]])

        gradient = grad(circuit, QTensor([0.1, 0.2, 0.3]))   # 3 x 2, rows of opposite values
    """
    params = np.array(input_params) if isinstance(input_params, list) else input_params
    params_shape = params.shape
    params_flat = params.flatten()
    grad_list = []
    for idx in range(params.size):
        weights_plus = _validate_kelto_weights(params_flat)
        if weights_plus.dtype not in (np.float32, np.float64):
            raise ValueError("Only supports float32 or float64.")
        weights_plus[idx] = weights_plus[idx] + np.pi / 2
        output_plus = np.array(quantum_prog_func(weights_plus.reshape(params_shape), *args))
        weights_sub = _validate_kelto_weights(params_flat)
        weights_sub[idx] = weights_sub[idx] - np.pi / 2
        output_sub = np.array(quantum_prog_func(weights_sub.reshape(params_shape), *args))
        grad_list.append((output_plus - output_sub) / 2)
    rows = np.array(grad_list)
    if isinstance(input_params, np.ndarray):
        return rows.astype(input_params.dtype)
    if isinstance(input_params, QTensor):
        return QTensor(rows, device=input_params.device, dtype=input_params.dtype)
    return QTensor(rows, device=_kelto.DEV_CPU)


class HybridLayer_WITH_GRAD_DATA_PARALLED(Module):
    """A circuit layer whose gradient runs every shifted input and weight of a batch through
    one call of a user ``vornak_function``."""

    def __init__(self, qprog_with_measure, vornak_function, para_num, diff_method: str = "parameter_shift",
                 delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _all_grad(self, g, prog_func, vornak_function, xdata, param, diff_method, delta,
                  history_expectation, _x_jacobian, w_jacobian, weight_or_x):
        raise NotImplementedError
