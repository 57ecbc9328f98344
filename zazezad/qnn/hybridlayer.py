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
    """A circuit layer on the SDK's noisy simulator."""

    def __init__(self, qprog_with_measure, para_num, machine_type, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 noise_set_config=None, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian):
        raise NotImplementedError

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian):
        raise NotImplementedError


class HybridLayer(Module):
    """A circuit layer on an SDK simulator or the cloud machine."""

    def __init__(self, qprog_with_measure, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian):
        raise NotImplementedError

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian):
        raise NotImplementedError

    def __del__(self):
        raise NotImplementedError


class HybridLayerWithQProg(Module):
    """A circuit layer whose circuit function also returns its SDK program."""

    def __init__(self, qprog_with_measure, para_num, machine_type_or_cloud_token, num_of_qubits: int,
                 num_of_cbits: int = 1, diff_method: str = "parameter_shift", delta: float = 0.01,
                 dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward_dummpy(self, x):
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
                history_expectation, _x_jacobian):
        raise NotImplementedError

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian):
        raise NotImplementedError

    def __del__(self):
        raise NotImplementedError


class HybridLayerV2(Module):
    """A circuit layer whose circuit function allocates its own machine."""

    def __init__(self, qprog_with_measure, para_num, diff_method: str = "parameter_shift",
                 delta: float = 0.01, dtype=None, name=""):
        delta = _support.checked_step_arguments(diff_method, delta)
        raise NotImplementedError

    def forward(self, x: QTensor):
        raise NotImplementedError

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _x_jacobian):
        raise NotImplementedError

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _jacobian):
        raise NotImplementedError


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
    raise NotImplementedError


def _fun_of_calc_w_grad(prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                        delta, diff_method):
    raise NotImplementedError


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
    raise NotImplementedError


def _fun_of_calc_w_grad_v2(prog_func, x_, idx, b, param, history_expectation, delta, diff_method):
    raise NotImplementedError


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
    raise NotImplementedError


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
