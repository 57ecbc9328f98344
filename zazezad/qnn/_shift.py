"""The circuit gradient of every layer that shifts parameters: host conversion and
checks of inputs and weights, the shifted-difference evaluation, the Jacobian fill and
its contraction with the move back to the caller's device, and the input check, output
tensor and shifted weights of the circuit layers."""
from collections import OrderedDict

import numpy as np

from zazezad import _core
from zazezad._core import Tensor as CoreTensor
from zazezad._core import kelto as _kelto
from zazezad.device import DEV_CPU
from zazezad.tensor import QTensor
from zazezad.tensor._graph import graph_nodes, reads_only, wants_grad
from zazezad.tensor.tensor import zeros_like
from zazezad.qnn._circuit_call import check_tensor_input, input_reader, keep_jacobian

DIFF_METHODS = ("finite_diff", "parameter_shift")
DIFF_METHOD_MESSAGE = "diff method should be 'finite_diff' or 'parameter_shift'"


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



# ---- shifted differences

def shifted_difference(run, shift=np.pi / 2, divisor=2):
    """(run(shift) - run(-shift)) / divisor, ``run(s)`` giving the outputs with one entry
    moved by s; the raised run comes first, as circuits may be stateful or counted."""
    output_plus = run(shift)
    return (output_plus - run(-shift)) / divisor


def one_sided_difference(run, history_expectation, b, delta):
    """(run(delta) - row ``b`` of the stored forward outputs) / delta: the stored row is
    the unshifted run."""
    return (run(delta) - history_expectation[b, :]) / delta


def moved_copy(array, j, shift):
    """``array`` plus ``shift`` at element ``j``, the step held in the array's own dtype
    before the whole array is added."""
    step = np.zeros(np.shape(array), np.result_type(array))
    step[j] += shift
    return array + step


def moved_run(fresh_values, idx, evaluate):
    """``run(step)``: ``evaluate`` of fresh values (``fresh_values()``, a new copy each
    run) whose entry ``idx`` is moved by step, stored back in their element type."""
    def run(step):
        moved = fresh_values()
        moved[idx] = moved[idx] + step
        return evaluate(moved)
    return run


def rule_difference(diff_method, run, history_expectation, b, delta):
    """The derivative that ``run(step)`` gives under the rule: "finite_diff" one step of
    ``delta`` against row ``b`` of the stored forward outputs, else the parameter shift."""
    if diff_method == "finite_diff":
        return one_sided_difference(run, history_expectation, b, delta)
    return shifted_difference(run)


def shift_rule(diff_method, fresh_values, idx, evaluate, history_expectation, b, delta):
    """d outputs / d value ``idx``: parameter shift (plus run first, then minus) or a
    one-sided difference against row ``b`` of the stored forward outputs."""
    check_diff_method(diff_method)
    return rule_difference(diff_method, moved_run(fresh_values, idx, evaluate), history_expectation, b, delta)


def averaged_one_sided_sums(acc, count, shifted, batch, probabilities, upstream, last, delta):
    """acc[i] for i < ``count``: the batch mean of sum over m of upstream[j, m] *
    (p[m] - last[k]) / delta, p = ``probabilities(shifted(i), j)`` the outcome
    probabilities of sample j at the weights with element i raised by delta, and k the
    running index into the forward pass's probabilities ``last``, restarted for every i.
    Every partial sum is stored in acc's element type, in this order of operations."""
    for i in range(count):
        k = 0
        weights = shifted(i)
        for j in range(batch):
            probs = probabilities(weights, j)
            for m in range(len(probs)):
                acc[i] = acc[i] + (upstream[j, m] * (probs[m] - last[k])) / delta
                k = k + 1
        acc[i] = acc[i] / batch
    return acc


# ---- Jacobians, their contraction and the move back to the caller's device

def first_of_pair(result):
    """A circuit's values: the first item of a (values, program) pair, else the result."""
    if isinstance(result, tuple) and len(result) == 2:
        return np.array(result[0])
    return np.array(result)


def _gradient_on_device(layer, grad, device):
    grad = CoreTensor(np.ascontiguousarray(grad), _kelto.DEV_CPU)
    if layer.backend != 0:
        grad = grad.GPU(device)
    return grad


def fill_jacobian(jacobian, xdata, batchsize, columns, column):
    """Column ``idx`` of row b of ``jacobian`` [rows, outputs, columns] from
    ``column(x_, idx, b)``, row by row over the checked input; a single row is the whole input."""
    if batchsize == 1:
        x_ = validated_input(xdata)
        for idx in range(columns):
            jacobian[0, :, idx] = np.transpose(column(x_, idx, 0))
        return
    rows = validated_input(xdata)
    for b in range(batchsize):
        x_ = rows[b, :]
        for idx in range(columns):
            jacobian[b, :, idx] = np.transpose(column(x_, idx, b))


def _batch_size(xdata):
    return 1 if xdata.ndim == 1 else xdata.shape[0]


