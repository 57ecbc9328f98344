"""Machinery shared by the circuit layers of ``zazezad.qnn.hybridlayer``.

The layer module keeps its own namespace to the layers, workers and validators it
publishes; the pieces they have in common live here: argument checks, machine start-up,
the forward call up to its output, the worker Jacobians, the stacked-batch rows and the
export record. The call's record and its gradient closures live in
``zazezad.qnn._circuit_call``, the circuit gradient itself (host arrays, shift rule,
Jacobian and its contraction) in ``zazezad.qnn._shift``.
"""
import operator
import warnings

import numpy as np

import verazara.veRazara as pm
from verazara import Skyvell
from zazezad.dtype import get_readable_dtype_str
from zazezad.nn.parameter import Parameter
from zazezad.onnx.export import OPNodesInfo
from zazezad.tensor import QTensor
from zazezad.tensor._graph import graph_nodes, reads_only, wants_grad
from zazezad.tensor._record import value_names
from zazezad.utils.initializer import quantum_uniform
from zazezad.qnn._circuit_call import CircuitCall, check_tensor_input
from zazezad.qnn._shift import check_diff_method, validated_input, validated_output, validated_weights

_ARGUMENT_TYPE_MESSAGE = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"
_SIMULATORS = {"cpu": pm.CPUQVM, "CPU": pm.CPUQVM, "gpu": pm.GPUQVM, "GPU": pm.GPUQVM}
# What the layer keeps in place of a cloud token, which must never be stored.
CLOUD_MACHINE_TEXT = "Skyvell"
_NO_ROWS_MESSAGE = "input for quantum circuits should have at least one row"
NO_AUTOGRAD_MESSAGE = "Circuits without variational parameters can not autograd."
RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input]"
_DEVICE_MESSAGE = "HybridLayer and input should be in same device. Use toGPU()"
_INPUT_NODE_NAME = "input grad  of quantum"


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



# ---- construction

def cloud_failure_message(class_name):
    brk = "\\\n" + " " * 32
    return (class_name + " supports verazara CPUQVM with machine_type_or_cloud_token == 'CPU' or 'cpu', "
            + brk + "supports verazara GPUQVM with machine_type_or_cloud_token == 'GPU' or 'gpu'. "
            + brk + "and Skyvell() with machine_type_or_cloud_token == api token,can not initialize Skyvell() "
            + brk + "with api token " + "." + brk + "Please vertify api token ")


def start_machine(layer, machine_type_or_cloud_token, class_name):
    """Set ``m_machine`` to a started machine; returns the text the layer may keep for it.

    Anything but the four simulator names is a cloud token: it goes to the machine's
    start-up and nowhere else."""
    if machine_type_or_cloud_token not in _SIMULATORS:
        try:
            layer.m_machine = Skyvell()
            layer.m_machine.init_qvm(machine_type_or_cloud_token, True)
        except Exception:
            raise ValueError(cloud_failure_message(class_name))
        return CLOUD_MACHINE_TEXT
    layer.m_machine = _SIMULATORS[machine_type_or_cloud_token]()
    layer.m_machine.init_qvm()
    return machine_type_or_cloud_token


def set_weights(layer, para_num, dtype):
    """``_non_param_cir`` and ``m_para``: a one-element placeholder for a circuit without
    parameters, else host weights uniform in [0, 2 pi)."""
    if para_num == 0:
        layer._non_param_cir = True
        layer.m_para = QTensor([1])
    else:
        layer._non_param_cir = False
        layer.m_para = Parameter((para_num,), initializer=quantum_uniform, device=0, dtype=dtype)


def set_step_state(layer, diff_method, delta):
    """``_diff_method`` (checked), ``delta``, an empty history and no Jacobians."""
    layer._diff_method = diff_method
    check_diff_method(diff_method)
    layer.delta = delta
    layer.history_expectation = []
    layer._jacobian = None
    layer._x_jacobian = None


