"""The fully connected layer."""
import numpy as np

from zazezad._core import kelto as _kelto
from zazezad.tensor.tensor import QTensor
from zazezad.utils.initializer import xavier_normal, zeros
from .module import Module
from .parameter import Parameter
from ._layer import weighted_result

__all__ = ["Linear"]


class Linear(Module):
    """y = x W + b over the last axis: [..., in] -> [..., out]; W is [in, out], b [out]."""

    def __init__(self, input_channels, output_channels, weight_initializer=xavier_normal,
                 bias_initializer=zeros, use_bias=True, dtype=None, name=""):
        super().__init__(name)
        self.input_channels = input_channels
        self.output_channels = output_channels
        self.use_bias = use_bias
        self.weights = Parameter([input_channels, output_channels], weight_initializer, dtype=dtype)
        if use_bias:
            self.bias = Parameter([output_channels], bias_initializer, dtype=dtype)
        else:
            self.bias = None
        self._layer = _kelto._Linear(output_channels, use_bias)

    def forward(self, x):
        if isinstance(x, np.ndarray):
            x = QTensor(x, device=self.weights.device, dtype=self.weights.dtype)
        return weighted_result(self._layer, x, self.weights, self.bias, "Linear")
