"""One forward call of a circuit layer as its backward sees it, and the gradient closures
that carry it.

A call's record (``CircuitCall``) holds what that call's backward reads: its input, the
weights its circuits ran with, its outputs (the finite-difference reference) and its
Jacobians. The closures on the call's graph nodes hold the record, so a later call of the
same layer never changes an earlier call's gradients; the layer's ``history_expectation``,
``_jacobian`` and ``_x_jacobian`` only show the latest values, written here from the record.
"""
import math
from typing import NamedTuple, Tuple

from zazezad.tensor import QTensor


def check_tensor_input(x, layer_name):
    """Refuses an input that is not a QTensor, with a TypeError naming the layer: the
    layers read its shape, dtype, device and data."""
    if not isinstance(x, QTensor):
        raise TypeError("%s takes a QTensor input, got %s" % (layer_name, type(x).__name__))


def input_reader(x):
    """What a gradient closure calls for the input's data when the backward runs: its
    values then, in the shape the forward read (a new shape given to the input since, by
    ``reshape_``, is undone)."""
    shape = x.shape

    def read():
        data = x.data
        if data.shape != shape and data.size == math.prod(shape):
            return data.reshape(shape)
        return data
    return read


class CircuitCall:
    """The input (``read_input()`` its data as the backward reads it), the weights
    ``param`` and the ``outputs`` of one forward call, and the Jacobians its gradients
    computed (``jacobians``, by the layer field that shows them; ``shared`` for Jacobians
    that its input and weight gradients share)."""

    __slots__ = ("read_input", "param", "outputs", "jacobians", "_shared")

    def __init__(self, x, layer_name):
        check_tensor_input(x, layer_name)
        self.read_input = input_reader(x)
        self.param = None
        self.outputs = None
        self.jacobians = {}
        self._shared = None

    def finish(self, layer, param, outputs):
        """The call's weights and outputs; the layer's ``history_expectation`` becomes a
        copy of the outputs (the call keeps its own)."""
        self.param = param
        self.outputs = outputs
        layer.history_expectation = outputs.copy()
        return self

    def shared(self, compute):
        """The Jacobians both gradients of the call use, computed by the first that asks."""
        if self._shared is None:
            self._shared = compute()
        return self._shared


def keep_jacobian(layer, field, jacobian, call=None):
    """Show a gradient's Jacobian on the layer under ``field`` (``_jacobian``,
    ``_x_jacobian``, ...) and, for a call's gradient, in that call's record."""
    if call is not None:
        call.jacobians[field] = jacobian
    setattr(layer, field, jacobian)


# ---- the gradient closures

class CallForm(NamedTuple):
    """How a layer's gradient methods take a call: the layer attribute holding the circuit
    and the attributes of the circuit resources they take after ``delta``."""
    circuit: str
    resources: Tuple[str, ...]

    def __call__(self, layer, call):
        return call_closures(layer, call, self)


# Circuit functions that run on the layer's machine, qubits and classical bits.
ON_MACHINE = CallForm("m_prog_func", ("m_qubits", "m_cubits", "m_machine"))
# Circuit functions that take qubit and classical-bit counts and build their machine where they run.
COUNTED = CallForm("m_prog_func", ("m_qubits", "m_cubits"))
# Circuit functions that own their machine.
OWN_MACHINE = CallForm("m_prog_func", ())
# The SDK's variational circuits: a wrapper object run on the layer's machine.
VARIATIONAL = CallForm("vqc_wrapper", ("m_qubits", "m_cubits", "m_machine"))


def call_closures(layer, call, form):
    """(input_df, weight_df) of one call: each hands the upstream gradient to the layer's
    ``_grad_x`` or ``_grad`` with the circuit, the call's input data and weights, the
    layer's rule, step and resources as they are when the backward runs, the call's
    outputs, and the record as ``call``."""
    def arguments():
        return ((getattr(layer, form.circuit), call.read_input(), call.param, layer._diff_method, layer.delta)
                + tuple(getattr(layer, name) for name in form.resources) + (call.outputs,))

    def input_df(g):
        return layer._grad_x(g, *arguments(), call=call)

    def weight_df(g):
        return layer._grad(g, *arguments(), call=call)
    return input_df, weight_df


def stacked_closures(layer, call):
    """(input_df, weight_df) of one call of the data-parallel layer: the first to run
    evaluates both Jacobians of the batch in one stacked evaluation, the call's record
    keeps them for the other and for any later backward through the call."""
    def gradient(g, weight_or_x):
        arguments = (layer.m_prog_func, layer.vornak_function, call.read_input(), call.param, layer._diff_method,
                     layer.delta, call.outputs)
        x_jacobian, w_jacobian = call.shared(lambda: layer._stacked_jacobians(g, *arguments, call=call))
        return layer._all_grad(g, *arguments, x_jacobian, w_jacobian, weight_or_x)
    return (lambda g: gradient(g, False)), (lambda g: gradient(g, True))


def candidate_closures(layer, call, circuit, circuits, select_para_keys, chosen):
    """The weight closures of one call of the layer over candidate parameter groups, one
    per chosen candidate (key, value) in ``chosen``, in order: the circuit function and
    the selection are the call's arguments, a later call may bring others."""
    def df(g, key, index):
        return layer._grad(g, circuit, circuits, select_para_keys, call.read_input(), key, call.param,
                           layer._diff_method, layer.delta, call.outputs, None, index, call=call)
    # Each closure names its candidate and position in its defaults.
    return [(value, lambda g, key=key, index=index: df(g, key, index), key + " grad quantum")
            for index, (key, value) in enumerate(chosen)]
