"""
a wrapper use qiskit in kelto
"""
import random
import warnings
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
from zazezad.nn.parameter import Parameter
from zazezad.tensor.tensor import QTensor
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