def init_machine_layer(layer, class_name, qprog_with_measure, para_num, machine_type_or_cloud_token,
                       num_of_qubits, num_of_cbits, diff_method, delta, dtype, name):
    """The constructor body of the layers that own a simulator or the cloud machine."""
    layer.name = name
    layer.backend = 0
    layer.m_prog_func = qprog_with_measure
    machine_text = start_machine(layer, machine_type_or_cloud_token, class_name)
    layer.m_qubits = layer.m_machine.qAlloc_many(num_of_qubits)
    layer.m_cubits = layer.m_machine.cAlloc_many(num_of_cbits)
    set_weights(layer, para_num, dtype)
    set_step_state(layer, diff_method, delta)
    layer._attr = {"machine_type": machine_text, "qubits_num": num_of_qubits}
    layer._normal_output_shape = None


# ---- forward passes

def _check_same_dtype(x, m_para):
    if x.dtype != m_para.dtype:
        raise ValueError("input and HybridLayer's parameters should have same dtype,input is "
                         + str(get_readable_dtype_str(x.dtype)) + ", parameter is "
                         + str(get_readable_dtype_str(m_para.dtype)))


def check_dtype(x, m_para, layer_name):
    check_tensor_input(x, layer_name)
    _check_same_dtype(x, m_para)


def _reset(layer):
    layer._jacobian = None
    layer._x_jacobian = None
    layer.history_expectation = []


def _check_rows(x, rank_message, rows_required):
    if x.ndim != 2:
        raise ValueError(rank_message)
    if rows_required and x.shape[0] == 0:
        raise ValueError(_NO_ROWS_MESSAGE)


def start_call(layer, x, rank_message, rows_required=True):
    """Reset the caches and the history, check the input's rank and rows; returns the
    call's record."""
    _reset(layer)
    call = CircuitCall(x, type(layer).__name__)
    _check_rows(x, rank_message, rows_required)
    return call


def on_machine(layer):
    """One row's run of the layer's circuit function on its qubits, classical bits and machine."""
    return lambda row, param: layer.m_prog_func(row, param, layer.m_qubits, layer.m_cubits, layer.m_machine)


def run_call(layer, x, run_row, closures, *, rank_message=RANK_MESSAGE, same_dtype=True, same_device=False,
             rows_required=True, guarded=False, run_batch=None, weights=None, on_input_device=True,
             input_name=_INPUT_NODE_NAME):
    """One forward call of a circuit layer up to its output; returns (output, the call's
    record), or (the fallback output, None) when a guarded call's rows fail.

    In order: the input is checked to be a QTensor, of the parameters' dtype
    (``same_dtype``) and on the layer's device (``same_device``); the caches and the history
    are reset and the rank and rows checked; the weights are taken (``weights()``, else
    the host copy of ``m_para``); the circuit runs once per row, ``run_row(row, weights)``,
    or for a batch of several rows at once, ``run_batch(rows, weights)``; the record
    takes the weights and outputs and ``closures(layer, record)`` gives the gradient
    closures of the input's and the weights' nodes. The output is on the input's device
    (``on_input_device``), else on the host."""
    call = CircuitCall(x, type(layer).__name__)
    if same_dtype:
        _check_same_dtype(x, layer.m_para)
    if same_device and layer.backend != x.device:
        raise RuntimeError(_DEVICE_MESSAGE)
    _reset(layer)
    _check_rows(x, rank_message, rows_required)
    param = validated_weights(layer.m_para) if weights is None else weights()
    requires_grad = x.requires_grad or (not layer._non_param_cir and layer.m_para.requires_grad)
    batch = None if run_batch is None else (lambda rows: run_batch(rows, param))
    outputs, fallback = _run_rows(layer, x, lambda row: run_row(row, param), guarded, batch)
    if fallback is not None:
        return fallback, None
    call.finish(layer, param, outputs)
    input_df, weight_df = closures(layer, call)
    nodes = graph_nodes([(x, input_df, input_name)], wants_grad)
    requires_grad = weight_node(layer, x, nodes, requires_grad, weight_df)
    # The closures run the circuits again on the input's values; the weights and outputs
    # they take are the call's own copies.
    out = QTensor(data=outputs, requires_grad=requires_grad, nodes=nodes, device=x.device if on_input_device else None)
    return reads_only(out, (x.data,)), call


