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
from zazezad.tensor import _graph
from zazezad.tensor._record import recording
from zazezad.utils.utils import default_noise_config
from zazezad.onnx.export import OPNodesInfo, get_onnx_convert_config
from zazezad.qnn import _hybrid_support as _support
from zazezad.qnn import _circuit_call as _calls
from zazezad.qnn import _shift

__all__ = ["NoiseHybridLayer", "HybridLayer", "HybridLayerV2", "VQCLayer", "VQC_wrapper",
           "QuantumVariableLayer", "HybridLayerMultiProcess"]


class NoiseHybridLayer(Module):
    r"""
    A circuit layer that runs a parameterised circuit on the SDK's noisy simulator
    ``NoiseQVM`` and returns its measurement result; gradients come from re-running it.

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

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

        from verazara import H, NoiseModel, QProg, RY, measure_all
        from zazezad.qnn.hybridlayer import NoiseHybridLayer
        from zazezad.tensor import QTensor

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
        y = layer(QTensor([[0.3]]))   # [1, 1]: the share of shots that read 1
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
        y, _ = _support.run_call(self, x, _support.on_machine(self), _calls.ON_MACHINE)
        return y

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian=None, *, call=None):
        return _shift.input_gradient(self, g, xdata, lambda x_, idx, b: _fun_of_calc_x_grad(
            prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation, delta, diff_method),
            call=call)

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian=None, *, call=None):
        return _shift.weight_gradient(self, g, xdata, param, lambda x_, idx, b: _fun_of_calc_w_grad(
            prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation, delta, diff_method),
            call=call)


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

    Input: a tensor of shape [batch, features] in the parameters' dtype, on the layer's
    device; each row reaches the circuit function as a 1-D array. Another rank raises a
    ValueError naming [batch , input].

    Output: a tensor of shape [batch, k] in the input's dtype, on the input's device,
    where k is the length of the circuit function's result (1 for a number).

    The SDK's tutorials describe circuits and the cloud machine.

    Example::

        from verazara import CNOT, H, QProg, RZ
        from zazezad.qnn.hybridlayer import HybridLayer
        from zazezad.qnn.measure import ProbsMeasure
        from zazezad.tensor import QTensor, tensor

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
        y, call = _support.run_call(self, x, _support.on_machine(self), _calls.ON_MACHINE,
                                    same_dtype=not self._non_param_cir, guarded=True)
        if call is None:
            return y
        self._normal_output_shape = y.shape[1]
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if recording():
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

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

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

        from verazara import CNOT, H, QProg, RZ
        from zazezad.qnn.hybridlayer import HybridLayerWithQProg
        from zazezad.qnn.measure import ProbsMeasure
        from zazezad.tensor import QTensor, tensor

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
        def run_row(row, param):
            result, program = self.m_prog_func(row, param, self.m_qubits, self.m_cubits, self.m_machine)
            self._attr["Qprog"] = program
            return result

        y, _ = _support.run_call(self, x, run_row, _calls.ON_MACHINE, same_dtype=False, guarded=True,
                                 rank_message=" input for HybridLayerWithQProg should be 2 dim [batch , input]")
        return y

    def forward(self, x: QTensor):
        _support.check_dtype(x, self.m_para, type(self).__name__)
        y = self.forward_dummpy(x)
        self._normal_output_shape = y.shape[1]
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if not recording():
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

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

    :param qprog_with_measure: circuit function ``(input, param)``, both 1-D array-likes,
        that allocates a machine and qubits, runs the circuit and returns the row's result
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        from verazara import CNOT, CPUQVM, QProg, RY
        from zazezad.qnn.hybridlayer import HybridLayerV2
        from zazezad.qnn.measure import ProbsMeasure
        from zazezad.tensor import QTensor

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
        y, _ = _support.run_call(self, x, lambda row, param: self.m_prog_func(row, param), _calls.OWN_MACHINE,
                                 same_dtype=self._non_param_cir is not True, same_device=True)
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape

        def register_oplinkinfo(t, attr, y):
            if recording():
                _support.attach_record(self, t, attr, y, "HybridLayerV2", "_qlayerV2", " qlayerV2 ")

        register_oplinkinfo(x, self._attr, y)
        return y

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _x_jacobian=None, *,
                call=None):
        return _shift.input_gradient(self, g, xdata, lambda x_, idx, b: _fun_of_calc_x_grad_v2(
            prog_func, x_, idx, b, param, history_expectation, delta, diff_method), call=call)

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _jacobian=None, *,
              call=None):
        return _shift.weight_gradient(self, g, xdata, param, lambda x_, idx, b: _fun_of_calc_w_grad_v2(
            prog_func, x_, idx, b, param, history_expectation, delta, diff_method), call=call)


class VQCLayer(Module):
    r"""
    A calculation module for the SDK's variational quantum circuits (see the SDK's
    tutorial on variational circuits). A ``VQC_wrapper`` subclass builds the circuit over
    SDK variables ``var`` and runs it; the layer keeps the trainable weights ``m_para``,
    a CPU simulator with its qubits and classical bits, and ``var_param``, one SDK
    variable per weight, written from ``m_para`` before every forward pass. Gradients
    come from re-running the wrapper with one input feature or one variable shifted.

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

    :param vqc_wrapper: instance of a ``VQC_wrapper`` subclass; its ``forward`` is called
        with (input row, ``var_param``, machine, qubits, classical bits) and returns the
        row's result
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param machine_type_or_cloud_token: only support cpu or CPU
    :param num_of_qubits: number of qubits the layer allocates
    :param num_of_cbits: number of classical bits the layer allocates, default 1
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        from verazara import GateCircuit, QProg, VariationalQuantumCircuit, RY, RZ, CNOT
        from zazezad.qnn.hybridlayer import VQCLayer, VQC_wrapper
        from zazezad.tensor import QTensor

        class QVC_demo(VQC_wrapper):

            def __init__(self):
                super().__init__()

            def build_common_circuits(self, input, qlists):
                qc = GateCircuit()
                for i in range(len(qlists)):
                    qc << RY(qlists[i], input[i])
                return qc

            def build_vqc_circuits(self, input, weights, machine, qlists, clists):
                w = weights.reshape([2, 4, 3])
                vqc = VariationalQuantumCircuit()
                for layer in range(2):
                    for j in range(4):
                        vqc << RZ(qlists[j], w[layer, j, 0]) << RY(qlists[j], w[layer, j, 1])
                        vqc << RZ(qlists[j], w[layer, j, 2])
                    for j in range(4):
                        vqc << CNOT(qlists[j], qlists[(j + 1) % 4])
                return vqc

            def run(self, vqc, input, machine, qlists, clists):
                prog = QProg()
                prog << self.build_common_circuits(input, qlists) << vqc
                return machine.prob_run_list(prog, [qlists[0], qlists[1]])

        layer = VQCLayer(QVC_demo(), 24, "cpu", 4)
        x = QTensor([[0.1, 0.2, 0.3, 0.4], [0.5, 0.6, 0.7, 0.8]], requires_grad=True)
        y = layer(x)
        y.backward()
    """

    def __init__(self, vqc_wrapper, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        self.name = name
        factory_kwargs = {"device": 0, "dtype": dtype}
        self.backend = 0
        self.vqc_wrapper = vqc_wrapper
        # Anything but the CPU names (a cloud token too) is refused unseen and unkept.
        if machine_type_or_cloud_token != "cpu" and machine_type_or_cloud_token != "CPU":
            raise ValueError("Only support CPU QVM")
        self.m_machine = pm.CPUQVM()
        self.m_machine.init_qvm()
        self.m_qubits = self.m_machine.qAlloc_many(num_of_qubits)
        self.m_cubits = self.m_machine.cAlloc_many(num_of_cbits)
        if para_num == 0:
            self._non_param_cir = True
        else:
            self._non_param_cir = False
            self.m_para = Parameter((para_num,), initializer=quantum_uniform, **factory_kwargs)
        _support.set_step_state(self, diff_method, delta)
        self.var_param = None
        self.para_num = para_num

    def _updatevar(self, param):
        if self.var_param is not None:
            updatevar(self.var_param, param)
        else:
            self.var_param = _array2var(param)

    def forward(self, x: QTensor):
        def variables():
            # A circuit without parameters gets an empty variable array.
            self._updatevar(np.zeros([0]) if self._non_param_cir else _validate_kelto_weights(self.m_para))
            return self.var_param

        y, _ = _support.run_call(
            self, x, lambda row, var_param: self.vqc_wrapper.forward(row, var_param, self.m_machine, self.m_qubits,
                                                                     self.m_cubits),
            _calls.VARIATIONAL, same_dtype=not self._non_param_cir, weights=variables, on_input_device=False)
        return y

    def _fun_of_calc_x_grad(self, vqc_wrapper, qubits, cubits, machine, x_, idx, b, param,
                            history_expectation, delta, diff_method):
        return _shift.shift_rule(diff_method, lambda: np.array(x_), idx,
                                 lambda row: np.array(vqc_wrapper.forward(row, param, machine, qubits, cubits)),
                                 history_expectation, b, delta)

    def _grad_x(self, g, vqc_wrapper, xdata, var_param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian=None, *, call=None):
        return _shift.input_gradient(self, g, xdata, lambda x_, idx, b: self._fun_of_calc_x_grad(
            vqc_wrapper, qubits, cubits, machine, x_, idx, b, var_param, history_expectation, delta,
            diff_method), on_host=True, call=call)

    def _fun_of_w_grad(self, vqc_wrapper, qubits, cubits, machine, x_, idx, b, param,
                       history_expectation, delta, diff_method):
        _shift.check_diff_method(diff_method)
        variable = param[idx]
        value = variable.get_value().item()

        def run(shifted):
            variable.set_value(shifted)
            return np.array(vqc_wrapper.forward(x_, param, machine, qubits, cubits))

        def run_from_entry(shift):
            return run(value + shift)

        # Every shift starts from the entry value, which is written back however the runs end.
        try:
            return _shift.rule_difference(diff_method, run_from_entry, history_expectation, b, delta)
        finally:
            variable.set_value(value)

    def _grad(self, g, vqc_wrapper, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian=None, *, call=None):
        return _shift.weight_gradient(self, g, xdata, param, lambda x_, idx, b: self._fun_of_w_grad(
            vqc_wrapper, qubits, cubits, machine, x_, idx, b, param, history_expectation, delta, diff_method),
            on_host=True, call=call)


class VQC_wrapper:
    """
    VQC_wrapper is a abstract class help to run VariationalQuantumCircuit on Kelto.
    build_common_circuits function contains circuits may be varaible according to the input.
    build_vqc_circuits function contains VQC circuits with trainable weights.
    run function contains run function for VQC.

    ``forward`` builds the variational circuit once, on its first call, over the SDK
    variables that call receives, keeps it in ``vqc_circuit`` and from then on only runs
    it; new weights reach it through those variables. A wrapper object handed to a
    second layer therefore keeps running the circuit built over the first layer's
    variables: give each layer a wrapper of its own (or set ``vqc_circuit`` back to None).

    Example::

        import verazara.veRazara as pm
        from verazara import VariationalQuantumCircuit, RY, RZ, CNOT, Z
        from zazezad.qnn.hybridlayer import VQC_wrapper

        class QVC_demo(VQC_wrapper):

            def __init__(self):
                super(QVC_demo, self).__init__()

            def build_common_circuits(self, input, qlists):
                qc = pm.GateCircuit()
                for i in range(len(qlists)):
                    if input[i] == 1:
                        qc.insert(pm.X(qlists[i]))
                return qc

            def build_vqc_circuits(self, input, weights, machine, qlists, clists):
                weights = weights.reshape([2, 4, 3])
                vqc = VariationalQuantumCircuit()
                for layer in range(2):
                    for j in range(len(qlists)):
                        vqc.insert(RZ(qlists[j], weights[layer, j, 0]))
                        vqc.insert(RY(qlists[j], weights[layer, j, 1]))
                        vqc.insert(RZ(qlists[j], weights[layer, j, 2]))
                    for k in range(len(qlists) - 1):
                        vqc.insert(CNOT(qlists[k], qlists[k + 1]))
                    vqc.insert(CNOT(qlists[len(qlists) - 1], qlists[0]))
                vqc.insert(Z(qlists[0]))  # pauli z(0)
                return vqc

            def run(self, vqc, input, machine, qlists, clists):
                prog = pm.QProg()
                prog << self.build_common_circuits(input, qlists) << vqc
                return machine.prob_run_list(prog, [qlists[0]])
    """

    def __init__(self):
        self.vqc_circuit = None
        self.var = None

    def build_common_circuits(self, input, qlists):
        """
        for input from classic data,you need to encode into quantum state.

        :param input: input for circuits
        :param qlists: qubits
        """
        return None

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        """
        abstract function to build a vqc circuits

        :param input: input for circuits
        :param weight: strainable parameter
        :param machine: verazara simulator
        :param qlists: qubits
        :param clists: classic cubits if need
        """
        return self.vqc_circuit

    def run(self, vqc, input, machine, qlists, clists):
        """
        abstract function to run the quantum circuits

        :param input: input for circuits
        :param vqc: strainable parameter
        :param machine: verazara simulator
        :param qlists: qubits
        :param clists: classic cubits if need
        """
        return None

    def forward(self, input, weights, machine, qlists, clists):
        """Build the circuit on the first call, then run it for ``input``."""
        if self.vqc_circuit is None:
            self.vqc_circuit = self.build_vqc_circuits(input, weights, machine, qlists, clists)
        return self.run(self.vqc_circuit, input, machine, qlists, clists)


class QuantumVariableLayer(Module):
    r"""
    A circuit layer over an ordered dictionary of candidate parameter groups, of which
    every forward call chooses the ones that take part and receive gradients. The layer
    runs the caller's circuit function on its own CPU simulator with 10 qubits and 10
    classical bits; the input's values never reach the circuit, and the input gets no
    gradient. Each chosen candidate's gradient comes from shifting its entries, one at a
    time, by plus and minus ``delta`` (pi/2).

    :param para: ``OrderedDict`` of all candidate parameters, name to tensor of
        ``n_single_qubit_params`` values
    :param n_single_qubit_params: number of values in one candidate

    ``forward(x, select_para_keys, circuits, func)``: ``x`` is a [batch, features] tensor;
    ``select_para_keys`` a ``dict`` whose keys name the chosen candidates; ``func`` is
    called as ``func(circuits, select_para_keys, params, machine, qubits, cubits)`` once
    per row, ``params`` an ``OrderedDict`` of host arrays of every candidate, and returns
    ``(outputs, num_qubits)``.

    Example::

        from collections import OrderedDict
        from verazara import QProg, RY
        from zazezad.nn import Parameter
        from zazezad.qnn.hybridlayer import QuantumVariableLayer
        from zazezad.tensor import QTensor

        def circuit(circuits, select_para_keys, params, machine, qubits, cubits):
            prog = QProg()
            for key in circuits:
                if key in select_para_keys:
                    prog << RY(qubits[0], params[key][0])
            return machine.prob_run_list(prog, [qubits[0]]), 1

        para = OrderedDict(a=Parameter((1,)), b=Parameter((1,)))
        layer = QuantumVariableLayer(para, 1)
        y = layer(QTensor([[0.0], [1.0]]), {"a": 1}, ["a", "b"], circuit)
        y.backward()
    """

    def __init__(self, para, n_single_qubit_params):
        super().__init__()
        self.m_prog_func = None
        self.m_para = para
        self.m_machine = pm.CPUQVM()
        self.m_machine.init_qvm()
        self._non_param_cir = False
        self._diff_method = "parameter_shift"
        self.history_expectation = []
        self._jacobian = None
        self._x_jacobian = None
        self.delta = np.pi / 2
        self.n_single_qubit_params = n_single_qubit_params
        self.m_qubits = self.m_machine.qAlloc_many(10)
        self.m_cubits = self.m_machine.cAlloc_many(10)

    def _set_select_para_dict(self, select_para_keys):
        selection = OrderedDict()
        for key in self.m_para.keys():
            if key in select_para_keys:
                selection[key] = self.m_para[key]
        return selection

    def forward(self, x: QTensor, select_para_keys: dict, circuits, func):
        _support.check_exact_type(select_para_keys, "select_para_keys", dict)
        select_para_dict = self._set_select_para_dict(select_para_keys)
        self.m_prog_func = func
        call = _support.start_call(self, x, _support.RANK_MESSAGE, rows_required=False)
        batchsize = _validate_kelto_batchsize(x)
        param = _validate_kelto_weights(self.m_para)
        results = []
        for _ in range(batchsize):
            output, _num_qubits = self.m_prog_func(circuits, select_para_keys, param, self.m_machine,
                                                   self.m_qubits, self.m_cubits)
            self.history_expectation.append(output)
            results.append(output)
        results = _validate_kelto_output(results, dtype=dtype_map[str(x.dtype)], batch_or_not=batchsize != 1)
        call.finish(self, param, results)
        nodes = []
        if self._non_param_cir:
            warnings.warn(_support.NO_AUTOGRAD_MESSAGE)
            requires_grad = x.requires_grad
        else:
            requires_grad = True
            nodes = _graph.graph_nodes(_calls.candidate_closures(self, call, func, circuits, select_para_keys,
                                                                 select_para_dict.items()))
        # The closures read the input's row count alone; the weights are the call's copies.
        return _graph.reads_only(QTensor(data=results, requires_grad=requires_grad, nodes=nodes), ())

    def _fun_of_update_jacobian(self, xdata, _jacobian, prog_func, circuits, select_para_keys,
                                num_para, batchsize, param, k):
        # Shifts of +-delta over 2 sin(delta): the exact derivative of a rotation angle for
        # any shift, the plain parameter shift at pi/2.
        divisor = 2 * np.sin(self.delta)
        for b in range(1 if batchsize == 1 else batchsize):
            for i in range(num_para):
                weights_plus = _validate_kelto_weights(param)
                weights_plus[k][i] = weights_plus[k][i] + self.delta
                output_plus = np.array(prog_func(circuits, select_para_keys, weights_plus, self.m_machine,
                                                 self.m_qubits, self.m_cubits)[0])
                weights_sub = _validate_kelto_weights(param)
                weights_sub[k][i] = weights_sub[k][i] - self.delta
                output_sub = np.array(prog_func(circuits, select_para_keys, weights_sub, self.m_machine,
                                                self.m_qubits, self.m_cubits)[0])
                _jacobian[b, :, i] = ((output_plus - output_sub) / divisor).T

    def _grad(self, g, prog_func, circuits, select_para_keys, xdata, k, param, diff_method, delta,
              history_expectation, _jacobian, index, *, call=None):
        g = _validate_kelto_grad(g)
        batchsize = _validate_kelto_batchsize(xdata)
        num_para = self.n_single_qubit_params
        if g.ndim > 2:
            raise ValueError("grad for quantum circuits should not more than two dim")
        num_grad = 1
        for extent in g.shape[1:]:
            num_grad *= extent
        jacobian = np.zeros([batchsize, num_grad, num_para])
        self._fun_of_update_jacobian(xdata, jacobian, prog_func, circuits, select_para_keys, num_para,
                                     batchsize, param, k)
        _calls.keep_jacobian(self, "_jacobian", jacobian, call)
        return CoreTensor(np.einsum("ij,ijk->k", g, jacobian))


class HybridLayerMultiProcess(Module):
    r"""
    A circuit layer that runs a parameterised circuit once per input row in worker
    processes (six joblib workers, one task per row) and trains its parameters by the
    parameter shift or finite differences, whose shifted runs go to the workers too. A
    batch of one row runs in the calling process.

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

    :param qprog_with_measure: circuit function ``(input, param, nqubits, ncubits)``: the
        row and the parameters as 1-D arrays and the qubit and classical-bit counts; it
        creates its own machine, allocates the qubits, runs the circuit and returns the
        row's result. It must be importable by name in a fresh process (a module-level
        function of an importable module)
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param num_of_qubits: number of qubits handed to the circuit function
    :param num_of_cbits: number of classical bits handed to the circuit function, default 1
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    Example::

        # circuits.py, importable by the worker processes
        from verazara import CPUQVM, QProg, H, RY, CNOT

        def circuit(input, param, nqubits, ncubits):
            machine = CPUQVM()
            machine.init_qvm()
            qubits = machine.qAlloc_many(nqubits)
            prog = QProg()
            prog << H(qubits[0]) << RY(qubits[0], input[0]) << RY(qubits[1], input[1])
            prog << CNOT(qubits[0], qubits[1]) << RY(qubits[1], param[0])
            return machine.prob_run_list(prog, [qubits[1]])

        # the training script
        from circuits import circuit
        from zazezad.qnn.hybridlayer import HybridLayerMultiProcess
        from zazezad.tensor import QTensor, tensor
        layer = HybridLayerMultiProcess(circuit, 1, 2)
        x = QTensor([[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]], requires_grad=True)
        y = layer(x)
        y.backward(tensor.ones(y.shape))
    """

    def __init__(self, qprog_with_measure, para_num, num_of_qubits: int, num_of_cbits: int = 1,
                 diff_method: str = "parameter_shift", delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        self.name = name
        self.backend = 0
        self.m_prog_func = qprog_with_measure
        self.m_qubits = num_of_qubits
        self.m_cubits = num_of_cbits
        _support.set_weights(self, para_num, dtype)
        _support.set_step_state(self, diff_method, delta)

    def forward(self, x: QTensor):
        # One row runs here, a batch of several in the workers.
        y, _ = _support.run_call(
            self, x, lambda row, param: self.m_prog_func(row, param, self.m_qubits, self.m_cubits), _calls.COUNTED,
            rows_required=False, on_input_device=False,
            run_batch=lambda rows, param: _fun_of_mp_forward(self.m_prog_func, self.m_qubits, self.m_cubits,
                                                             rows.shape[0], rows, param))
        return y

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits,
                history_expectation, _x_jacobian=None, *, call=None):
        def column(x_, idx, b):
            return _fun_of_calc_x_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param,
                                                history_expectation, delta, diff_method)

        def rows_in_workers(jacobian, batchsize):
            return _fun_of_calc_x_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, jacobian.shape[2],
                                                    np.zeros(jacobian.shape[1:]), jacobian, param,
                                                    history_expectation, delta, diff_method)
        return _shift.input_gradient(self, g, xdata, column, batch_fill=rows_in_workers, on_host=True, call=call)

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits,
              history_expectation, _jacobian=None, *, call=None):
        def column(x_, idx, b):
            return _fun_of_calc_w_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param,
                                                history_expectation, delta, diff_method)

        def rows_in_workers(jacobian, batchsize):
            return _fun_of_calc_w_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, jacobian.shape[2],
                                                    np.zeros(jacobian.shape[1:]), jacobian, param,
                                                    history_expectation, delta, diff_method)
        return _shift.weight_gradient(self, g, xdata, param, column, batch_fill=rows_in_workers,
                                      on_host=True, call=call)


def _fun_of_mp_forward_circuit(input_paralled, idx, f, m_qubits, m_cubits, param):
    """One worker task: the circuit function's result for row ``idx`` of the batch."""
    return f(input_paralled[idx, :], param, m_qubits, m_cubits)


