"""
a wrapper use qiskit in kelto
"""
import random
import warnings
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
from zazezad.nn.parameter import Parameter
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _graph
from zazezad.tensor._native import to_numpy
from zazezad.qnn._circuit_call import input_reader
from zazezad.utils.initializer import ones, quantum_uniform
from zazezad.nn.module import Module
from zazezad import _core

CoreTensor = _core.Tensor

random.seed(1234)

_NOT_RUNNABLE = ("circuits should define a quantum circuit from other framework,"
                 "                    and it should have a function define circuit's calculation simulation.")


class Adapterlayer(Module):
    """
    An abstract wrapper that lets quantum circuits of other frameworks (a qiskit
    ``QuantumCircuit``, a cirq ``Circuit``) run forward and backward as a layer of this
    package. A subclass defines the circuits' forward pass and gradients; ``QiskitBridge``
    is the implementation for qiskit.

    :param circuits: an object holding the circuits, with a callable ``run``
    :param para_num: number of trainable circuit parameters (0 or more)
    """

    def __init__(self, circuits, para_num):
        super().__init__()
        self._quantum_circuits = circuits
        try:
            run = self._quantum_circuits.run
        except Exception:  # any failing lookup (a raising property too) means "cannot run"
            raise ValueError(_NOT_RUNNABLE)
        if not callable(run):
            raise ValueError(_NOT_RUNNABLE)
        if para_num == 0:
            self.m_para = None
            warnings.warn("this circuits has no trainable parameters , Kelto only changes the input.")
        elif para_num < 0:
            raise ValueError("para_num should >=0")
        else:
            self.m_para = Parameter((para_num,), initializer=ones)
            self.m_para.data = quantum_uniform((para_num,))
        self.para_num = para_num

    def forward(self, x: QTensor):
        raise NotImplementedError


def _per_sample_forward(layer, x, *, rank_message, batch_size, check_input, check_output, run, entry,
                        refused_input_grad=None):
    """The forward pass the bridge layers share: one ``run(sample, weights)`` per sample,
    in row order.

    ``batch_size``, ``check_input`` and ``check_output`` are the calling bridge's own,
    passed as it holds them at call time. ``entry(g, npx, weights, selector)`` is the
    layer's backward entry (selector 1 for the input's gradient, 0 for the weights');
    the closures convert the input again when they run, the weights are this pass's.
    With ``refused_input_grad`` an input that requires grad is refused with that
    message instead of getting a gradient node."""
    if layer.m_para is not None:
        np_para = layer.m_para.to_numpy()
        requires_grad = x.requires_grad or layer.m_para.requires_grad
    else:
        np_para = None
        requires_grad = x.requires_grad
    if x.ndim > 2:
        raise ValueError(rank_message)
    batchsize = batch_size(x)
    results = []

    read_input = input_reader(x)

    def _x_grad(g):
        return entry(g, to_numpy(read_input()), np_para, 1)

    def _w_grad(g):
        return entry(g, to_numpy(read_input()), np_para, 0)

    if x.requires_grad and refused_input_grad is not None:
        raise RuntimeError(refused_input_grad)
    nodes = _graph.graph_nodes([(x, _x_grad, "x grad quantum")], _graph.wants_grad)
    if batchsize == 1:
        np_x = check_input(x.to_numpy())
        results.append(run(np_x, np_para))
        results = check_output(results, False)
    else:
        npx = x.to_numpy()
        for b in range(batchsize):
            results.append(run(npx[b, :], np_para))
        results = check_output(results, True)
    if layer.m_para is not None:
        nodes += _graph.graph_nodes([(layer.m_para, _w_grad, "w grad quantum")], _graph.wants_grad)
    # The closures convert the input again; the weights are this pass's copy.
    return _graph.reads_only(QTensor(data=results, requires_grad=requires_grad, nodes=nodes), (x.data,))
