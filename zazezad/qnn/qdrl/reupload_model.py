"""
quantum data reuploading
"""
import numpy as np
import verazara as pm
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _graph
from zazezad.nn.parameter import Parameter
from zazezad.nn.module import Module
from zazezad import _core
from zazezad.qnn import _shift

CoreTensor = _core.Tensor


class vmodel(Module):
    """
    Data re-uploading classifier on one qubit: three times over, the sample's three values
    are uploaded as RZ, RY, RZ rotations and followed by three trainable rotations RZ, RY,
    RZ; the qubit's probabilities are the output.

    :param shape: not read (kept for the signature).
    :param num_layers: number of trainable rotation triples; the circuit uses 3 (the
        default).
    :param q_delta: step of the forward differences that give the weights' gradient,
        default 1e-4.

    Input: a real tensor of shape [batch, 3], one row of three angles per sample. Another
    shape raises a ValueError.

    Output: a float64 tensor of shape [batch, 2]: for each sample the probabilities that
    the qubit reads 0 and 1. The weights ([num_layers * 3]) get forward-difference
    gradients; the input's gradient is zero.

    Example::

        import numpy as np
        from zazezad.qnn.qdrl.reupload_model import vmodel
        from zazezad.tensor import QTensor
        model = vmodel(None)
        y = model(QTensor(np.random.rand(4, 3)))  # shape [4, 2]
        y.backward()
    """

    def __init__(self, shape, num_layers=3, q_delta=1e-4):
        super().__init__()
        self.delta = q_delta
        self.num_layers = num_layers
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.n_qubits = self.machine.qAlloc_many(1)
        self.params = Parameter([num_layers * 3])
        self.last = []

    def forward(self, x):
        _shift.check_on_host(self, x, "vmodel")
        _shift.check_input_shape(x, "vmodel", ["batch", 3])
        self.last = []
        requires_grad = x.requires_grad or self.params.requires_grad
        batch = x.data.shape[0]
        out = np.zeros((batch, 2))
        for i in range(batch):
            row = x.data.select([str(i), ":"])
            prog = build_circult(self.params.data, row, self.n_qubits)
            probs = list(self.machine.prob_run_dict(prog, self.n_qubits, -1).values())
            out[i] = probs
            for p in probs:
                self.last.append(p)

        layer = self
        last = list(self.last)  # this call's own: the next call replaces the layer's list
        read_input = _shift.input_reader(x)

        def input_grad(g):
            # No input gradient is estimated; zeros keep the upstream graph's gradients defined.
            return CoreTensor.zeros(x.data.shape, x.data.device, x.data.dtype)

        def weight_grad(g):
            return get_grad(g, read_input(), layer.params.data, build_circult, layer.delta,
                            layer.machine, layer.n_qubits, last)

        nodes = _graph.graph_nodes([(x, input_grad, ""), (self.params, weight_grad, "")], _graph.wants_grad)
        # The weights' gradient runs the circuits again on the input's and the weights' values.
        return _graph.reads_only(QTensor(data=out, requires_grad=requires_grad, nodes=nodes),
                                 (x.data, self.params.data))


def get_grad(g: CoreTensor, x: CoreTensor, params: CoreTensor, forward_circult, delta, machine, nqubits, last):
    """
    get_grad
    """
    n = 1
    upstream = np.array(g)
    batch = x.shape[0]
    for e in params.shape:
        n = n * e
    acc = np.zeros(n)
    if batch == 0:
        return CoreTensor(acc)

    def shifted(i):
        copy = np.array(params)
        copy.reshape(-1)[i] += delta
        return CoreTensor(copy)

    def probabilities(w, j):
        prog = forward_circult(w, x.select([str(j), ":"]), nqubits)
        return list(machine.prob_run_dict(prog, nqubits, -1).values())

    _shift.averaged_one_sided_sums(acc, n, shifted, batch, probabilities, upstream, last, delta)
    return CoreTensor(acc)


def _reupload_gates(x1, param1, qubit):
    """The three layers of encoding and trainable rotations on one qubit."""
    circult = pm.GateCircuit()
    for layer in range(3):
        circult.insert(pm.RZ(qubit, x1[0]))
        circult.insert(pm.RY(qubit, x1[1]))
        circult.insert(pm.RZ(qubit, x1[2]))
        circult.insert(pm.RZ(qubit, param1[3 * layer]))
        circult.insert(pm.RY(qubit, param1[3 * layer + 1]))
        circult.insert(pm.RZ(qubit, param1[3 * layer + 2]))
    return circult


def qdrl_circuit(input, weights, qlist, clist, machine):
    """
    qdrl_circuit
    """
    x1 = input.squeeze()
    param1 = weights.squeeze()
    prog = pm.QProg()
    prog.insert(_reupload_gates(x1, param1, qlist[0]))
    prob = machine.prob_run_dict(prog, qlist, -1)
    return list(prob.values())


def build_circult(param, x, n_qubits):
    """
    build_circult
    """
    x1 = np.array(x).squeeze()
    param1 = np.array(param).squeeze()
    prog = pm.QProg()
    prog.insert(_reupload_gates(x1, param1, n_qubits[0]))
    return prog
