"""
PQC
"""
import re
import numpy as np

import verazara.veRazara as pm
from verazara import *  # noqa: F401,F403
from verazara.Visualization.circuit_draw import *  # noqa: F401,F403

from zazezad.utils.initializer import zeros
from zazezad.nn.module import Module, Parameter
from zazezad.tensor.tensor import QTensor  # noqa: F401  part of the module's names
from zazezad import _core
from zazezad.utils.arguments import exact_type_or_none
from zazezad.qnn._shift import circuit_layer_output, shifted_difference, shifted_weights, weight_accumulator
from zazezad.qnn._shift import check_input_shape as _check_input_shape
from zazezad.qnn._shift import check_on_host as _check_on_host
from zazezad.qnn._shift import input_reader as _input_reader

CoreTensor = _core.Tensor

__all__ = ["PQCLayer", "Hamiltonian", "CNOT_RZ_REP_CIRCUITS", "paramterized_quautum_circuits"]


class PQCLayer(Module):
    """
    Parameterized quantum circuit layer on 4 qubits whose parameters can be trained. Each
    sample is encoded by H and RZ(x[q]) on qubit q (columns 0 to 3) and by a ZZ-style
    phase RZ(x[4 + q]) between qubits q and q + 1 (columns 4 to 6); an RX layer and
    ``rep`` blocks of a CNOT chain and RZ rotations, all with trainable angles, follow.
    The outputs are the expectation values of the Pauli strings in ``measure_qubits``.

    :param machine: `str` - "cpu", the CPU simulation this layer runs on.
    :param quantum_number: `int` - number of qubits; the encoding needs 4 (the default).
    :param rep: `int` - number of CNOT-RZ blocks, default 3.
    :param measure_qubits: `str` - Pauli strings separated by white space, one output
        each, default "Z0 Z1".

    Input: a real tensor of shape [batch, 7], one row of 7 encoding angles per sample.
    Another shape raises a ValueError.

    Output: a float64 tensor of shape [batch, number of Pauli strings]. The weights
    ([quantum_number * (rep + 1)], zeros at the start) get their gradient from the
    parameter-shift rule; the input's gradient is zero.

    Example::

        import numpy as np
        from zazezad.qnn.pqc import PQCLayer
        from zazezad.tensor import QTensor
        layer = PQCLayer()
        y = layer(QTensor(np.random.rand(3, 7)))  # shape [3, 2]
        y.backward()
    """

    def __init__(self, machine: str = "cpu", quantum_number: int = 4, rep: int = 3, measure_qubits="Z0 Z1"):
        """
        machine: 'str' - compute machine
        quantum_number: 'int' - number of qubits
        rep: 'int' - Ansatz circuits repeat block times
        measure_qubits: 'str' - measure qubits
        """
        exact_type_or_none(machine, "machine", str)
        super(PQCLayer, self).__init__()
        self.machine = machine
        if machine != "cpu":
            raise ValueError("machine only tested on cpu simulation")
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.qlist = self.machine.qAlloc_many(quantum_number)
        self.history_expectation = []
        self.weights = Parameter([quantum_number * rep + quantum_number], zeros)
        self.measure_qubits = re.split(r"\s", measure_qubits)
        self._rep = rep

    def forward(self, x):
        """
            forward function
        """
        _check_on_host(self, x, "PQCLayer")
        _check_input_shape(x, "PQCLayer", ["batch", 7])
        self.history_expectation = []
        batchsize = x.shape[0]
        batch_exp = np.zeros([batchsize, len(self.measure_qubits)])
        if batchsize == 1:
            prog = paramterized_quautum_circuits(x.data, self.weights.data, self.qlist, self._rep)
            _sample_expectations(self, prog, batch_exp, 0)
        else:
            for b in range(batchsize):
                xdata_ = x.data.select([str(b), ":"])
                prog = paramterized_quautum_circuits(xdata_, self.weights.data, self.qlist, self._rep)
                _sample_expectations(self, prog, batch_exp, b)

        layer = self
        read_input = _input_reader(x)
        history = list(self.history_expectation)  # this call's own, whatever readers do to theirs

        def weights_grad(g):
            return _parashift_grad(g, paramterized_quautum_circuits, read_input(), layer.weights.data, layer.machine,
                                   layer.qlist, layer._rep, layer.measure_qubits, history)

        return circuit_layer_output(batch_exp, x, self.weights, weights_grad)


def _sample_expectations(layer, prog, batch_exp, b):
    """Row b of the output: one expectation per measure string, kept in the history too."""
    for i, mq in enumerate(layer.measure_qubits):
        hamiltion = Hamiltonian(mq)
        value = layer.machine.get_expectation(prog, hamiltion, layer.qlist)
        layer.history_expectation.append(value)
        batch_exp[b, i] = value


def _parashift_grad(g, ForwardFunc, x: CoreTensor, weights: CoreTensor, machine, qlists, rep, measure_qubits,
                    history_expectation: list, delta: float = np.pi / 2):
    """
    _parashift_grad.
    """
    exact_type_or_none(history_expectation, "history_expectation", list)
    g = np.array(g)
    batchsize = x.shape[0]
    num_para, grad, flat_grad = weight_accumulator(weights)
    for k in range(num_para):
        for b in range(batchsize):
            x_ = x.select([str(b), ":"])
            for i, mq in enumerate(measure_qubits):
                hamiltion = Hamiltonian(mq)

                def run(step):
                    prog = ForwardFunc(x_, shifted_weights(weights, k, step), qlists, rep)
                    return machine.get_expectation(prog, hamiltion, qlists)
                flat_grad[k] += g[b, i] * shifted_difference(run, delta)
    return CoreTensor(grad)


def CNOT_RZ_REP_CIRCUITS(qubits, param, rep: int = 3):
    """
    CNOT_RZ_REP_CIRCUITS
    """
    p = np.array(param).squeeze()
    n = len(qubits)
    circuit = pm.GateCircuit()
    for q in range(n):
        circuit.insert(pm.RX(qubits[q], p[q]))
    for r in range(rep):
        for q in range(n - 1):
            circuit.insert(pm.CNOT(qubits[q], qubits[q + 1]))
        for q in range(n):
            circuit.insert(pm.RZ(qubits[q], p[(r + 1) * n + q]))
    return circuit


def paramterized_quautum_circuits(input: CoreTensor, param: CoreTensor, qubits, rep: int):
    """
    use morvex to define circuit

    """
    x = np.array(input).squeeze()
    circuit = pm.GateCircuit()
    for q in range(4):
        circuit.insert(pm.H(qubits[q]))
    for q in range(4):
        circuit.insert(pm.RZ(qubits[q], x[q]))
    # Each later qubit gets a ZZ-style phase with its left neighbour.
    for q in range(3):
        circuit.insert(pm.CNOT(qubits[q], qubits[q + 1]))
        circuit.insert(pm.RZ(qubits[q + 1], x[4 + q]))
        circuit.insert(pm.CNOT(qubits[q], qubits[q + 1]))
    circuit.insert(CNOT_RZ_REP_CIRCUITS(qubits, param, rep))
    prog = pm.QProg()
    prog.insert(circuit)
    return prog


def Hamiltonian(input: str):
    """
        :param input: expect measure qubits.
        :return: Hamiltonian operator

        Examples::
        Hamiltonian("Z0 Z1" )
    """
    exact_type_or_none(input, "input", str)
    return PauliOperator(input, 1).toHamiltonian(True)
