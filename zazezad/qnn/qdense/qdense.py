"""
QDense
"""
import numpy as np

import verazara.veRazara as pm
from verazara import *  # noqa: F401,F403  PauliOperator and the rest of the SDK's names

from zazezad.tensor import tensor
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _graph
from zazezad.nn.module import Module
from zazezad import _core
from zazezad.utils.arguments import exact_type_or_none
from zazezad.qnn._shift import check_input_shape as _check_input_shape
from zazezad.qnn._shift import check_on_host as _check_on_host
from zazezad.qnn._shift import input_reader as _input_reader
from zazezad.qnn._shift import moved_copy

CoreTensor = _core.Tensor

__all__ = ["QDense", "qdense_circuit"]


class QDense(Module):
    """
    Quantum linear module: each row of ``input_channels`` features is encoded on as many
    qubits, and the Pauli-Z expectation values of the first ``output_channels`` qubits are
    the row's outputs. The input's gradient comes from finite differences.

    :param input_channels: `int` - number of input features, one qubit each.
    :param output_channels: `int` - number of outputs per row, one qubit each, so
        1 <= output_channels < input_channels (QDense(6, 2), QDense(4, 3)). The CNOT after
        feature i joins qubit i to qubit (i + output_channels) mod input_channels, so a
        multiple of input_channels (0 included: QDense(4, 4), QDense(2, 4), any QDense(1, n))
        would put both ends of every CNOT on one qubit and is refused here with a
        ValueError; other sizes above input_channels leave outputs without a qubit, and
        the machine refuses them in the forward pass.
    :param machine: `str` - "cpu" or "CPU", the CPU simulation this layer runs on.
    :return: a quantum linear layer.

    Input: a real tensor of shape [batch, input_channels]. Another rank raises a
    ValueError naming that shape; another number of features raises "Input feature dim
    and input channels not same.".

    Output: a tensor of shape [batch, output_channels] in the default dtype
    (`get_default_dtype()`, float32 unless changed). The input's gradient comes from
    one-sided finite differences; the layer has no weights.

    Example::

        import numpy as np
        from zazezad.qnn.qdense import QDense
        from zazezad.tensor import QTensor

        layer = QDense(6, 2)
        x = QTensor(np.random.rand(4, 6), requires_grad=True)
        y = layer(x)
        y.backward()
    """

    def __init__(self, input_channels, output_channels, machine: str = "cpu"):
        exact_type_or_none(machine, "machine", str)
        super().__init__()
        if machine != "cpu" and machine != "CPU":
            raise ValueError("machine only tested on cpu simulation")
        if input_channels and output_channels % input_channels == 0:
            raise ValueError("QDense(%d, %d): output_channels must not be a multiple of input_channels, or every "
                             "CNOT of the circuit would act on one qubit" % (input_channels, output_channels))
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.input_channel = input_channels
        self.quantum_number = input_channels
        self.out_dim = output_channels
        self.qlist = self.machine.qAlloc_many(input_channels)
        self.history_expectation = []

    def __del__(self):
        # A layer whose construction was refused owns no machine.
        machine = self.__dict__.get("machine")
        if machine is not None:
            machine.finalize()

    def forward(self, x: tensor.QTensor):
        _check_on_host(self, x, "QDense")
        _check_input_shape(x, "QDense", ["batch", "input_channels"])
        read_input = _input_reader(x)
        data = _q_linear(x.data, self.quantum_number, self.qlist, self.machine, self.out_dim)
        # Readers get a copy: the backward keeps this call's own outputs.
        self.history_expectation = [list(row) for row in data]
        requires_grad = x.requires_grad
        layer = self

        def _backward(g):
            return _q_linear_grad(g, read_input(), layer.quantum_number, layer.qlist, layer.machine, layer.out_dim,
                                  data)
        nodes = _graph.graph_nodes([(x, _backward, "")], _graph.wants_grad)
        return _graph.reads_only(QTensor(data=data, requires_grad=requires_grad, nodes=nodes), (x.data,))


def qdense_circuit(inputs, qnum, qlist, machine, out_dim):
    """The Pauli-Z expectation values of qubits 0 .. out_dim - 1 for one row ``inputs``."""
    circuit = pm.GateCircuit()
    for idx in range(qnum):
        circuit.insert(pm.X(qlist[idx]))
    for idx in range(qnum):
        circuit.insert(pm.H(qlist[idx]))
    state = 0
    for value in inputs:
        circuit.insert(pm.RY(qlist[state % qnum], value))
        circuit.insert(pm.CNOT(qlist[state % qnum], qlist[(state + out_dim) % qnum]))
        state = state + 1
    prog = pm.QProg()
    prog.insert(circuit)
    result = []
    for k in range(out_dim):
        hamiltonian = PauliOperator("Z" + str(k), 1).toHamiltonian(True)  # noqa: F405
        result.append(machine.get_expectation(prog, hamiltonian, qlist))
    return result


def _checked_batch(inputs, qnum):
    arr = np.array(inputs)
    rows, fdim = arr.shape
    if fdim != qnum:
        raise ValueError("Input feature dim and input channels not same.")
    return arr


def _q_linear(inputs, qnum, qlist, machine, out_dim):
    """The row outputs of every row of the batch ``inputs``, in row order."""
    arr = _checked_batch(inputs, qnum)
    results = []
    for i in range(arr.shape[0]):
        results.append(qdense_circuit(arr[i], qnum, qlist, machine, out_dim))
    return results


def _q_linear_grad(g, inputs, qnum, qlist, machine, out_dim, history_expectation, delta=1e-4):
    """
    The input gradient of sum(g * outputs) by one-sided differences, one feature at a time:
    grad[j, f] = sum over k of g[j, k] * (E_k(x_j + delta * e_f) - base[j][k]) / delta,
    where base is ``history_expectation`` or, when that is None, the outputs at ``inputs``.
    """
    if history_expectation is None:
        base = _q_linear(inputs, qnum, qlist, machine, out_dim)
    else:
        base = history_expectation
    arr = _checked_batch(inputs, qnum)
    upstream = np.array(g.data if isinstance(g, QTensor) else g)
    linear_grad = np.zeros_like(arr)
    for j in range(arr.shape[0]):
        for f in range(arr.shape[1]):
            # the shift is held in the batch's element type
            exp2 = qdense_circuit(moved_copy(arr[j], f, delta), qnum, qlist, machine, out_dim)
            total = 0
            for k in range(out_dim):
                total += upstream[j][k] * (exp2[k] - base[j][k]) / delta
            linear_grad[j, f] = total
    return CoreTensor(linear_grad)


if __name__ == "__main__":
    demo_layer = QDense(4, 2)
    demo_x = QTensor(np.linspace(0.1, 0.8, 8).reshape(2, 4), requires_grad=True)
    demo_y = demo_layer(demo_x)
    print(demo_y)
    demo_y.backward()
    print(demo_x.grad)
