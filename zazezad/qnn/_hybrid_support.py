"""Machinery shared by the circuit layers of ``zazezad.qnn.hybridlayer``.

The layer module keeps its own namespace to the layers, workers and validators it
publishes; the pieces they have in common live here: argument checks, conversions to
host arrays, machine start-up, the per-row loop, the Jacobian loop with its
contraction, the shift rules and the export record.
"""
import operator
import warnings
from collections import OrderedDict

import numpy as np

import verazara.veRazara as pm
from verazara import Skyvell
from zazezad._core import Tensor as CoreTensor
from zazezad._core import kelto as _kelto
from zazezad.device import DEV_CPU
from zazezad.dtype import get_readable_dtype_str
from zazezad.nn.parameter import Parameter
from zazezad.onnx.export import OPNodesInfo, get_onnx_convert_config
from zazezad.tensor import QTensor
from zazezad.utils.initializer import quantum_uniform

DIFF_METHODS = ("finite_diff", "parameter_shift")
DIFF_METHOD_MESSAGE = "diff method should be 'finite_diff' or 'parameter_shift'"
_ARGUMENT_TYPE_MESSAGE = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"
_SIMULATORS = {"cpu": pm.CPUQVM, "CPU": pm.CPUQVM, "gpu": pm.GPUQVM, "GPU": pm.GPUQVM}
# What the layer keeps in place of a cloud token, which must never be stored.
CLOUD_MACHINE_TEXT = "Skyvell"
_NO_ROWS_MESSAGE = "input for quantum circuits should have at least one row"
_NO_AUTOGRAD_MESSAGE = "Circuits without varational parameters can not autograd."


# ---- argument checks

def check_exact_type(value, argument, expected):
    """Refuse anything but exactly ``expected`` (no subclass) or None."""
    if value is not None and type(value) is not expected:
        raise TypeError(_ARGUMENT_TYPE_MESSAGE % (argument, expected.__name__, type(value).__name__))


def as_c_double(value):
    """``value`` converted as a C double argument is: numbers only, no text."""
    if isinstance(value, float):
        return value
    if hasattr(type(value), "__float__"):
        return float(value)
    try:
        return float(operator.index(value))
    except TypeError:
        raise TypeError("must be real number, not %s" % type(value).__name__) from None


def checked_step_arguments(diff_method, delta):
    """The constructors' call-time check of ``diff_method``; returns ``delta`` as a float."""
    check_exact_type(diff_method, "diff_method", str)
    return as_c_double(delta)


def check_diff_method(diff_method):
    if diff_method not in DIFF_METHODS:
        raise ValueError(DIFF_METHOD_MESSAGE)


# ---- host arrays of tensors, arrays and numbers

def tensor_to_host_array(value):
    """A fresh host array of a QTensor or native tensor; device data goes through a host copy."""
    if isinstance(value, QTensor):
        if value.device == DEV_CPU:
            return np.array(value.data, copy=True)
        return value.copy().toCPU().to_numpy()
    if value.device == DEV_CPU:
        return np.array(value, copy=True)
    return np.array(value.CPU(), copy=True)


def host_array(value):
    if isinstance(value, (QTensor, CoreTensor)):
        return tensor_to_host_array(value)
    return np.array(value)


def validated_input(input_data):
    """At most two dimensions; a number becomes [1, 1], a single row a flat vector."""
    input_ = host_array(input_data)
    rank = len(input_.shape)
    if rank == 0:
        return input_.reshape(1, 1)
    if rank == 2 and input_.shape[0] == 1:
        return input_.reshape(input_.shape[1])
    if rank >= 3:
        raise ValueError("Input data for quantum circuits should not more than two dim.")
    return input_


def validated_output(output_data, dtype, batch_or_not):
    """At least two dimensions: a number is [1, 1], n values one column or one row."""
    if isinstance(output_data, (QTensor, CoreTensor)):
        output_ = tensor_to_host_array(output_data)
    else:
        output_ = np.array(output_data, dtype=dtype)
    shape = output_.shape
    if len(shape) == 0:
        return output_.reshape(1, 1)
    if len(shape) == 1:
        return output_.reshape(shape[0], 1) if batch_or_not else output_.reshape(1, shape[0])
    return output_


def validated_weights(weights):
    """A fresh host array of the weights (at most one dimension), or, for an ordered
    dictionary, a new one of converted values."""
    if isinstance(weights, OrderedDict):
        converted = OrderedDict()
        for key, value in weights.items():
            if isinstance(value, (QTensor, CoreTensor)):
                converted[key] = tensor_to_host_array(value)
            else:
                converted[key] = value.copy()
        return converted
    if len(weights.shape) > 1:
        raise ValueError("parameter data in quantum circuits should not more than 1 dim")
    return host_array(weights)
