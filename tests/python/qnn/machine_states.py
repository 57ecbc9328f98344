"""Machines holding or preparing a given state, for comparing with the reference state vector."""
import numpy as np

from zazezad.dtype import kcomplex128
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor


def machine_state(machine, circuit):
    """The amplitudes an SDK ``machine`` prepares from ``circuit`` (every allocated qubit touched)."""
    import verazara as vz
    machine.directly_run(vz.QProg() << circuit)
    return machine.get_qstate()


def machine_of(states, dtype=kcomplex128):
    """A simulator machine holding the rows of ``states`` [batch, 2**n] as its batched state."""
    batch, size = states.shape
    n = int(np.log2(size))
    m = SimMachine(n, dtype=dtype)
    m.set_states(QTensor(states.reshape([batch] + [2] * n), dtype=dtype))
    return m