def _contracted_gradient(layer, g, xdata, columns, column, batch_fill, on_host, rank_message, jacobian_field,
                         subscripts, call):
    """The Jacobian [rows, outputs, columns] from ``column(x_, idx, b)``, kept under
    ``jacobian_field`` (on the layer, and in the record of the ``call`` it serves) and
    contracted with the upstream gradient by ``subscripts``.

    ``batch_fill(zeros, batchsize)``, when given, returns the Jacobian of any batch but a
    single row in place of the per-column loop. The result goes to the upstream
    gradient's GPU when the layer's ``backend`` is a GPU, unless ``on_host``."""
    device = g.device
    g = host_array(g)
    if g.ndim > 2:
        raise ValueError(rank_message)
    batchsize = _batch_size(xdata)
    num_grad = int(np.prod(g.shape[1:], dtype=np.int64))
    jacobian = np.zeros([batchsize, num_grad, columns])
    if batch_fill is not None and batchsize != 1:
        jacobian = batch_fill(jacobian, batchsize)
    else:
        fill_jacobian(jacobian, xdata, batchsize, columns, column)
    keep_jacobian(layer, jacobian_field, jacobian, call)
    grad = np.einsum(subscripts, g, jacobian)
    if on_host:
        return CoreTensor(np.ascontiguousarray(grad), _kelto.DEV_CPU)
    return _gradient_on_device(layer, grad, device)


def weight_gradient(layer, g, xdata, param, column, batch_fill=None, on_host=False, call=None):
    """The weights' gradient, one value per weight; the Jacobian stays in ``_jacobian``."""
    return _contracted_gradient(layer, g, xdata, int(np.prod(param.shape, dtype=np.int64)), column,
                                batch_fill, on_host, "grad for quantum circuits should not more than two dim",
                                "_jacobian", "ij,ijk->k", call)


def input_gradient(layer, g, xdata, column, batch_fill=None, on_host=False, call=None):
    """The input's gradient, one row per input row; the Jacobian stays in ``_x_jacobian``."""
    num_x = xdata.shape[0] if xdata.ndim == 1 else xdata.shape[1]
    return _contracted_gradient(layer, g, xdata, num_x, column, batch_fill, on_host,
                                "grad for quantum circuits should not more than 2 dim", "_x_jacobian",
                                "ij,ijk->ik", call)


def checked_samples(npx, check):
    """Each sample of a bridge's input through ``check``, one at a time in row order: a
    one-dimensional input is one sample."""
    if npx.ndim == 1:
        yield check(npx)
        return
    for b in range(npx.shape[0]):
        yield check(npx[b, :])


def fill_sample_jacobian(jacobian, npx, columns, column, check):
    """Column j of sample b of ``jacobian`` [samples, outputs, columns] from
    ``column(sample, j)``, each sample through the bridge's input ``check`` as its turn comes."""
    for b, np_x in enumerate(checked_samples(npx, check)):
        for j in range(columns):
            jacobian[b, :, j] = column(np_x, j).T
    return jacobian


def contracted_on_device(layer, jacobian, g, device, subscripts):
    """The contraction of the host gradient with a Jacobian as a host tensor, moved to the
    upstream gradient's GPU when the layer's ``backend`` is not the host."""
    return _gradient_on_device(layer, np.einsum(subscripts, g, jacobian), device)


# ---- the circuit layers' input check, output tensor and shifted weights

# What the layers that run their circuits on the host only add to their refusal.
HOST_ONLY = " It runs its circuits on the host: keep the layer and its input there (toCPU())."


def check_on_host(layer, x, label, reason=HOST_ONLY):
    """For a layer whose circuits run on the host only: a ValueError naming the layer
    (``label``) when it was moved to a GPU or its input is on one, before any of its
    conversions meets the device."""
    check_tensor_input(x, type(layer).__name__)
    if layer.backend != DEV_CPU:
        raise ValueError(label + " only support cpu." + reason)
    if x.device != DEV_CPU:
        raise ValueError(label + " input only support cpu." + reason)


def check_input_shape(x, layer_name, expected):
    """Refuses an input whose rank differs from that of ``expected``, or whose extent
    differs where ``expected`` holds a number (a name stands for any extent), with a
    ValueError naming the expected shape. The layers read their samples and features by
    position, so another shape would fail deep inside the circuit code or read other
    values than the ones meant."""
    check_tensor_input(x, layer_name)
    shape = list(x.shape)
    if len(shape) != len(expected) or any(
            isinstance(want, int) and want != have for want, have in zip(expected, shape)):
        raise ValueError("%s takes an input of shape [%s], got %s"
                         % (layer_name, ", ".join(str(e) for e in expected), shape))


def circuit_layer_output(data, x, weights, weights_df):
    """``data`` as a QTensor that requires grad when ``x`` or ``weights`` does.

    The input's node gives zeros: these layers define no input gradient, and a bare
    number would drop the gradient of every parameter upstream of the layer. The weights'
    gradient ``weights_df`` runs the circuits again on the input's and the weights' values."""
    requires_grad = x.requires_grad or weights.requires_grad
    nodes = graph_nodes([(x, lambda g: zeros_like(x), ""), (weights, weights_df, "")], wants_grad)
    return reads_only(QTensor(data=data, requires_grad=requires_grad, nodes=nodes), (x.data, weights.data))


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
