"""
a wrapper use qiskit in kelto
"""
import math
import random
import numpy as np
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
from zazezad.tensor.tensor import QTensor
from zazezad.utils.utils import validate_compatible_input, validate_compatible_grad, validate_compatible_output
from zazezad.qnn.utils.adapter_layer import Adapterlayer, _per_sample_forward
from zazezad import _core
from zazezad.qnn._shift import fill_sample_jacobian, moved_copy, shifted_difference

CoreTensor = _core.Tensor

random.seed(1234)

_RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input]"
_SELECTOR_MESSAGE = "if_calc_x_grad should be 1 or 0"


def _bridge_forward(layer, x):
    """The forward pass both qiskit layers share; the closures call ``layer._grad_cir``,
    so each layer's own backward entry is reached."""
    return _per_sample_forward(
        layer, x, rank_message=_RANK_MESSAGE, batch_size=_validate_kelto_batchsize,
        check_input=validate_compatible_input, check_output=validate_compatible_output,
        run=lambda np_x, np_para: _qiskitbridge_run(layer._quantum_circuits, np_x, np_para),
        entry=lambda g, npx, np_para, selector: layer._grad_cir(g, layer._quantum_circuits, npx, np_para,
                                                                selector))


def _select_gradient(g, qiskit_cir, npx, npp, if_calc_x_grad, x_grad, w_grad):
    """Validate the upstream gradient, then route selector 1 to ``x_grad`` and 0 to ``w_grad``."""
    g = validate_compatible_grad(g)
    num_grad = math.prod(g.shape[1:])
    if if_calc_x_grad == 1:
        return x_grad(g, num_grad, npx, npp, qiskit_cir)
    if if_calc_x_grad == 0:
        num_para = math.prod(np.shape(npp))
        return w_grad(g, num_grad, num_para, npx, npp, qiskit_cir)
    raise ValueError(_SELECTOR_MESSAGE)


class QiskitBridge(Adapterlayer):
    """
    A layer that runs qiskit circuits forward and backward in this package's form.

    :param qiskit_circuits: an object that defines the qiskit circuits, the backend and
        the run function ``run(x=sample, w=weights)``
    :param para_num: the number of parameters
    :return: a module that can run qiskit circuits

    Example::

        import numpy as np
        import qiskit
        from qiskit.circuit import Parameter as QiskitParameter
        from zazezad.tensor import QTensor
        from zazezad.qnn.utils.qiskitbridge import QiskitBridge

        class QiskitCircuits:
            def __init__(self, backend, shots=1000):
                self.n_qubits = 4
                self.circuit = qiskit.QuantumCircuit(4)
                self.inputs = [QiskitParameter("x%d" % i) for i in range(4)]
                self.weights = [QiskitParameter("w%d" % i) for i in range(4)]
                for q in range(4):
                    self.circuit.ry(self.inputs[q], q)
                    self.circuit.rx(self.weights[q], q)
                self.circuit.measure_all()
                self.backend = backend
                self.shots = shots

            def run(self, x, w):
                bound = self.circuit.assign_parameters(
                    dict(zip(self.inputs + self.weights, list(x) + list(w))))
                counts = self.backend.run(bound, shots=self.shots).result().get_counts()
                probs = np.zeros(16)
                for key, count in counts.items():
                    probs[int(key, 2)] = count / self.shots
                return probs

        layer = QiskitBridge(QiskitCircuits(qiskit.Aer.get_backend("qasm_simulator")), 4)
        x = QTensor(np.ones([2, 4]), requires_grad=True)
        y = layer(x)
        y.backward()
    """

    def __init__(self, qiskit_circuits, para_num):
        super().__init__(qiskit_circuits, para_num)

    def forward(self, x: QTensor):
        return _bridge_forward(self, x)

    def _grad_cir(self, g, qiskit_cir, npx, npp, if_calc_x_grad):
        """
        _grad_cir
        """
        return _select_gradient(g, qiskit_cir, npx, npp, if_calc_x_grad,
                                _qiskitbridge_x_grad, _qiskitbridge_w_grad)


def _qiskitbridge_w_grad(g, num_grad, num_para, npx, npp, qiskit_cir):
    """
    _qiskitbridge_w_grad
    """
    if npx.ndim == 1:
        grad_param = np.zeros([1, num_grad, num_para])
    else:
        grad_param = np.zeros([npx.shape[0], num_grad, npp.shape[0]])
    fill_sample_jacobian(grad_param, npx, npp.shape[0], lambda np_x, j: _fun_w_grad_v2(np_x, npp, qiskit_cir, j),
                         validate_compatible_input)
    return CoreTensor(np.einsum("ij,ijk->k", g, grad_param))


