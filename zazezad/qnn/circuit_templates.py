"""Quantum Circuit Layer."""
import numpy as np
import verazara as pm
from verazara import *  # noqa: F401,F403
from verazara.Visualization.circuit_draw import *  # noqa: F401,F403  also brings numpy and math
from zazezad import _core
from zazezad.qnn.measure import expval

CoreTensor = _core.Tensor


class Quantum_Circuit:
    """Quantum Variational Circuit. a class contains several common variational quantum circuits."""

    def __init__(self, input_gate=None, q_depth=None):
        """
        input_gate: the input encoding gates of the variational classifier circuit,
            used by compute_qvc_circuit.
        q_depth: the depth of the transfer-learning circuit, used by compute_qtransfer_vqc_circuit.
        """
        super().__init__()
        if input_gate is None:
            input_gate = ["RZ", "RY", "RZ"]
        if q_depth is None:
            q_depth = 6
        self.input_gate = input_gate
        self.q_depth = q_depth

    # ---- variational classifier
    def _get_cont(self, nqubits):
        cir = pm.GateCircuit()
        n = len(nqubits)
        for i in range(n - 1):
            cir.insert(pm.CNOT(nqubits[i], nqubits[i + 1]))
        cir.insert(pm.CNOT(nqubits[n - 1], nqubits[0]))
        return cir

    def _get_rot(self, input_gate, weights, qubits):
        if input_gate is None:
            raise Exception("input gate error")
        if len(input_gate) > weights.size:
            raise Exception("Please check whether the input weight dimension is correct.")
        cir = pm.GateCircuit()
        for k, name in enumerate(input_gate):
            if name == "RX":
                cir.insert(pm.RX(qubits, weights[k]))
            elif name == "RY":
                cir.insert(pm.RY(qubits, weights[k]))
            elif name == "RZ":
                cir.insert(pm.RZ(qubits, weights[k]))
        return cir

    def _basis_state(self, input_data, nqubits):
        cir = pm.GateCircuit()
        if not isinstance(input_data, numpy.ndarray):  # noqa: F405
            input_data = np.array(input_data.getdata())
        for i in range(len(nqubits)):
            if input_data[i] == 1:
                cir.insert(pm.X(nqubits[i]))
        return cir

    def build_qvc_circuit(self, input_data, weights, nqubits):
        circuit = pm.GateCircuit()
        circuit.insert(self._basis_state(input_data, nqubits))
        for i in range(weights.shape[0]):
            layer = weights[i, :, :]
            for j in range(len(nqubits)):
                circuit.insert(self._get_rot(self.input_gate, layer[j], nqubits[j]))
            circuit.insert(self._get_cont(nqubits))
        circuit.insert(pm.Z(nqubits[0]))
        prog = pm.QProg()
        prog.insert(circuit)
        return prog

    def compute_qvc_circuit(self, input_data, weights, num_qbits, num_cbits):
        """
        input_data: the input data.
        weights: the trainable parameters.
        num_qbits: the number of qubits.
        num_cbits: the number of classical bits.
        Returns the probabilistic measurements of the target qubits.
        """
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(num_qbits)
        weights = weights.reshape([2, 4, 3])
        prog = self.build_qvc_circuit(input_data, weights, qubits)
        return list(machine.prob_run_dict(prog, qubits[0], -1).values())

    # ---- natural-language blocks and cells
    def _get_angle_circuit(self, features, nqubits, rotation="X"):
        cir = pm.GateCircuit()
        gates = {"X": pm.RX, "Y": pm.RY, "Z": pm.RZ}
        if rotation not in gates:
            raise ValueError("Rotation option " + str(rotation) + " not recognized.")
        gate = gates[rotation]
        shape = np.shape(features)
        if len(shape) != 1:
            raise ValueError("Features must be a one-dimensional tensor; got shape " + str(shape) + ".")
        n = shape[0]
        if n > len(nqubits):
            raise ValueError("Features must be of length " + str(len(nqubits)) + " or less; got length "
                             + str(n) + ".")
        for k in range(n):
            cir.insert(gate(nqubits[k], features[k]))
        return cir

    def _get_weight_circuit(self, weights, nqubits, rotation=None):
        cir = pm.GateCircuit()
        gate = rotation if rotation else pm.RX
        shape = np.shape(weights)
        if len(shape) == 1:
            weights = np.array([weights])
            shape = np.shape(weights)
        if len(shape) != 2:
            raise ValueError("Weights tensor must be 2-dimensional; got shape " + str(shape))
        n = shape[1]
        if n != len(nqubits):
            raise ValueError("Weights tensor must have second dimension of length " + str(len(nqubits))
                             + "; got " + str(shape[1]))
        for row in weights:
            for k in range(n):
                cir.insert(gate(nqubits[k], row[k]))
            if n > 2:
                for k in range(n):
                    cir.insert(pm.CNOT(nqubits[k], nqubits[(k + 1) % n]))
            else:
                cir.insert(pm.CNOT(nqubits[0], nqubits[1]))
        return cir

    def _qnlp_expval(self, states, wires=None, observables=None):
        if observables is None:
            observables = [1, -1]
        if wires is None:
            wires = [0, 1]
        return [np.dot(states[w], observables) for w in wires]

    def _qnlp_cell(self, input_data, weights, nqubits):
        circuit = pm.GateCircuit()
        circuit.insert(self._get_angle_circuit(input_data, nqubits))
        circuit.insert(self._get_weight_circuit(weights, nqubits))
        prog = pm.QProg()
        prog.insert(circuit)
        return prog

    def _qnlp_run(self, build, input_data, weights, num_qbits):
        machine = pm.CPUQVM()
        machine.init_qvm()
        nqubits = machine.qAlloc_many(num_qbits)
        prog = build(input_data, weights, nqubits)
        states = [np.array(machine.prob_run_list(prog, q, -1)) for q in nqubits]
        return self._qnlp_expval(states, list(range(len(nqubits))))

    def build_qnlp_forget(self, input_data, weights, nqubits):
        return self._qnlp_cell(input_data, weights, nqubits)

    def compute_qnlp_forget(self, input_data, weights, num_qbits, num_cbits):
        return self._qnlp_run(self.build_qnlp_forget, input_data, weights, num_qbits)

    def build_qnlp_encode(self, input_data, weights, nqubits):
        return self._qnlp_cell(input_data, weights, nqubits)

    def compute_qnlp_encode(self, input_data, weights, num_qbits, num_cbits):
        return self._qnlp_run(self.build_qnlp_encode, input_data, weights, num_qbits)

    def build_qnlp_updata(self, input_data, weights, nqubits):
        return self._qnlp_cell(input_data, weights, nqubits)

    def compute_qnlp_updata(self, input_data, weights, num_qbits, num_cbits):
        return self._qnlp_run(self.build_qnlp_updata, input_data, weights, num_qbits)

    def build_qnlp_output(self, input_data, weights, nqubits):
        return self._qnlp_cell(input_data, weights, nqubits)

    def compute_qnlp_output(self, input_data, weights, num_qbits, num_cbits):
        return self._qnlp_run(self.build_qnlp_output, input_data, weights, num_qbits)

    # ---- transfer learning
    def _Qtransfer_vqc_H_layer(self, nqubits, num_qbits):
        """Layer of single-qubit Hadamard gates."""
        cir = pm.GateCircuit()
        for idx in range(num_qbits):
            cir.insert(pm.H(nqubits[idx]))
        return cir

    def _Qtransfer_vqc_RY_layer(self, nqubits, w):
        """Layer of parametrized qubit rotations around the y axis."""
        cir = pm.GateCircuit()
        for idx, angle in enumerate(w):
            cir.insert(pm.RY(nqubits[idx], angle))
        return cir

    def _Qtransfer_vqc_entangling_layer(self, nqubits, num_qbits):
        """Layer of CNOTs followed by another shifted layer of CNOT."""
        cir = pm.GateCircuit()
        for first in (0, 1):
            for i in range(first, num_qbits - 1, 2):
                cir.insert(pm.CNOT(nqubits[i], nqubits[i + 1]))
        return cir

    def build_qtransfer_vqc_circuit(self, input_data, q_weights, nqubits, num_qbits, q_depth):
        """The variational quantum circuit."""
        circuit = pm.GateCircuit()
        q_weights = q_weights.reshape([q_depth, num_qbits])
        circuit.insert(self._Qtransfer_vqc_H_layer(nqubits, num_qbits))
        circuit.insert(self._Qtransfer_vqc_RY_layer(nqubits, input_data))
        for k in range(q_depth):
            circuit.insert(self._Qtransfer_vqc_entangling_layer(nqubits, num_qbits))
            circuit.insert(self._Qtransfer_vqc_RY_layer(nqubits, q_weights[k]))
        prog = pm.QProg()
        prog.insert(circuit)
        return prog

    def compute_qtransfer_vqc_circuit(self, input_data, weights, num_qbits, num_cbits):
        """
        input_data: the input data.
        weights: the trainable parameters, q_depth * num_qbits of them.
        num_qbits: the number of qubits.
        num_cbits: the number of classical bits.
        Returns the Pauli-Z expectation of every qubit.
        """
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(num_qbits)
        prog = self.build_qtransfer_vqc_circuit(input_data, weights, qubits, num_qbits, self.q_depth)
        return self._z_expvals(machine, prog, qubits, num_qbits)

    # ---- k-means distance
    def _qkemans_get_theta(self, d):
        x = d[0]
        y = d[1]
        s = x.item() + y.item()
        return 2 * math.acos(s / 2.0)  # noqa: F405

    def build_qkmeans_circuit(self, x, y, nqubits, ncubits):
        """Quantum Circuit for kmeans"""
        theta_1 = self._qkemans_get_theta(x)
        theta_2 = self._qkemans_get_theta(y)
        cir = pm.GateCircuit()
        cir.insert(pm.H(nqubits[0]))
        cir.insert(pm.H(nqubits[1]))
        cir.insert(pm.H(nqubits[2]))
        cir.insert(pm.U3(nqubits[1], theta_1, np.pi, np.pi))
        cir.insert(pm.U3(nqubits[2], theta_2, np.pi, np.pi))
        cir.insert(pm.SWAP(nqubits[1], nqubits[2]).control(nqubits[0]))
        cir.insert(pm.H(nqubits[0]))
        prog = pm.QProg()
        prog.insert(cir)
        prog << pm.Measure(nqubits[0], ncubits[0])
        prog.insert(pm.Reset(nqubits[0]))
        prog.insert(pm.Reset(nqubits[1]))
        prog.insert(pm.Reset(nqubits[2]))
        return prog

    def compute_qkmeans_circuit(self, input_data, weights, num_qbits, num_cbits):
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(num_qbits)
        cubits = machine.cAlloc_many(num_qbits)
        qkmeans_circuit = self.build_qkmeans_circuit(input_data, weights, qubits, cubits)
        result = machine.run_with_configuration(qkmeans_circuit, cubits, 1024)
        if len(result) == 1:
            return 0.0
        return result["001"] / 1024.0

    # ---- recurrent cell
    def _Input(self, nqubits, X_t, num_qbits):
        cir = create_empty_circuit()  # noqa: F405
        theta = np.arctan(X_t)
        for i in range(int(num_qbits / 2)):
            cir << RX(nqubits[i], theta)  # noqa: F405
        return cir

    def build_qrnn_circuit(self, input_data, weights, num_qbits, nqubits, ncubits, amp, n_qlayers):
        prog = pm.QProg()
        circuit = create_empty_circuit()  # noqa: F405
        circuit << self._Input(nqubits, input_data, num_qbits)
        d = int(num_qbits / 2)
        hidden = [nqubits[i] for i in range(d, num_qbits)]
        circuit << pm.amplitude_encode(hidden, amp)
        n = int(num_qbits)
        for layer in range(n_qlayers):
            base = 5 * n * layer
            params1 = weights[base:base + 3 * n]
            params2 = weights[base + 3 * n:base + 4 * n]
            params3 = weights[base + 4 * n:base + 5 * n]
            for i in range(num_qbits):
                circuit << RX(nqubits[i], params1[3 * i])  # noqa: F405
                circuit << RZ(nqubits[i], params1[3 * i + 1])  # noqa: F405
                circuit << RX(nqubits[i], params1[3 * i + 2])  # noqa: F405
            for i in range(num_qbits - 1):
                circuit << pm.RXX(nqubits[i], nqubits[i + 1], params2[i])
            circuit << pm.RXX(nqubits[-1], nqubits[0], params2[num_qbits - 1])
            for i in range(num_qbits):
                circuit << RY(nqubits[i], params3[i])  # noqa: F405
        prog << circuit
        return prog

    def compute_qrnn_circuit(self, input_data, weights, num_qbits, num_cbits):
        machine = pm.CPUQVM()
        machine.init_qvm()
        nqubits = machine.qAlloc_many(num_qbits)
        ncubits = machine.cAlloc_many(num_cbits)
        d = int(num_qbits / 2)
        amp = [0] * (2 ** d)
        amp[0] = 1
        qrnn_circuit = self.build_qrnn_circuit(input_data, weights, num_qbits, nqubits, ncubits, amp, 1)
        qubit0_prob = machine.prob_run_list(qrnn_circuit, nqubits[0], -1)
        output = qubit0_prob[1]
        amp_new = machine.prob_run_list(qrnn_circuit, [nqubits[i] for i in range(d, num_qbits)], -1)
        amp = np.sqrt(np.array(amp_new))
        return output, amp

    # ---- graph circuit
    def _qgnn_H_layer(self, nqubits, circuit):
        for idx in range(len(nqubits)):
            circuit << pm.H(nqubits[idx])
        return circuit

    def _qgnn_RY_layer(self, nqubits, w, circuit):
        for idx, angle in enumerate(w):
            circuit << pm.RY(nqubits[idx], angle)
        return circuit

    def _qgnn_RZ_layer(self, nqubits, w, circuit):
        for idx, angle in enumerate(w):
            circuit << pm.RZ(nqubits[idx], angle)
        return circuit

    def _qgnn_Entangling_layer(self, nqubits, circuit):
        n = len(nqubits)
        for i in range(n):
            if i < n - 1:
                circuit << pm.CNOT(nqubits[i], nqubits[i + 1])
            else:
                circuit << pm.CNOT(nqubits[n - 1], nqubits[0])
        return circuit

    def build_qgnn_circuit(self, input_data, weights, nqubits, q_depth):
        circuit = pm.GateCircuit()
        self._qgnn_H_layer(nqubits, circuit)
        self._qgnn_RY_layer(nqubits, input_data, circuit)
        for k in range(q_depth):
            self._qgnn_Entangling_layer(nqubits, circuit)
            self._qgnn_RZ_layer(nqubits, weights[k], circuit)
            self._qgnn_RY_layer(nqubits, weights[k], circuit)
            self._qgnn_RZ_layer(nqubits, weights[k], circuit)
        prog = pm.QProg()
        prog.insert(circuit)
        return prog

    def compute_qgnn_circuit(self, input_data, weights, num_qbits, num_cbits):
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(num_qbits)
        machine.cAlloc_many(num_qbits)
        prog = self.build_qgnn_circuit(input_data, weights, qubits, 1)
        return self._z_expvals(machine, prog, qubits, num_qbits)

    def _z_expvals(self, machine, prog, qubits, num_qbits):
        """Pauli-Z expectation of each of the first ``num_qbits`` qubits, qubit 0 first."""
        return [expval(machine, prog, {"Z" + str(position): 1.0}, qubits) for position in range(num_qbits)]
