"""Entangling circuit templates on the SDK's qubits, driven by weight arrays."""
import numpy as np

import verazara as pm

__all__ = ["ComplexEntangelingTemplate"]


class ComplexEntangelingTemplate:
    """
    Layers of RZ, RY, RZ rotations on every qubit, each followed by a ring of CNOTs
    (qubit q controls q + 1, the last controls the first) when there is more than one qubit.

    :param weights: angles of shape [depth, num_qubits, 3]: layer, qubit, rotation
    :param num_qubits: number of qubits the template acts on
    :param depth: number of layers

    Example::

        machine = CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(3)
        template = ComplexEntangelingTemplate(np.ones([2, 3, 3]), num_qubits=3, depth=2)
        prog = QProg() << template.create_circuit(qubits)
    """

    def __init__(self, weights, num_qubits, depth):
        self.weights = np.asarray(weights)
        self.num_qubits = num_qubits
        self.depth = depth

    def create_circuit(self, qubits):
        """A new circuit of the template on the first ``num_qubits`` of ``qubits``."""
        n = self.num_qubits
        circuit = pm.GateCircuit()
        for layer in range(self.depth):
            for q in range(n):
                angles = self.weights[layer, q]
                circuit << pm.RZ(qubits[q], angles[0]) << pm.RY(qubits[q], angles[1]) << pm.RZ(qubits[q], angles[2])
            if n > 1:
                for q in range(n):
                    circuit << pm.CNOT(qubits[q], qubits[(q + 1) % n])
        return circuit