_ONE_ROW_WARNING = ("Kelto catches Exception ", ",and continues running without this iteration.")
_ROWS_WARNING = ("Kelto catches Exception: ", ", will continue running without this iteration for sustainability.")


def _fallback(layer, x, rows, error, warning):
    """Uniform values in [0, 1) for the whole batch, in the input's dtype, without nodes."""
    warnings.warn(warning[0] + str(error) + warning[1])
    values = np.random.uniform(0, 1, [rows, layer._normal_output_shape])
    out = QTensor(data=values, requires_grad=True, nodes=[], device=x.device, dtype=x.dtype)
    out._if_normal_run_qvm = False
    return out


def _run_rows(layer, x, call, guarded, batch):
    """Call ``call(row)`` for each row of ``x`` in order (or, given, ``batch(rows)`` for a
    batch of several rows), appending the results to ``history_expectation``; returns
    (outputs as a 2-D array, None).

    A guarded pass whose rows fail returns (None, fallback output) once the layer knows
    its output width; before its first completed pass there is none, so the error goes on.
    """
    batchsize = x.shape[0]
    if batchsize == 1:
        row = validated_input(x)
        try:
            result = call(row)
        except Exception as err:
            if not guarded or layer._normal_output_shape is None:
                raise
            return None, _fallback(layer, x, 1, err, _ONE_ROW_WARNING)
        layer.history_expectation.append(result)
        outputs = [result]
        dtype, batched = row.dtype, False
    else:
        outputs = []
        try:
            rows = validated_input(x)
            results = batch(rows) if batch is not None else (call(rows[b, :]) for b in range(batchsize))
            for result in results:
                layer.history_expectation.append(result)
                outputs.append(result)
        except Exception as err:
            if not guarded or layer._normal_output_shape is None:
                raise
            return None, _fallback(layer, x, batchsize, err, _ROWS_WARNING)
        dtype, batched = rows.dtype, True
    return validated_output(outputs, dtype=dtype, batch_or_not=batched), None


def weight_node(layer, x, nodes, requires_grad, df):
    """Append the weights' node; a circuit without parameters warns instead.

    Returns the output's ``requires_grad``."""
    if layer._non_param_cir:
        warnings.warn(NO_AUTOGRAD_MESSAGE)
        return x.requires_grad
    nodes.extend(graph_nodes([(layer.m_para, df, "w grad quantum")], wants_grad))
    return requires_grad


# ---- gradients


def jacobian_in_workers(parallel, delayed, shift_task, difference_task, step_before_weights, prog_func, qubits,
                        cubits, batchsize, x_data_input, columns, block, jacobian, param, history_expectation,
                        delta, diff_method):
    """Run one row task per row in six workers (the parameter-shift or the finite-difference
    task, whose step comes before or after the weights) and copy the returned blocks
    into ``jacobian`` by row, once all have returned.

    Every task gets a block of its own, so that tasks run in one process cannot share it."""
    if diff_method == "parameter_shift":
        task, middle, tail = shift_task, (param,), ()
    else:
        task, tail = difference_task, (history_expectation,)
        middle = (delta, param) if step_before_weights else (param, delta)
    results = parallel(n_jobs=6)(
        delayed(task)(x_data_input, ab, prog_func, qubits, cubits, columns, *middle, *tail, np.array(block))
        for ab in range(batchsize))
    for ab in range(batchsize):
        jacobian[ab, :, :] = results[ab]
    return jacobian


def fill_block(block, columns, column):
    """Column k of one row's Jacobian block [outputs, columns] from ``column(k)``."""
    for k in range(columns):
        block[:, k] = np.transpose(column(k))
    return block