def _fun_of_mp_x_grad_ps(x_data_input, ab, f, m_qubits, m_cubits, num_x, param, _x_jacobian_paralled_temp):
    """One worker task: row ``ab``'s input Jacobian block [outputs, features] by the parameter shift."""
    x_ = x_data_input[ab, :]
    return _support.fill_block(_x_jacobian_paralled_temp, num_x, lambda k: _fun_of_calc_x_grad_paralled(
        f, m_qubits, m_cubits, x_, k, ab, param, None, None, "parameter_shift"))


def _fun_of_mp_x_grad_fd(x_data_input, ab, f, m_qubits, m_cubits, num_x, delta_data, param,
                         history_expectation, _x_jacobian_paralled_temp):
    """One worker task: row ``ab``'s input Jacobian block by finite differences against the
    forward's outputs."""
    x_ = x_data_input[ab, :]
    return _support.fill_block(_x_jacobian_paralled_temp, num_x, lambda k: _fun_of_calc_x_grad_paralled(
        f, m_qubits, m_cubits, x_, k, ab, param, history_expectation, delta_data, "finite_diff"))


def _fun_of_mp_w_grad_ps(x_data_input, ab, f, m_qubits, m_cubits, num_para, param, _jacobian_paralled_temp):
    """One worker task: row ``ab``'s weight Jacobian block [outputs, weights] by the parameter shift."""
    x_ = x_data_input[ab, :]
    return _support.fill_block(_jacobian_paralled_temp, num_para, lambda k: _fun_of_calc_w_grad_paralled(
        f, m_qubits, m_cubits, x_, k, ab, param, None, None, "parameter_shift"))


