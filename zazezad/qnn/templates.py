"""Entangling circuit templates on the SDK's qubits, driven by weight arrays."""
import numpy as np

import verazara as pm

__all__ = ["ComplexEntangelingTemplate", "RandomTemplate"]


class ComplexEntangelingTemplate:
    """
    Layers of RZ, RY, RZ rotations on every qubit, each followed by a ring of CNOTs
    (qubit q controls q + 1, the last controls the first) when there is more than one qubit.

    :param weights: angles of shape [depth, num_qubits, 3]: layer, qubit, rotation
    :param num_qubits: number of qubits the template acts on
    :param depth: number of layers

    Example::

        import numpy as np
        from verazara import CPUQVM, QProg
        from zazezad.qnn.templates import ComplexEntangelingTemplate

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


_PAULI_ROTATIONS = (pm.RX, pm.RY, pm.RZ)


class RandomTemplate:
    """
    Layers of one-qubit Pauli rotations whose axes and qubits are drawn at random, with a
    chain of CNOTs (qubit q controls q + 1) between consecutive layers.

    Every weight drives exactly one rotation, so the +-pi/2 shift rule is exact for each.
    The layout depends only on the weights' shape, ``num_qubits`` and ``seed``, and is
    drawn from a generator of its own, so the global NumPy generator is never touched.

    :param weights: angles of shape [L, K]: L layers of K rotations
    :param num_qubits: number of qubits the template acts on
    :param seed: seed of the layout, default 12

    Example::

        import numpy as np
        from verazara import CPUQVM, QProg
        from zazezad.qnn.templates import RandomTemplate

        machine = CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(4)
        template = RandomTemplate(np.ones([4, 2]), 4, seed=12)
        prog = QProg() << template.create_circuit(qubits)
    """

    def __init__(self, weights, num_qubits, seed=12):
        self.weights = np.asarray(weights)
        if self.weights.ndim != 2:
            raise ValueError("RandomTemplate weights should be 2 dim [layers, rotations per layer], got shape %s"
                             % (list(self.weights.shape),))
        self.num_qubits = num_qubits
        self.seed = seed
        layout = np.random.default_rng(seed)
        self._axes = layout.integers(0, len(_PAULI_ROTATIONS), size=self.weights.shape)
        self._wires = layout.integers(0, num_qubits, size=self.weights.shape)

    def create_circuit(self, qubits):
        """A new circuit of the template on the first ``num_qubits`` of ``qubits``."""
        circuit = pm.GateCircuit()
        layers, rotations = self.weights.shape
        for layer in range(layers):
            if layer > 0:
                for q in range(self.num_qubits - 1):
                    circuit << pm.CNOT(qubits[q], qubits[q + 1])
            for k in range(rotations):
                rotation = _PAULI_ROTATIONS[self._axes[layer, k]]
                circuit << rotation(qubits[self._wires[layer, k]], self.weights[layer, k])
        return circuit
