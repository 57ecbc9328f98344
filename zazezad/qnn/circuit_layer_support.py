"""What the circuit layers share: their input shape check, their output tensor with its
nodes, and the shifted weights and accumulator of their shift gradients."""
import numpy as np

from zazezad import _core
from zazezad.tensor.tensor import QTensor, zeros_like

__all__ = ["check_input_shape", "circuit_layer_output", "weight_accumulator", "shifted_weights"]


def check_input_shape(x, layer_name, expected):
    """Refuses an input whose rank differs from that of ``expected``, or whose extent
    differs where ``expected`` holds a number (a name stands for any extent), with a
    ValueError naming the expected shape. The layers read their samples and features by
    position, so another shape would fail deep inside the circuit code or read other
    values than the ones meant."""
    shape = list(x.shape)
    if len(shape) != len(expected) or any(
            isinstance(want, int) and want != have for want, have in zip(expected, shape)):
        raise ValueError("%s takes an input of shape [%s], got %s"
                         % (layer_name, ", ".join(str(e) for e in expected), shape))


def circuit_layer_output(data, x, weights, weights_df):
    """``data`` as a QTensor that requires grad when ``x`` or ``weights`` does.

    The input's node gives zeros: these layers define no input gradient, and a bare
    number would drop the gradient of every parameter upstream of the layer."""
    requires_grad = x.requires_grad or weights.requires_grad
    nodes = []
    if x.requires_grad:
        nodes.append(QTensor.GraphNode(tensor=x, df=lambda g: zeros_like(x)))
    if weights.requires_grad:
        nodes.append(QTensor.GraphNode(tensor=weights, df=weights_df))
    return QTensor(data=data, requires_grad=requires_grad, nodes=nodes)


def weight_accumulator(weights):
    """(weight count, zeros of the weights' shape and element type, their flat view)."""
    count = 1
    for extent in weights.shape:
        count = count * extent
    grad = np.zeros_like(weights)
    return count, grad, grad.reshape(-1)


def shifted_weights(weights, k, shift):
    """A native copy of ``weights`` whose element k (row-major) is moved by ``shift``, in their type."""
    copy = np.array(weights)
    flat = copy.reshape(-1)
    flat[k] = flat[k] + shift
    return _core.Tensor(copy)