def _qiskitbridge_x_grad(g, num_grad, npx, npp, qiskit_cir):
    batch = 1 if npx.ndim == 1 else npx.shape[0]
    grad_x = np.zeros([batch, num_grad, npx.shape[-1]])
    fill_sample_jacobian(grad_x, npx, grad_x.shape[2], lambda np_x, j: _fun_x_grad_v2(np_x, npp, qiskit_cir, j),
                         validate_compatible_input)
    grad = np.einsum("ij,ijk->ik", g, grad_x)
    if npx.ndim == 1:
        grad = grad.reshape(grad.size)  # the input's own one-dimensional shape
    return CoreTensor(grad)


class QiskitBridgeV2(Adapterlayer):
    """
    A wrapper that runs qiskit circuits forward and backward in this package's form.

    :param qiskit_circuits: a class that defines the qiskit circuits, the backend and
        the run function ``run(x=sample, w=weights)``
    :param para_num: `int`, the number of parameters
    :return: a module that can run qiskit circuits

    Example::

        import numpy as np
        import qiskit
        from qiskit.quantum_info import Pauli, Statevector
        from zazezad.nn.module import Module
        from zazezad.qnn.utils.qiskitbridge import QiskitBridgeV2

        class QiskitCircuits:
            def run(self, x, w):
                x = np.asarray(x, dtype=np.float64)
                w = np.asarray(w, dtype=np.float64).reshape(4, 6)
                qc = qiskit.QuantumCircuit(4)
                qc.initialize(x / np.linalg.norm(x), range(4))
                for q in range(4):
                    qc.rz(w[q, 0], q)
                    qc.ry(w[q, 1], q)
                    qc.rz(w[q, 2], q)
                for column in (3, 4, 5):
                    for q in range(4):
                        qc.cx(q, (q + 1) % 4)
                    for q in range(4):
                        qc.ry(w[q, column], q)
                state = Statevector(qc)
                return np.real(state.expectation_value(Pauli("IIIZ")))

        class Model(Module):
            def __init__(self):
                super().__init__()
                self.qlayer = QiskitBridgeV2(QiskitCircuits(), 24)

            def forward(self, x):
                return self.qlayer(x) * 0.5 + 0.5
    """

    def __init__(self, qiskit_circuits, para_num):
        super().__init__(qiskit_circuits, para_num)

    def forward(self, x: QTensor):
        return _bridge_forward(self, x)

    def _grad_cir(self, g, qiskit_cir, npx, npp, if_calc_x_grad):
        """
        _grad_cir
        """
        return _select_gradient(g, qiskit_cir, npx, npp, if_calc_x_grad,
                                _qiskitbridge_v2_x_grad_fun, _qiskitbridge_v2_w_grad_fun)


def _qiskitbridge_v2_x_grad_fun(g, num_grad, npx, npp, qiskit_cir):
    """
    _qiskitbridge_x_grad_fun
    """
    return _qiskitbridge_x_grad(g, num_grad, npx, npp, qiskit_cir)


def _qiskitbridge_v2_w_grad_fun(g, num_grad, num_para, npx, npp, qiskit_cir):
    """
    _qiskitbridge_w_grad_fun
    """
    return _qiskitbridge_w_grad(g, num_grad, num_para, npx, npp, qiskit_cir)


def _fun_w_grad_v2(np_x, npp, qiskit_cir, j):
    """
    _fun_w_grad_v2
    """
    return shifted_difference(lambda step: np.array(_qiskitbridge_run(qiskit_cir, np_x, moved_copy(npp, j, step))))


def _fun_x_grad_v2(np_x, npp, qiskit_cir, j):
    """
    _fun_x_grad_v2
    """
    return shifted_difference(lambda step: np.array(_qiskitbridge_run(qiskit_cir, moved_copy(np_x, j, step), npp)))


def _qiskitbridge_run(quantum_circuits, np_x, np_para):
    if np_para is not None:
        return quantum_circuits.run(x=np_x, w=np_para)
    return quantum_circuits.run(x=np_x)


def _validate_kelto_batchsize(x):
    if x.ndim == 1:
        return 1
    return x.shape[0]
