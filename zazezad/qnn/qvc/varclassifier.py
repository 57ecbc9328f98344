"""
QVC Model
"""
import numpy as np
import verazara as pm
from verazara import *  # noqa: F401,F403  the noisy run measures with the SDK's Measure
from verazara.Visualization.circuit_draw import *  # noqa: F401,F403
from zazezad.tensor import tensor
from zazezad.nn.parameter import Parameter
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _graph
from zazezad.nn.module import Module
from zazezad import _core
from zazezad.qnn import _shift

CoreTensor = _core.Tensor


def qvc_circuits_with_noise(input, weights, qlist, clist, qvm):
    """
    add noisemodel
    """

    def get_cnot(nqubits):
        return _cnot_ring(nqubits)

    def basisstate(xx, nqubits):
        circult = pm.GateCircuit()
        for i in range(len(nqubits)):
            if xx[i] == 1:
                circult.insert(pm.X(nqubits[i]))
        return circult

    def Rot(weights_j, qubits):
        return _rotation_block(weights_j, qubits)

    def build_circult(weights, xx, nqubits):
        circult = pm.GateCircuit()
        circult.insert(basisstate(xx, nqubits))
        for i in range(weights.shape[0]):
            weights_i = weights[i, :, :]
            for j in range(len(nqubits)):
                circult.insert(Rot(weights_i[j], nqubits[j]))
            circult.insert(get_cnot(nqubits))
        circult.insert(pm.Z(nqubits[0]))
        prog = pm.QProg()
        prog.insert(circult)
        return prog

    weights = weights.reshape([2, 4, 3])
    prog = build_circult(weights, input, qlist)
    prog.insert(Measure(qlist[0], clist[0]))  # noqa: F405
    result = qvm.run_with_configuration(prog, clist, 1000)
    counts = np.array(list(result.values()))
    return counts / 1000


class Qvc(Module):
    """
    Quantum variational classifier on 4 qubits. Each sample is a basis state: qubit i is
    flipped to |1> where the sample's value i is 1. Every layer of the weights then
    applies RZ, RY, RZ to each qubit and a ring of CNOTs, and a final Z acts on qubit 0,
    whose probabilities are the output.

    :param shape: shape of the trainable weights, [layers, 4, 3]: three rotation angles
        per qubit and layer.
    :param q_delta: step of the forward differences that give the weights' gradient,
        default 1e-2.

    Input: a tensor of shape [batch, 1, 4], one row of four 0/1 values per sample (a
    [batch, 4] tensor must be reshaped to [batch, 1, 4] first). Another shape raises a
    ValueError.

    Output: a float64 tensor of shape [batch, 2]: for each sample the probabilities that
    qubit 0 reads 0 and 1. Only the weights get a gradient.

    Example::

        import numpy as np
        from zazezad.qnn.qvc.varclassifier import Qvc
        from zazezad.tensor import QTensor
        layer = Qvc([2, 4, 3])
        x = QTensor(np.array([[[0, 1, 0, 1]], [[1, 1, 0, 0]]], dtype=np.float32))
        y = layer(x)  # shape [2, 2]
    """

    def __init__(self, shape, q_delta=1e-2):
        super().__init__()
        self.weights = Parameter(shape)
        self.delta = q_delta
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.n_qubits = self.machine.qAlloc_many(4)
        self.bias = Parameter([1])
        self.last = []

    def forward(self, x: QTensor):
        _shift.check_on_host(self, x, "Qvc")
        _shift.check_input_shape(x, "Qvc", ["batch", 1, 4])
        del self.last[:]
        # The weights' flag counts too: a loss adds its node only when the output requires grad.
        requires_grad = x.requires_grad or self.weights.requires_grad
        batch = x.data.shape[0]
        out = np.zeros((batch, 2))
        for s in range(batch):
            sample = x.data.select([str(s)])
            prog = build_circult(self.weights.data, sample, self.n_qubits)
            probs = list(self.machine.prob_run_dict(prog, self.n_qubits[0], -1).values())
            for p in probs:
                self.last.append(p)
            out[s] = probs

        layer = self
        last = list(self.last)  # this call's own: the next call refills the layer's list
        read_input = _shift.input_reader(x)

        def df(g):
            return _get_grad(g, read_input(), layer.weights.data, build_circult, layer.delta,
                             layer.machine, layer.n_qubits, last)

        nodes = _graph.graph_nodes([(self.weights, df, "")], _graph.wants_grad)
        # The weights' gradient runs the circuits again on the input's and the weights' values.
        return _graph.reads_only(QTensor(out, requires_grad, nodes), (x.data, self.weights.data))


def get_cnot(nqubits):
    return _cnot_ring(nqubits)


def build_circult(weights: CoreTensor, xx, nqubits):
    """
    build_circult
    """

    def basisstate():
        circult = pm.GateCircuit()
        npx = np.array(xx.getdata())
        for i in range(len(nqubits)):
            if npx[0, i] == 1:
                circult.insert(pm.X(nqubits[i]))
        return circult

    def Rot(weights_j, qubits):
        return _rotation_block(np.array(weights_j), qubits)

    circult = pm.GateCircuit()
    circult.insert(basisstate())
    for i in range(weights.shape[0]):
        weights_i = weights.select([str(i)])
        weights_i = weights_i.squeeze()
        for j in range(weights_i.shape[0]):
            weights_j = weights_i.select([str(j)]).squeeze()
            circult.insert(Rot(weights_j, nqubits[j]))
        cnots = get_cnot(nqubits)
        circult.insert(cnots)
    circult.insert(pm.Z(nqubits[0]))
    prog = pm.QProg()
    prog.insert(circult)
    return prog


def _get_grad(g: CoreTensor, x: CoreTensor, weights: CoreTensor, forward_circult, delta, machine, nqubits, last):
    """
    _get_grad
    """
    n = 1
    batch = x.shape[0]
    upstream = np.array(g)
    zero = tensor.zeros(weights.shape)
    acc = zero.data.getdata().flatten()
    for e in weights.shape:
        n = n * e
    if batch == 0:  # nothing to average over
        return CoreTensor(np.reshape(acc, zero.data.shape))

    def shifted(i):
        clone = weights.clone()
        flat = clone.getdata().flatten()
        flat[i] = flat[i] + delta
        return CoreTensor(flat).reshape(clone.shape)

    def probabilities(w, j):
        prog = forward_circult(w, x.select([str(j)]), nqubits)
        return list(machine.prob_run_dict(prog, nqubits[0], -1).values())

    _shift.averaged_one_sided_sums(acc, n, shifted, batch, probabilities, upstream, last, delta)
    return CoreTensor(np.reshape(acc, zero.data.shape))


# Shared by the layer's builders and the noisy run's own copies of them.
def _cnot_ring(nqubits):
    cir = pm.GateCircuit()
    for i in range(len(nqubits) - 1):
        cir.insert(pm.CNOT(nqubits[i], nqubits[i + 1]))
    cir.insert(pm.CNOT(nqubits[len(nqubits) - 1], nqubits[0]))
    return cir


def _rotation_block(weights_j, qubits):
    circult = pm.GateCircuit()
    circult.insert(pm.RZ(qubits, weights_j[0]))
    circult.insert(pm.RY(qubits, weights_j[1]))
    circult.insert(pm.RZ(qubits, weights_j[2]))
    return circult


if __name__ == "__main__":
    pass