# ---- export records

def attach_record(layer, t, attr, y, opname, infix, link_name):
    """Link ``y`` back to ``t`` and hang the layer's op record on it."""
    y.link_nodes = graph_nodes([(t, None, link_name)])
    y.oplinkinfo = OPNodesInfo(
        opid=str(id(t)) + infix + "_" + str(id(y)),
        opname=opname,
        op_input_id_lists=value_names([t, layer.m_para]),
        op_input_shape_lists=[t.shape, layer.m_para.shape],
        op_output_id_list=value_names([y]),
        op_output_shape_list=[y.shape],
        op_attribute=dict(attr),
        op_para_buffer_id_lists=[],
        op_para_buffer_shape_lists=[],
        op_input_dtype_lists=[t.dtype, layer.m_para.dtype],
        op_output_dtype_lists=[y.dtype])


# ---- the stacked-batch gradient of the data-parallel layer

def stacked_rows(x_, weights, diff_method, delta):
    """Every shifted joint row [input features | weights] of a batch and the order in which
    the per-row fallback runs them.

    Block k of ``batchsize`` rows shifts column k by ``delta`` (finite differences); with
    the parameter shift, block 2k raises column k by pi/2 and block 2k + 1 lowers it, and
    the fallback runs each raised row just before its lowered twin."""
    batchsize = x_.shape[0]
    joint = np.concatenate([x_, np.repeat(np.expand_dims(weights, 0), batchsize, axis=0)], axis=1)
    width = joint.shape[1]
    if diff_method == "finite_diff":
        stacked = np.tile(joint, [width, 1])
        for r in range(width * batchsize):
            stacked[r, r // batchsize] = stacked[r, r // batchsize] + delta
        return stacked, list(range(width * batchsize))
    stacked = np.tile(joint, [2 * width, 1])
    order = []
    for k in range(width):
        for b in range(batchsize):
            raised, lowered = 2 * k * batchsize + b, 2 * k * batchsize + batchsize + b
            stacked[raised, k] = stacked[raised, k] + np.pi / 2
            stacked[lowered, k] = stacked[lowered, k] - np.pi / 2
            order += [raised, lowered]
    return stacked, order


def evaluate_stacked(stacked, order, num_x, prog_func, vornak_function, node_num):
    """One result per stacked row, by row: one call of the pilot function with every row
    as nested lists, or, without one, one circuit call (features, weights) per row."""
    if vornak_function is not None:
        return vornak_function(stacked.tolist(), node_num)
    results = [None] * stacked.shape[0]
    for r in order:
        results[r] = prog_func(stacked[r, :num_x], stacked[r, num_x:])
    return results


def stacked_jacobians(results, x_, num_para, num_grad, history_expectation, diff_method, delta):
    """The input Jacobian [rows, outputs, features] and the weight Jacobian [rows, outputs,
    weights] of the stacked results; finite differences take the forward's outputs as the
    unshifted values."""
    batchsize, num_x = x_.shape
    x_jacobian = np.zeros([batchsize, num_grad, num_x])
    w_jacobian = np.zeros([batchsize, num_grad, num_para])

    def place(k, b, column):
        if k < num_x:
            x_jacobian[b, :, k] = column.T
        else:
            w_jacobian[b, :, k - num_x] = column.T

    width = num_x + num_para
    if diff_method == "finite_diff":
        for r in range(width * batchsize):
            b = r % batchsize
            place(r // batchsize, b, (np.array(results[r], x_.dtype) - history_expectation[b, :]) / delta)
    else:
        for k in range(width):
            for b in range(batchsize):
                raised = np.array(results[2 * k * batchsize + b], x_.dtype)
                lowered = np.array(results[2 * k * batchsize + batchsize + b], x_.dtype)
                place(k, b, (raised - lowered) / 2)
    return x_jacobian, w_jacobian

