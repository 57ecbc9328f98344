"""
QAE
"""
import numpy as np

import verazara.veRazara as pm
from verazara import *  # noqa: F401,F403
from verazara.Visualization.circuit_draw import *  # noqa: F401,F403

from zazezad.tensor.tensor import QTensor  # noqa: F401  part of the module's names
from zazezad.nn.module import Module, Parameter
from zazezad import _core
from zazezad.utils.arguments import exact_type_or_none
from zazezad.qnn._shift import circuit_layer_output, shifted_weights, weight_accumulator
from zazezad.qnn._shift import check_input_shape as _check_input_shape
from zazezad.qnn._shift import check_on_host as _check_on_host
from zazezad.qnn._shift import input_reader as _input_reader

CoreTensor = _core.Tensor

__all__ = ["QAElayer", "SWAP_CIRCUITS", "paramterized_quautum_circuits"]

_SHOTS = 100
_COUNTS_MESSAGE = "trash qubits should be >= 0 and training qubits >= max(1, trash qubits)"


class QAElayer(Module):
    """
    Quantum autoencoder layer: a parameterized quantum circuit whose parameters can be
    trained. Of N qubits, qubit 0 is the auxiliary qubit, qubits 1 .. T stay in |0> as the
    reference, and qubits T + 1 .. N - 1 take the sample: each gets an RX rotation by its
    column of the sample, then the trainable circuit acts on them (three rotations per
    qubit, controlled rotations between every ordered pair, three more rotations), and a
    swap test controlled by the auxiliary qubit compares the reference qubits with the
    first T of them. The auxiliary qubit is measured over 100 shots.

    :param trash_qubits_number: `int` - number of trash qubits T, default 2.
    :param total_qubits_number: `int` - number of qubits N, default 7 (N - 1 - T qubits
        take the sample and need at least max(1, T)).
    :param machine: `str` - "cpu", the CPU simulation this layer runs on.

    Input: a real tensor of shape [batch, N] (N = total_qubits_number; [batch, 7] by
    default), one row per sample; columns T + 1 .. N - 1 (3 to 6 by default) are the RX
    angles, the other columns are not read. Another shape raises a ValueError.

    Output: a float64 tensor of shape [batch, 1]: for each sample the fraction of shots
    in which the auxiliary qubit reads 0. The weights' gradient comes from the
    parameter-shift rule, each shifted circuit measured over 100 shots as well; the
    input's gradient is zero.

    Example::

        import numpy as np
        from zazezad.qnn.qae import QAElayer
        from zazezad.tensor import QTensor
        layer = QAElayer()
        x = QTensor(np.random.rand(2, 7))
        y = layer(x)  # shape [2, 1]
        y.backward()
    """

    def __init__(self, trash_qubits_number: int = 2, total_qubits_number: int = 7, machine: str = "cpu"):
        exact_type_or_none(machine, "machine", str)
        super().__init__()
        self.machine = machine
        if machine != "cpu":
            raise ValueError("machine only tested on cpu simulation")
        aux_qubits_number = 1
        training_qubits_size = total_qubits_number - aux_qubits_number - trash_qubits_number
        # The swap test pairs every trash qubit with a training qubit; other counts
        # describe no circuit (and T <= 0 no weight vector).
        if trash_qubits_number < 0 or training_qubits_size < max(1, trash_qubits_number):
            raise ValueError(_COUNTS_MESSAGE)
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.qlist = self.machine.qAlloc_many(total_qubits_number)
        self.clist = self.machine.cAlloc_many(1)
        self.history_prob = []
        self.n_qubits = total_qubits_number
        self.n_aux_qubits = aux_qubits_number
        self.n_trash_qubits = trash_qubits_number
        t = self.n_qubits - self.n_aux_qubits - self.n_trash_qubits
        weight_shapes = {"params_rot_begin": 3 * t, "params_crot": t * (t - 1) * 3, "params_rot_end": 3 * t}
        self.weights = Parameter([sum(weight_shapes.values())])

    def forward(self, x):
        """
            forward function
        """
        _check_on_host(self, x, "QAElayer")
        _check_input_shape(x, "QAElayer", ["batch", self.n_qubits])
        self.history_prob = []
        batchsize = x.shape[0]
        # One row per sample: _grad reads sample b's factor as element b of g.
        batch_measure = np.zeros([batchsize, 1])
        if batchsize == 1:
            batch_measure[0, 0] = _sample_probability(self, x.data)
        else:
            for b in range(batchsize):
                xdata_ = x.data.select([str(b), ":"])
                batch_measure[b, 0] = _sample_probability(self, xdata_)

        layer = self
        read_input = _input_reader(x)

        def weights_grad(g):
            return _grad(g, paramterized_quautum_circuits, read_input(), layer.weights.data, layer.machine, layer.qlist,
                         layer.clist, layer.n_qubits, layer.n_aux_qubits, layer.n_trash_qubits)

        return circuit_layer_output(batch_measure, x, self.weights, weights_grad)


