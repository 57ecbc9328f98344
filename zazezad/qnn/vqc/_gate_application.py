"""Applying one gate to the batched state of a SimMachine, with the checks that run
before the state changes. ``zazezad.qnn.vqc.gatecircuit`` offers every name here."""
import numbers
import operator

import numpy as np

from .simmachine import SimMachine, checked_machine, missing_wire
from .gate_matrices import double_mat_dict, mat_dict
from .utils import checked_type, checked_wire_list
from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, get_readable_dtype_str
from zazezad.tensor import tensor, QTensor
from zazezad.tensor._op import fused

_kelto = _core.kelto

__all__ = ["quantum_gate_op", "apply_unitary_bmm", "check_param_dim_valid"]

_UNITARY_NAMES = ("qubitunitary", "qubitunitaryfast", "qubitunitarystrict")
_NUM_WIRES_ONLY_NAMES = ("multicnot", "multixcnot")


def _check_same_device(t1, t2):
    return t1.device == t2.device


def _check_data_batch_size_before_unitary_bmm(mat, state):
    if mat.shape[0] != state.shape[0]:
        raise ValueError("Quantum Gate's matrix is " + str(mat.shape) + ",while SimMachine's states is  "
                         + str(state.shape))


def _check_data_type_before_unitary_bmm(mat, state):
    if mat.dtype != state.dtype:
        raise ValueError("Quantum Gate's matrix is " + str(get_readable_dtype_str(mat.dtype))
                         + ", while SimMachine's states is " + str(get_readable_dtype_str(state.dtype)))


def _check_data_device_before_unitary_bmm(mat, state):
    if mat.device == state.device:
        return
    if mat.isGPU() and state.isCPU():
        raise ValueError("Quantum Gate's matrix is on GPU ,while SimMachine's states is on CPU ,use SimMachine.toGPU("
                         + str(mat.device) + ") first.")
    if mat.isCPU() and state.isGPU():
        raise ValueError("Quantum Gate's matrix is on CPU ,while SimMachine's states is on GPU ,"
                         "check input parameters' dtype.")
    if mat.isGPU() and state.isGPU():
        raise ValueError("Quantum Gate's matrix is on different GPU device,check gpu id.")


def check_param_dim_valid(valid_num, param):
    if not isinstance(param, QTensor):
        return
    if (param.ndim == 1 and valid_num != param.shape[0]) or (param.ndim == 2 and valid_num != param.shape[1]):
        raise ValueError("Not valid param shape for this " + str(valid_num) + "-parametric gate, should be (batch,"
                         + str(valid_num) + ") or (" + str(valid_num) + "),got " + str(param.shape))


# Copies of the constant gate matrices on other devices, made once per matrix and device.
_DEVICE_COPIES = {}


def _on_device(name, mat, device):
    """``mat`` moved to ``device``; a matrix of the gate tables is moved once."""
    if mat is not mat_dict.get(name) and mat is not double_mat_dict.get(name):
        return mat.to_device(device)
    key = (id(mat), device)
    moved = _DEVICE_COPIES.get(key)
    if moved is None:
        moved = _DEVICE_COPIES[key] = mat.to_device(device)
    return moved


def _build_matrix(name, mat, params, num_wires):
    if num_wires is None or name in _UNITARY_NAMES:
        return mat(params)
    if name in _NUM_WIRES_ONLY_NAMES:
        return mat(num_wires)
    if name == "multirz":
        return mat(params, num_wires)
    return mat(params)


def quantum_gate_op(name, mat, q_machine: SimMachine, wires, params=None, num_wires=None, use_dagger=False):
    """Apply the gate ``name`` to ``wires`` of every sample of ``q_machine.states``.

    ``mat`` is the gate's constant matrix or a builder called with the parameters;
    a complex128 machine takes the entry of ``double_mat_dict`` instead. The states
    are replaced as the last step, so a failure leaves them as they were."""
    checked_machine(q_machine, name)
    if params is not None:
        if not isinstance(params, QTensor):
            # A plain number is a fixed angle: it is made where the states are.
            params = QTensor(params, dtype=q_machine.dtype, device=q_machine.states.device)
        if name in _UNITARY_NAMES:
            if params.dim() == 2:
                params = params.unsqueeze(0)
        elif params.dim() == 1:
            params = params.unsqueeze(-1)
    if q_machine.dtype == kcomplex128:
        mat = double_mat_dict[name]
    state = q_machine.states
    if callable(mat):
        matrix = _build_matrix(name, mat, params, num_wires)
    elif not isinstance(mat, QTensor):
        raise TypeError("%s: mat should be a QTensor matrix or a callable that builds one, got %s"
                        % (name, type(mat).__name__))
    elif not _check_same_device(mat, state):
        matrix = _on_device(name, mat, state.device)
    else:
        matrix = mat
    if use_dagger:
        matrix = tensor.adjoint(matrix)
    _check_data_type_before_unitary_bmm(matrix, state)
    _check_data_device_before_unitary_bmm(matrix, state)
    q_machine.states = _apply(state, matrix, wires, name, dtype_and_device_checked=True)


def apply_unitary_bmm(state, mat, wires):
    """``mat`` ([d, d], or [batch, d, d] one per sample, d = 2 ** len(wires)) applied to
    ``wires`` of the batched ``state``; the first listed wire is the most significant bit
    of the matrix index. Returns the new state; ``state`` itself is not written."""
    checked_type(state, QTensor, "apply_unitary_bmm", "state", "a QTensor state [batch, 2, ..., 2]")
    checked_type(mat, QTensor, "apply_unitary_bmm", "mat", "a QTensor matrix, [d, d] or [batch, d, d]")
    return _apply(state, mat, wires, None, dtype_and_device_checked=False)


