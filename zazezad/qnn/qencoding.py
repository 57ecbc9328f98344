import verazara as pm
from zazezad.qnn.measure import expval

__all__ = ["Quantum_Embedding"]


class Quantum_Embedding:
    """
    use RZ,RY,RZ to create a Variational Quantum Circuit to encode classic data into quantum state.
    :param qubits: qubits allocated by verazara.
    :param machine: machine allocated by verazara.
    :param num_repetitions_input: number of repeat times to encode input in a submodule.
    :param depth_input: number of input dimension .
    :param num_unitary_layers: number of repeat times of variational quantum gates.
    :param num_repetitions: number of repeat times of submodule.

    Example::

        import numpy as np
        from verazara import CPUQVM
        from zazezad.qnn.hybridlayer import HybridLayerV2
        from zazezad.qnn.qencoding import Quantum_Embedding
        from zazezad.tensor import QTensor

        depth_input = 2
        num_repetitions_input = 2
        machine = CPUQVM()
        machine.init_qvm()
        nq = depth_input * num_repetitions_input
        qubits = machine.qAlloc_many(nq)
        cubits = machine.cAlloc_many(nq)
        data_in = QTensor(np.ones([12, depth_input], np.float32))   # the layer's weights are float32
        qe = Quantum_Embedding(qubits, machine, num_repetitions_input, depth_input, 2, 2)
        qlayer = HybridLayerV2(qe.compute_circuit, qe.param_num)
        data_out = qlayer(data_in)
    """

    def __init__(self, qubits, machine, num_repetitions_input, depth_input, num_unitary_layers, num_repetitions):
        self._num_repetitions_input = num_repetitions_input
        self._depth_input = depth_input
        self._num_unitary_layers = num_unitary_layers
        self._num_repetitions = num_repetitions
        self._qubits = qubits
        self._mahcine = machine
        self.param_num = (num_repetitions + 1) * num_unitary_layers * depth_input * num_repetitions_input * 3

    def _build_param_rotator(self, x):
        circuit = pm.GateCircuit()
        depth = self._depth_input
        for i in range(self._num_repetitions_input):
            for j in range(depth):
                circuit.insert(pm.RX(self._qubits[i * depth + j], x[j]))
        return circuit

    def _build_parametrized_unitary(self, l, w):
        circuit = pm.GateCircuit()
        blocks, depth, layers = self._num_repetitions_input, self._depth_input, self._num_unitary_layers
        n = depth * blocks
        if n > 1:
            offsets = [(k % (n - 1)) + 1 for k in range(layers)]
            # Ring position p visits feature p // R of block p % R: feature 0 of every block first.
            ring = [self._qubits[(p % blocks) * depth + p // blocks] for p in range(n)]
        for k in range(layers):
            for i in range(blocks):
                for j in range(depth):
                    q = self._qubits[i * depth + j]
                    cell = w[i][j][k][l]
                    circuit.insert(pm.RZ(q, cell[0]))
                    circuit.insert(pm.RY(q, cell[1]))
                    circuit.insert(pm.RZ(q, cell[2]))
            if n > 1:
                for p in range(n):
                    circuit.insert(pm.CNOT(ring[p], ring[(p + offsets[k]) % n]))
        return circuit

    def compute_circuit(self, x, w):
        shape = [self._num_repetitions_input, self._depth_input, self._num_unitary_layers,
                 self._num_repetitions + 1, 3]
        if w.shape != shape:
            w = w.reshape(shape)
        circuit = pm.GateCircuit()
        for l in range(self._num_repetitions):
            circuit.insert(self._build_parametrized_unitary(l, w))
            circuit.insert(self._build_param_rotator(x))
        circuit.insert(self._build_parametrized_unitary(self._num_repetitions, w))
        prog = pm.QProg()
        prog.insert(circuit)
        observable = {"Z" + str(len(self._qubits) - 1): 1}
        return expval(self._mahcine, prog, observable, self._qubits)
