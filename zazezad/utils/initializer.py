"""
initailize function for CoreTensor
"""
import math

import numpy as np

from zazezad._core import Tensor as CoreTensor
from zazezad._core import kelto as _kelto
from zazezad.dtype import get_default_dtype

__all__ = [
    "set_random_seed", "get_random_seed", "calculate_gain", "normal", "quantum_uniform",
    "uniform", "xavier_normal", "xavier_uniform", "he_normal", "he_uniform", "zeros", "ones",
]


def set_random_seed(seed):
    """Set the engine's process-wide random seed, which every random fill of the host and
    the GPUs reads.

    With a non-zero seed every random fill starts the same sequence again: two random
    tensors of the same shape and dtype get the same values (so two layers of the same
    shape start with the same weights), a shorter fill gives the first values of a longer
    one, each row of a multinomial draw sees the same draws, and a ``Dropout`` draws the
    same mask at every call. Set it once before building a model for a reproducible start,
    not for training that needs fresh randomness at every step.

    With 0 (the value at start) every host fill is seeded from the system's entropy and each
    GPU's fills continue that GPU's own sequence, so consecutive fills differ.

    :param seed: unsigned 32-bit seed; 0 seeds every fill from the system's entropy
    """
    _kelto.set_random_seed(seed)


def get_random_seed():
    return _kelto.get_random_seed()


def _calculate_fan_in_and_fan_out(shape):
    """_calculate_fan_in_and_fan_out

    :param shape: weight shape [out_maps, in_maps, k1, k2, ...]
    :return: (fan_in, fan_out)
    """
    dimensions = len(shape)
    if dimensions < 2:
        raise ValueError("Fan in and fan out can not be computed for tensor with fewer than 2 dimensions")
    num_input_fmaps = shape[1]
    num_output_fmaps = shape[0]
    receptive_field_size = 1
    if dimensions > 2:
        for s in shape[2:]:
            receptive_field_size *= s
    fan_in = num_input_fmaps * receptive_field_size
    fan_out = num_output_fmaps * receptive_field_size
    return fan_in, fan_out


def _calculate_correct_fan(shape, mode):
    mode = mode.lower()
    valid_modes = ["fan_in", "fan_out"]
    if mode not in valid_modes:
        raise ValueError("Mode {} not supported, please use one of {}".format(mode, valid_modes))
    fan_in, fan_out = _calculate_fan_in_and_fan_out(shape)
    return fan_in if mode == "fan_in" else fan_out


def calculate_gain(nonlinearity, param=None):
    """Return the recommended gain value for the given nonlinearity function.

    :param nonlinearity: name of the non-linear function
    :param param: negative slope of "leaky_relu"
    :return: the gain
    """
    linear_fns = ["linear", "conv1d", "conv2d", "conv3d", "conv_transpose1d",
                  "conv_transpose2d", "conv_transpose3d"]
    if nonlinearity in linear_fns or nonlinearity == "sigmoid":
        return 1
    if nonlinearity == "tanh":
        return 5.0 / 3
    if nonlinearity == "relu":
        return np.sqrt(2.0)
    if nonlinearity == "leaky_relu":
        if param is None:
            negative_slope = 0.01
        elif (not isinstance(param, bool) and isinstance(param, int)) or isinstance(param, float):
            negative_slope = param
        else:
            raise ValueError("negative_slope {} not a valid number".format(param))
        return np.sqrt(2.0 / (1 + negative_slope ** 2))
    raise ValueError("Unsupported nonlinearity {}".format(nonlinearity))


def normal(shape):
    """Normal initializer

    :param shape: shape of the weight
    :return: a native tensor of standard normal values
    """
    dtype = get_default_dtype()
    return CoreTensor.randn(shape, 0, 1, _kelto.DEV_CPU, dtype)


def quantum_uniform(shape):
    """Quantum Uniform initializer with range from [0,2* np.pi]

    :param shape: shape of the weight
    :return: a native tensor uniform in [0, 2 pi)
    """
    dtype = get_default_dtype()
    return CoreTensor.randu(shape, 0, 2 * np.pi, _kelto.DEV_CPU, dtype)


def uniform(shape):
    """Uniform initializer

    :param shape: shape of the weight
    :return: a native tensor uniform in [0, 1)
    """
    dtype = get_default_dtype()
    return CoreTensor.randu(shape, 0, 1, _kelto.DEV_CPU, dtype)


def xavier_normal(shape, gain=1):
    """Xavier normal initializer

    :param shape: shape of the weight, at least 2-D
    :param gain: scale factor
    :return: a native tensor of normal values with std gain * sqrt(2 / (fan_in + fan_out))
    """
    fan_in, fan_out = _calculate_fan_in_and_fan_out(shape)
    std = gain * np.sqrt(2.0 / float(fan_in + fan_out))
    dtype = get_default_dtype()
    return CoreTensor.randn(shape, 0, std, _kelto.DEV_CPU, dtype)


def xavier_uniform(shape, gain=1):
    """Xavier uniform initializer

    :param shape: shape of the weight, at least 2-D
    :param gain: scale factor
    :return: a native tensor uniform in [-a, a), a = sqrt(3) * gain * sqrt(2 / (fan_in + fan_out))
    """
    fan_in, fan_out = _calculate_fan_in_and_fan_out(shape)
    std = gain * np.sqrt(2.0 / float(fan_in + fan_out))
    a = np.sqrt(3.0) * std
    dtype = get_default_dtype()
    return CoreTensor.randu(shape, -a, a, _kelto.DEV_CPU, dtype)


def he_normal(shape, a=0, mode="fan_in", nonlinearity="leaky_relu"):
    """He normal initializer

    :param shape: shape of the weight, at least 2-D
    :param a: negative slope of "leaky_relu"
    :param mode: "fan_in" or "fan_out"
    :param nonlinearity: name of the non-linear function that follows
    :return: a native tensor of normal values with std gain / sqrt(fan)
    """
    fan = _calculate_correct_fan(shape, mode)
    gain = calculate_gain(nonlinearity, a)
    std = gain / np.sqrt(fan)
    dtype = get_default_dtype()
    return CoreTensor.randn(shape, 0, std, _kelto.DEV_CPU, dtype)


def he_uniform(shape, a=math.sqrt(5), mode="fan_in", nonlinearity="leaky_relu"):
    """He uniform initializer

    :param shape: shape of the weight, at least 2-D
    :param a: negative slope of "leaky_relu"
    :param mode: "fan_in" or "fan_out"
    :param nonlinearity: name of the non-linear function that follows
    :return: a native tensor uniform in [-bound, bound), bound = sqrt(3) * gain / sqrt(fan)
    """
    fan = _calculate_correct_fan(shape, mode)
    gain = calculate_gain(nonlinearity, a)
    std = gain / np.sqrt(fan)
    bound = np.sqrt(3.0) * std
    dtype = get_default_dtype()
    return CoreTensor.randu(shape, -bound, bound, _kelto.DEV_CPU, dtype)


def zeros(shape):
    """Zeros initializer

    :param shape: shape of the weight
    :return: a native tensor of zeros
    """
    dtype = get_default_dtype()
    return CoreTensor.zeros(shape, _kelto.DEV_CPU, dtype)


def ones(shape):
    """Ones initializer

    :param shape: shape of the weight
    :return: a native tensor of ones
    """
    dtype = get_default_dtype()
    return CoreTensor.ones(shape, _kelto.DEV_CPU, dtype)