def _fun_of_mp_w_grad_fd(x_data_input, ab, f, m_qubits, m_cubits, num_para, param, delta_data,
                         history_expectation, _jacobian_paralled_temp):
    """One worker task: row ``ab``'s weight Jacobian block by finite differences against the
    forward's outputs."""
    x_ = x_data_input[ab, :]
    return _support.fill_block(_jacobian_paralled_temp, num_para, lambda k: _fun_of_calc_w_grad_paralled(
        f, m_qubits, m_cubits, x_, k, ab, param, history_expectation, delta_data, "finite_diff"))


def _fun_of_mp_forward(prog_func, qubits, cubits, batchsize, xdata, param):
    """The circuit results of rows 0 .. ``batchsize`` - 1, in row order, from six workers."""
    input_paralled = _validate_kelto_input(xdata)
    return Parallel(n_jobs=6)(delayed(_fun_of_mp_forward_circuit)(input_paralled, bs, prog_func, qubits, cubits,
                                                                  param)
                              for bs in range(batchsize))


def _fun_of_calc_x_grad(prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                        delta, diff_method):
    """d outputs / d feature ``idx`` of row ``x_`` (row ``b`` of the batch) for a circuit
    function that takes the layer's qubits, classical bits and machine."""
    return _shift.shift_rule(diff_method, lambda: np.array(x_), idx,
                             lambda row: _shift.first_of_pair(prog_func(row, param, qubits, cubits, machine)),
                             history_expectation, b, delta)