def _gate_wires(gate, wires, mat):
    """``wires`` as a list of as many integral wires as ``mat`` acts on (an int is one
    wire), or the refusal that names ``gate`` (None: a matrix given to
    ``apply_unitary_bmm``), the wires given and the count the matrix takes. This is the one
    place every gate's wires pass, so a wrong count never reaches the permutes, which
    would act on the first listed wire alone."""
    shape = mat.data.shape
    d = shape[-1] if len(shape) >= 2 else 0
    if len(shape) < 2 or shape[-2] != d or d < 1 or d & (d - 1):
        raise ValueError("%s: mat should be [d, d] or [batch, d, d], d a power of 2, got shape %s"
                         % (_owner(gate), shape))
    count = d.bit_length() - 1
    # Plain ints take the short way: this runs for every gate of every circuit.
    if type(wires) is int and count == 1:
        return [wires]
    if type(wires) in (list, tuple) and all(type(w) is int for w in wires):
        wires = list(wires)
    else:
        wires = _integral_wires(gate, wires, count)
    if len(wires) != count:
        context = "" if gate is not None else " for mat of shape %s" % (shape,)
        raise AssertionError("%s takes %d wire%s%s, got wires %s" % (_owner(gate), count, "" if count == 1 else "s",
                                                                  context, wires))
    return wires


def _owner(gate):
    return "apply_unitary_bmm" if gate is None else gate


def _integral_wires(gate, wires, count):
    """The wires of any accepted form (NumPy integers, a range, an array) as a list of ints."""
    if isinstance(wires, numbers.Integral) and count == 1:
        return [operator.index(wires)]
    checked_wire_list(wires, _owner(gate), "wires", "one wire (an int or a one-element list)" if count == 1
                      else "a list or tuple of %d wires" % count)
    for w in wires:
        if not isinstance(w, numbers.Integral):
            raise TypeError("%s: wires should be whole numbers, got %s" % (_owner(gate), type(w).__name__))
    return [operator.index(w) for w in wires]


def _apply(state, mat, wires, gate, dtype_and_device_checked):
    """``apply_unitary_bmm`` of the gate ``gate`` (None: a call of it by name);
    ``dtype_and_device_checked`` where the caller has refused a matrix of another dtype or
    device than the state, which spares reading them again."""
    wires = _gate_wires(gate, wires, mat)
    # Repeated wires would mix up the axes and -1 would take the batch axis.
    if len(set(wires)) != len(wires) or any(w < 0 for w in wires):
        raise ValueError("wires of a gate must be distinct and non-negative")
    num_wires = state.ndim - 1
    for w in wires:
        if w >= num_wires:
            raise missing_wire(w, num_wires)
    return fused("apply_unitary_bmm", lambda: _one_pass_applies(state, mat, wires, dtype_and_device_checked),
                 lambda: _one_pass(state, mat, wires), lambda: _apply_by_permutes(state, mat, wires))


def _one_pass_applies(state, mat, wires, dtype_and_device_checked):
    """Whether the engine's one-pass gate takes these inputs (QTensors, and a matrix
    sized for the wires, as the caller has checked): at least one wire, a complex state
    [batch, 2, ..., 2], a matrix of its dtype and device, shared [d, d] or one per sample
    [batch, d, d]. The sequence takes any other form: it raises its own errors (a matrix
    of more axes fails in the product), or computes what its permutes compute (a real
    state, or a matrix of another precision, goes by the product's dtype rules)."""
    if not wires:
        return False
    xs, xm = state.data, mat.data
    dtype = xs.dtype
    if dtype not in (kcomplex64, kcomplex128):
        return False
    if not dtype_and_device_checked and (xm.dtype != dtype or xm.device != xs.device):
        return False
    shape, mat_shape = xs.shape, xm.shape
    if shape[1:] != [2] * (len(shape) - 1):
        return False
    return len(mat_shape) == 2 or (len(mat_shape) == 3 and mat_shape[0] == shape[0])


def _one_pass(state, mat, wires):
    """The one-pass engine operation and its gradient links."""
    xs, xm = state.data, mat.data
    wires = [int(w) for w in wires]
    per_sample = xm.ndim > 2
    return _kelto.apply_gate(xs, xm, wires, False), [
        (state, lambda g: _kelto.apply_gate(g, xm, wires, True), (xm,)),
        (mat, lambda g: _kelto.apply_gate_matrix_grad(g, xs, wires, per_sample), (xs,))]


def _apply_by_permutes(state, mat, wires):
    """The sequence an export records: wires to the front, one product per sample, back."""
    devices_dims = [w + 1 for w in wires]
    permute_to = list(range(state.ndim))
    for axis in sorted(devices_dims, reverse=True):
        del permute_to[axis]
    permute_to = permute_to[:1] + devices_dims + permute_to[1:]
    permute_back = [int(a) for a in np.argsort(permute_to)]
    shape = state.shape
    permuted = tensor.reshape(tensor.permute(state, permute_to), [shape[0], mat.shape[-1], -1])
    if mat.ndim > 2:
        _check_data_batch_size_before_unitary_bmm(mat, permuted)
        new_state = tensor.matmul(mat, permuted)
    else:
        new_mat = tensor.broadcast_to(mat, [permuted.shape[0]] + mat.shape)
        new_state = tensor.matmul(new_mat, permuted)
    new_state = tensor.reshape(new_state, shape)
    return tensor.permute(new_state, permute_back)