def _sample_probability(layer, sample):
    """The fraction of shots in which the aux qubit of the sample's program reads 0."""
    prog = paramterized_quautum_circuits(sample, layer.weights.data, layer.qlist, layer.clist, layer.n_qubits,
                                         layer.n_aux_qubits, layer.n_trash_qubits)
    return layer.machine.run_with_configuration(prog, layer.clist, _SHOTS)["0"] / _SHOTS


def _grad(g, ForwardFunc, x: CoreTensor, weights: CoreTensor, machine, qlists, clists, n_qubits, n_aux_qubits,
          n_trash_qubits, delta: float = np.pi / 2):
    """
    _grad
    """
    g = np.array(g).reshape(-1)
    batchsize = x.shape[0]
    num_para, grad, flat_grad = weight_accumulator(weights)
    for i in range(num_para):
        for b in range(batchsize):
            x_ = x.select([str(b), ":"])
            prob_add_theta = _shifted_probability(ForwardFunc, x_, weights, i, delta, machine, qlists, clists,
                                                  n_qubits, n_aux_qubits, n_trash_qubits)
            prob_sub_theta = _shifted_probability(ForwardFunc, x_, weights, i, -delta, machine, qlists, clists,
                                                  n_qubits, n_aux_qubits, n_trash_qubits)
            flat_grad[i] += g[b] * (prob_add_theta - prob_sub_theta) / (2 * delta)
        if batchsize > 0:
            flat_grad[i] /= batchsize
    return CoreTensor(grad)


def _shifted_probability(ForwardFunc, x_, weights, i, shift, machine, qlists, clists, n_qubits, n_aux_qubits,
                         n_trash_qubits):
    """P("0") of the program whose weight i is moved by ``shift`` (a fresh copy each time)."""
    prog = ForwardFunc(x_, shifted_weights(weights, i, shift), qlists, clists, n_qubits, n_aux_qubits, n_trash_qubits)
    result = machine.run_with_configuration(prog, clists, _SHOTS)
    return result["0"] / _SHOTS


def SWAP_CIRCUITS(input, param, qubits, n_qubits=7, n_aux_qubits=1, n_trash_qubits=2):
    """
    SWAP_CIRCUITS
    """
    circuit = pm.GateCircuit()
    for i in range(n_aux_qubits):
        circuit.insert(pm.H(qubits[i]))
    for i in range(n_trash_qubits):
        circuit_tmp = pm.GateCircuit()
        circuit_tmp.insert(pm.SWAP(qubits[i + n_aux_qubits], qubits[2 * n_trash_qubits - i]))
        circuit_tmp.set_control(qubits[0])
        circuit.insert(circuit_tmp)
    for i in range(n_aux_qubits):
        circuit.insert(pm.H(qubits[i]))
    return circuit


def paramterized_quautum_circuits(input, param, qubits, clist, n_qubits=7, n_aux_qubits=1, n_trash_qubits=2):
    """
    use morvex to define circuit

    """
    input = np.array(input).squeeze()
    param = np.array(param).squeeze()
    first = n_aux_qubits + n_trash_qubits
    training_qubits_size = n_qubits - n_trash_qubits - n_aux_qubits
    params_rot_begin = 0
    params_crot = 3 * training_qubits_size
    params_rot_end = 3 * training_qubits_size + 3 * training_qubits_size * (training_qubits_size - 1)

    circuit = pm.GateCircuit()
    for i in range(first, n_qubits):
        circuit.insert(pm.RX(qubits[i], input[i]))
    for i in range(first, n_qubits):
        _insert_rotation_triple(circuit, qubits[i], param, params_rot_begin)
        params_rot_begin += 3
    for i in range(first, n_qubits):
        for j in range(first, n_qubits):
            if j == i:
                continue
            circuit_sub = pm.GateCircuit()
            _insert_rotation_triple(circuit_sub, qubits[j], param, params_crot)
            circuit_sub.set_control(qubits[i])
            params_crot += 3
            circuit.insert(circuit_sub)
    for i in range(first, n_qubits):
        _insert_rotation_triple(circuit, qubits[i], param, params_rot_end)
        params_rot_end += 3
    circuit.insert(SWAP_CIRCUITS(input, param, qubits, n_qubits, n_aux_qubits, n_trash_qubits))

    prog = pm.QProg()
    prog.insert(circuit)
    for m in range(n_aux_qubits):
        prog.insert(pm.Measure(qubits[m], clist[m]))
    return prog


def _insert_rotation_triple(circuit, qubit, param, p):
    """RZ(param[p + 2]), RY(param[p + 1]), RZ(param[p]) on ``qubit``: the triple applies in reverse."""
    circuit.insert(pm.RZ(qubit, param[p + 2]))
    circuit.insert(pm.RY(qubit, param[p + 1]))
    circuit.insert(pm.RZ(qubit, param[p]))