def _fun_of_calc_w_grad(prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                        delta, diff_method):
    """d outputs / d weight ``idx`` for row ``x_`` (row ``b`` of the batch) for a circuit
    function that takes the layer's qubits, classical bits and machine."""
    return _shift.shift_rule(diff_method, lambda: _validate_kelto_weights(param), idx,
                             lambda w: _shift.first_of_pair(prog_func(x_, w, qubits, cubits, machine)),
                             history_expectation, b, delta)


def _fun_of_calc_x_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param, history_expectation,
                                 delta, diff_method):
    """d outputs / d feature ``idx`` of row ``x_`` (row ``b`` of the batch) for a circuit
    function of (row, weights, qubit count, classical-bit count)."""
    return _shift.shift_rule(diff_method, lambda: np.array(x_), idx,
                             lambda row: np.array(prog_func(row, param, qubits, cubits)),
                             history_expectation, b, delta)


def _fun_of_calc_w_grad_paralled(prog_func, qubits, cubits, x_, idx, b, param, history_expectation,
                                 delta, diff_method):
    """d outputs / d weight ``idx`` for row ``x_`` (row ``b`` of the batch) for a circuit
    function of (row, weights, qubit count, classical-bit count)."""
    return _shift.shift_rule(diff_method, lambda: _validate_kelto_weights(param), idx,
                             lambda w: np.array(prog_func(x_, w, qubits, cubits)),
                             history_expectation, b, delta)


