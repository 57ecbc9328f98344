"""
a wrapper use cirq in kelto
"""
import math
import random
import numpy as np
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
from zazezad.tensor.tensor import QTensor
from zazezad.qnn.utils.adapter_layer import Adapterlayer, _per_sample_forward
from zazezad.utils.utils import validate_compatible_input, validate_compatible_grad, validate_compatible_output, \
    get_circuit_symbols, bind_cirq_symbol, merge_cirq_paramsolver
from zazezad import _core
from zazezad.qnn._shift import fill_sample_jacobian, moved_copy, shifted_difference
from zazezad.qnn.hybridlayer import _validate_kelto_batchsize  # noqa: F401  replaced below

CoreTensor = _core.Tensor

random.seed(1234)

_RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input] or 1dim [input]"
_INPUT_GRAD_MESSAGE = ("CirqBridge supports input encoded into qubits,"
                       "                     and not support calculate input's grad")


class CirqBridge(Adapterlayer):
    """
    A layer that trains a cirq circuit whose angles are symbols: parameter symbols are
    bound to the layer's weights, input symbols to the features of one sample.

    :param cirq_vqc: an object holding the cirq circuit as ``_circuit`` and a function
        ``run(resolver, sample)`` that evaluates it for one set of symbol values
    :param para_num: the number of trainable parameters

    Example::

        import cirq
        import numpy as np
        import sympy
        from zazezad.tensor import QTensor
        from zazezad.qnn.utils.cirqbridge import CirqBridge

        class CirqCircuit:
            def __init__(self):
                q = cirq.LineQubit.range(2)
                x0, x1, w0, w1 = sympy.symbols("x0 x1 w0 w1")
                self._circuit = cirq.Circuit(cirq.ry(x0)(q[0]), cirq.ry(x1)(q[1]),
                                             cirq.rx(w0)(q[0]), cirq.rx(w1)(q[1]),
                                             cirq.CNOT(q[0], q[1]))
                self.simulator = cirq.Simulator()
                self.qubits = q

            def run(self, resolver, sample):
                result = self.simulator.simulate(self._circuit, param_resolver=resolver)
                return np.abs(result.final_state_vector) ** 2

        layer = CirqBridge(CirqCircuit(), 2)
        y = layer(QTensor(np.ones([3, 2])))
        y.backward()
    """

    def __init__(self, cirq_vqc, para_num):
        super().__init__(cirq_vqc, para_num)
        self._param_symbols_list, self._input_symbols_list = get_circuit_symbols(cirq_vqc._circuit)

    def forward(self, x: QTensor):
        return _per_sample_forward(
            self, x, rank_message=_RANK_MESSAGE, batch_size=_validate_kelto_batchsize,
            check_input=validate_compatible_input, check_output=validate_compatible_output,
            run=lambda np_x, np_para: _bound_run(self._quantum_circuits, np_para, np_x,
                                                 self._param_symbols_list, self._input_symbols_list),
            entry=lambda g, npx, np_para, selector: self._grad_cir(
                g, self._quantum_circuits, npx, np_para, self._param_symbols_list,
                self._input_symbols_list, selector),
            refused_input_grad=_INPUT_GRAD_MESSAGE)

    def _grad_cir(self, g, cirq_cir, npx, npp, param_symbols_list, input_symbols_list, if_calc_x_grad):
        """
        _grad_cir
        """
        g = validate_compatible_grad(g)
        num_grad = math.prod(g.shape[1:])
        if if_calc_x_grad == 1:
            raise NotImplementedError(" Not Implemented! ")
        if if_calc_x_grad == 0:
            num_para = math.prod(npp.shape)
            return _cirqbridge_v2_w_grad(g, num_grad, num_para, npx, npp, cirq_cir,
                                         input_symbols_list, param_symbols_list)
        raise ValueError("if_calc_x_grad should be 1 or 0")


def _bound_run(cirq_cir, weights, np_x, param_symbols_list, input_symbols_list):
    """One ``run`` of the circuit with fresh bindings of the weights and the sample's values."""
    param_symbols = bind_cirq_symbol(weights, param_symbols_list)
    input_symbols = bind_cirq_symbol(np_x, input_symbols_list)
    resolver = merge_cirq_paramsolver(param_symbols, input_symbols)
    return cirq_cir.run(resolver, np_x)


def _cirqbridge_v2_w_grad(g, num_grad, num_para, npx, npp, cirq_cir, input_symbols_list, param_symbols_list):
    """
    _cirqbridge_v2_w_grad
    """
    if npx.ndim == 1:
        grad_param = np.zeros([1, num_grad, num_para])
    else:
        grad_param = np.zeros([npx.shape[0], g.shape[1], npp.shape[0]])

    def column(np_x, j):
        return shifted_difference(lambda step: np.array(_bound_run(
            cirq_cir, moved_copy(npp, j, step), np_x, param_symbols_list, input_symbols_list)))
    fill_sample_jacobian(grad_param, npx, npp.shape[0], column, validate_compatible_input)
    grad = np.einsum("ij,ijk->k", g, grad_param)
    return CoreTensor(grad)


def _validate_kelto_batchsize(x):  # noqa: F811  this module's own, replacing the import
    if x.ndim == 1:
        return 1
    return x.shape[0]