def _fun_of_calc_x_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, num_x,
                                     _x_jacobian_paralled_temp, _x_jacobian_paralled, param,
                                     history_expectation, delta, diff_method):
    """The input Jacobian [rows, outputs, features] of a batch from six workers, one task
    per row, written into ``_x_jacobian_paralled`` by row once every task has returned."""
    _shift.check_diff_method(diff_method)
    x_data_input = _validate_kelto_input(xdata)
    # The input's finite-difference task takes the step before the weights.
    return _support.jacobian_in_workers(
        Parallel, delayed, _fun_of_mp_x_grad_ps, _fun_of_mp_x_grad_fd, True, prog_func, qubits, cubits, batchsize,
        x_data_input, num_x, _x_jacobian_paralled_temp, _x_jacobian_paralled, param, history_expectation, delta,
        diff_method)


def _fun_of_calc_w_grad_multiprocess(prog_func, qubits, cubits, batchsize, xdata, num_para,
                                     _jacobian_paralled_temp, _jacobian_paralled, param,
                                     history_expectation, delta, diff_method):
    """The weight Jacobian [rows, outputs, weights] of a batch from six workers, one task
    per row, written into ``_jacobian_paralled`` by row once every task has returned."""
    _shift.check_diff_method(diff_method)
    x_data_input = _validate_kelto_input(xdata)
    return _support.jacobian_in_workers(
        Parallel, delayed, _fun_of_mp_w_grad_ps, _fun_of_mp_w_grad_fd, False, prog_func, qubits, cubits,
        batchsize, x_data_input, num_para, _jacobian_paralled_temp, _jacobian_paralled, param,
        history_expectation, delta, diff_method)


def _fun_of_calc_x_grad_v2(prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
    """d outputs / d feature ``idx`` of row ``x_`` for a circuit function of (row, weights)."""
    return _shift.shift_rule(diff_method, lambda: np.array(x_), idx,
                             lambda row: np.array(prog_func(row, param)), history_expectation, b, delta)


def _fun_of_calc_w_grad_v2(prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
    """d outputs / d weight ``idx`` for row ``x_`` for a circuit function of (row, weights)."""
    return _shift.shift_rule(diff_method, lambda: _validate_kelto_weights(param), idx,
                             lambda w: np.array(prog_func(x_, w)), history_expectation, b, delta)


def _validate_kelto_grad(g):
    """The upstream gradient as a fresh host array of its own shape."""
    return _shift.host_array(g)


def _validate_kelto_weights(weights):
    """The weights as a fresh one-dimensional host array (an ordered dictionary: a new one
    of converted values)."""
    return _shift.validated_weights(weights)


def _validate_kelto_output(output_data, dtype, batch_or_not):
    """Circuit results as a fresh host array of at least two dimensions."""
    return _shift.validated_output(output_data, dtype, batch_or_not)


def _validate_kelto_input(input_data):
    """A layer input as a fresh host array of at most two dimensions; one row comes flat."""
    return _shift.validated_input(input_data)


def _validate_kelto_batchsize(x, /):
    """The number of samples of a layer input: 1 for one dimension, else its first extent."""
    if x.ndim == 1:
        return 1
    return x.shape[0]


def _array2var(w):
    """An array of SDK variables shaped like ``w``, each holding the element at its place."""
    shape = w.shape
    values = np.asarray(w).flatten()
    variables = np.empty(values.size, dtype=object)
    for i, value in enumerate(values):
        variables[i] = pm.var(value)
    return variables.reshape(shape)


def _var2array(var):
    """The values of an array of SDK variables, as numbers of the same shape."""
    shape = var.shape
    return np.array([v.get_value().item() for v in var.flatten()]).reshape(shape)


def updatevar(w, param):
    """Write the flattened ``param`` into the variables of ``w`` in flat order, in place."""
    values = np.array(param).flatten()
    for i, variable in enumerate(w.flat):
        variable.set_value(values[i])


def grad(quantum_prog_func, input_params, *args):
    """
    The gradient of a callable with respect to its input parameters by the parameter-shift
    rule, of shape [number of parameters, number of outputs].

    :param quantum_prog_func: function ``(params, *args)`` returning the circuit's outputs
    :param input_params: the parameters: a list, a numpy array or a QTensor
    :param args: further arguments for ``quantum_prog_func``
    :return: a numpy array for a numpy array, else a QTensor

    Example::

        from verazara import CNOT, CPUQVM, QProg, RX, RY
        from zazezad.qnn.hybridlayer import grad
        from zazezad.tensor import QTensor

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

    def fresh_weights():
        weights = _validate_kelto_weights(params_flat)
        if weights.dtype not in (np.float32, np.float64):
            raise ValueError("Only supports float32 or float64.")
        return weights

    def evaluate(weights):
        return np.array(quantum_prog_func(weights.reshape(params_shape), *args))

    for idx in range(params.size):
        grad_list.append(_shift.shifted_difference(_shift.moved_run(fresh_weights, idx, evaluate)))
    rows = np.array(grad_list)
    if isinstance(input_params, np.ndarray):
        return rows.astype(input_params.dtype)
    if isinstance(input_params, QTensor):
        return QTensor(rows, device=input_params.device, dtype=input_params.dtype)
    return QTensor(rows, device=_kelto.DEV_CPU)


class HybridLayer_WITH_GRAD_DATA_PARALLED(Module):
    r"""
    A circuit layer like ``HybridLayerV2`` whose backward pass stacks every shifted input
    and weight of the whole batch into rows and evaluates them in one call of a pilot
    function, which may spread them over workers. One evaluation per forward pass serves
    both the input and the weight gradient.

    Input and output have the shapes of ``HybridLayer``'s: [batch, features] in (another
    rank raises a ValueError), [batch, k] out, k the length of one row's result.

    :param qprog_with_measure: circuit function ``(input, param)``, both 1-D arrays, that
        allocates its own machine and qubits, runs the circuit and returns the row's result
    :param vornak_function: pilot function ``(rows, node_num)``: ``rows`` is a list of joint
        rows (the input features followed by the weights, one entry shifted) and
        ``node_num`` the layer's ``node_num``; it returns one result per row, in row
        order, each what ``qprog_with_measure`` returns for that row. None evaluates the
        rows one by one with ``qprog_with_measure``
    :param para_num: number of trainable parameters (0: a circuit without parameters)
    :param diff_method: "parameter_shift" (default) or "finite_diff"
    :param delta: step of the finite difference, default 0.01
    :param dtype: dtype code of the parameters, None for the default float
    :param name: name of the layer

    The backward pass needs batches of at least two rows.

    Example::

        from joblib import Parallel, delayed
        from verazara import CPUQVM, QProg, RY, CNOT
        from zazezad.qnn.hybridlayer import HybridLayer_WITH_GRAD_DATA_PARALLED
        from zazezad.tensor import QTensor, tensor

        def circuit(input, param):
            machine = CPUQVM()
            machine.init_qvm()
            qubits = machine.qAlloc_many(2)
            prog = QProg()
            prog << RY(qubits[0], input[0]) << RY(qubits[1], input[1])
            prog << CNOT(qubits[0], qubits[1]) << RY(qubits[1], param[0])
            return machine.prob_run_list(prog, [qubits[1]])

        def pilot(rows, node_num):
            return Parallel(n_jobs=node_num)(delayed(circuit)(row[:2], row[2:]) for row in rows)

        layer = HybridLayer_WITH_GRAD_DATA_PARALLED(circuit, pilot, 1)
        x = QTensor([[0.1, 0.2], [0.3, 0.4]], requires_grad=True)
        y = layer(x)
        y.backward(tensor.ones(y.shape))
    """

    def __init__(self, qprog_with_measure, vornak_function, para_num, diff_method: str = "parameter_shift",
                 delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        super().__init__()
        self.name = name
        self.backend = 0
        self.node_num = 3
        self.m_prog_func = qprog_with_measure
        self.vornak_function = vornak_function
        _support.set_weights(self, para_num, dtype)
        _support.set_step_state(self, diff_method, delta)

    def forward(self, x: QTensor):
        y, _ = _support.run_call(self, x, lambda row, param: self.m_prog_func(row, param), _calls.stacked_closures,
                                 same_dtype=False, input_name="input grad of quantum")
        return y

    def _stacked_jacobians(self, g, prog_func, vornak_function, xdata, param, diff_method, delta,
                           history_expectation, *, call=None):
        """(input Jacobian, weight Jacobian) of the batch from one stacked evaluation; the
        layer's ``_x_jacobian`` and ``_jacobian`` show the latest ones."""
        g_host = _validate_kelto_grad(g)
        batchsize = 1 if xdata.ndim == 1 else xdata.shape[0]
        if g_host.ndim > 2:
            raise ValueError("grad for quantum circuits should not more than 2 dim")
        num_grad = int(np.prod(g_host.shape[1:], dtype=np.int64))
        num_para = int(np.prod(param.shape, dtype=np.int64))
        if batchsize == 1:
            raise ValueError("Not support batchsize= 1")
        x_ = _validate_kelto_input(xdata)
        stacked, order = _support.stacked_rows(x_, _validate_kelto_weights(param), diff_method, delta)
        results = _support.evaluate_stacked(stacked, order, x_.shape[1], prog_func, vornak_function, self.node_num)
        x_jacobian, w_jacobian = _support.stacked_jacobians(results, x_, num_para, num_grad, history_expectation,
                                                            diff_method, delta)
        _calls.keep_jacobian(self, "_x_jacobian", x_jacobian, call)
        _calls.keep_jacobian(self, "_jacobian", w_jacobian, call)
        return x_jacobian, w_jacobian

    def _all_grad(self, g, prog_func, vornak_function, xdata, param, diff_method, delta,
                  history_expectation, _x_jacobian, w_jacobian, weight_or_x):
        """The input gradient (``weight_or_x`` False) or the weights' gradient of ``g``
        through the given Jacobians; without them, both are evaluated first."""
        if _x_jacobian is None or w_jacobian is None:
            _x_jacobian, w_jacobian = self._stacked_jacobians(g, prog_func, vornak_function, xdata, param,
                                                              diff_method, delta, history_expectation)
        if weight_or_x == False:  # noqa: E712  0 asks for the input gradient too
            jacobian, subscripts = _x_jacobian, "ij,ijk->ik"
        else:
            jacobian, subscripts = w_jacobian, "ij,ijk->k"
        return _shift.contracted_on_device(self, jacobian, _validate_kelto_grad(g), g.device, subscripts)
