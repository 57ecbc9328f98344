import verazara as pm
import numpy as np
import itertools
from collections import OrderedDict

from zazezad.tensor import QTensor, tensor
from zazezad.qnn import ComplexEntangelingTemplate, HybridLayerV2, expval

__all__ = ["HardwareEfficientAnsatz"]

_SINGLE_ROT_GATES = ("rx", "ry", "rz")
_ENTANGLE_GATES = ("cnot", "cz")


def _validate_kelto_weights(weights):
    """_validate_kelto_weights"""
    if isinstance(weights, OrderedDict):
        converted = OrderedDict()
        for key, value in weights.items():
            converted[key] = value.to_numpy() if isinstance(value, QTensor) else value.copy()
        return converted
    if len(weights.shape) > 1:
        raise ValueError("parameter data in quantum circuits should not more than 1 dim")
    if isinstance(weights, QTensor):
        # A GPU tensor is refused by its own NumPy export: the circuit is built on the host.
        return np.array(weights.data)
    return np.array(weights)


def _check_single_rot_gate_list(single_rot_gate_list):
    """Check single rotation gate seq."""
    if not isinstance(single_rot_gate_list, list):
        raise TypeError("single rot gate list requires a list, but get " + str(single_rot_gate_list))
    for gate in single_rot_gate_list:
        if not isinstance(gate, str):
            raise TypeError("gate should be str")
        if gate.lower() not in _SINGLE_ROT_GATES:
            raise ValueError("single rotation gate required, but get " + gate)


class HardwareEfficientAnsatz:
    """
    A hardware-efficient ansatz: rotation layers, in which every qubit receives the same
    single-qubit rotations, alternating with layers of one entangling gate on qubit pairs.

    :param n_qubits: number of qubits.
    :param single_rot_gate_list: a list of rotation gates applied to every qubit in every
        rotation layer; Rx, Ry and Rz are supported, in any letter case.
    :param qubits: qubits allocated by verazara.
    :param entangle_gate: the entangling gate, CNOT or CZ; CNOT by default.
    :param entangle_rules: 'linear' acts on every pair of neighbouring qubits, 'all' on any
        two qubits; or a list of tuples of the qubit positions the gate acts on.
    :param depth: number of rotation-plus-entangling blocks, default 1.

    Example::

        machine = CPUQVM()
        machine.init_qvm()
        qlist = machine.qAlloc_many(4)
        ansatz = HardwareEfficientAnsatz(4, ["rx", "RY", "rz"], qlist, entangle_gate="cnot",
                                         entangle_rules="linear", depth=1)
        w = tensor.ones([ansatz.get_para_num()])
        circuit = ansatz.create_ansatz(w)
    """

    def __init__(self, n_qubits, single_rot_gate_list, qubits, entangle_gate="CNOT", entangle_rules="linear",
                 depth=1):
        _check_single_rot_gate_list(single_rot_gate_list)
        if not isinstance(depth, int) or depth <= 0:
            raise ValueError("depth requires a positive int, but get " + str(depth))
        if not isinstance(entangle_gate, str) or entangle_gate.lower() not in _ENTANGLE_GATES:
            raise ValueError("entangle gate supports cnot and cz gate, but get " + str(entangle_gate))
        self.n_qubits = n_qubits
        rules = self._get_entangle_rules(entangle_rules)
        self._depth = depth
        self._single_rot_gate_list = single_rot_gate_list
        self._entangle_rules = rules
        self._entangle_gate = entangle_gate
        self._qubits = qubits
        self._p_num = len(single_rot_gate_list) * (depth + 1) * n_qubits

    def get_para_num(self):
        """Get parameter numbers need for this ansatz"""
        return self._p_num

    def create_ansatz(self, weights):
        """
        create ansatz use weights in parameterized gates

        :param weights: variational parameters, one dimension of get_para_num() angles.
        :return: the hardware-efficient ansatz as a verazara circuit.
        """
        circuit = pm.GateCircuit()
        expected = self._p_num
        weights = _validate_kelto_weights(weights)
        gates = len(self._single_rot_gate_list)
        assert weights.size == expected
        weights = weights.reshape([self._depth + 1, self.n_qubits, gates])
        for d in range(self._depth):
            circuit.insert(self._build_single_rot(weights[d, :, :], self._single_rot_gate_list))
            circuit.insert(self._build_entangle(self._entangle_gate, self._entangle_rules))
        circuit.insert(self._build_single_rot(weights[self._depth, :, :], self._single_rot_gate_list))
        return circuit

    def _get_entangle_rules(self, entangle_rules):
        """Get entanglement mapping"""
        if isinstance(entangle_rules, str):
            if entangle_rules == "all":
                return list(itertools.combinations(range(self.n_qubits), 2))
            if entangle_rules == "linear":
                rules = []
                for i in range(self.n_qubits - 1):
                    rules.append((i, i + 1))
                return rules
            raise ValueError("entangle_rules can only be 'all', 'linear', or a list of tuple of the qubits "
                             "that the entanglement gate act on.")
        if isinstance(entangle_rules, list):
            for rule in entangle_rules:
                if not isinstance(rule, tuple):
                    raise TypeError("Element of entangle_rules need a tuple, but get " + str(rule))
                if len(rule) != 2:
                    raise ValueError("entanglement only act on two qubits, but get " + str(rule))
            return [(a, b) for a, b in entangle_rules]
        raise ValueError("entangle_rules can only be 'all' or 'linear'")

    def _build_entangle(self, entangle_gate, entangle_rules):
        """build entanglement layer"""
        circuit = pm.GateCircuit()
        for pair in entangle_rules:
            gate = entangle_gate.lower()
            if gate == "cnot":
                circuit.insert(pm.CNOT(self._qubits[pair[0]], self._qubits[pair[1]]))
            elif gate == "cz":
                circuit.insert(pm.CZ(self._qubits[pair[0]], self._qubits[pair[1]]))
            else:
                raise ValueError("Not valid entangle_gate")
        return circuit

    def _build_single_rot(self, weights, single_rot_gate_list):
        """build single rotation layer"""
        circuit = pm.GateCircuit()
        assert weights.shape == (self.n_qubits, len(self._single_rot_gate_list))
        for n in range(self.n_qubits):
            for k, name in enumerate(single_rot_gate_list):
                gate = name.lower()
                if gate == "rx":
                    circuit.insert(pm.RX(self._qubits[n], weights[n, k]))
                elif gate == "ry":
                    circuit.insert(pm.RY(self._qubits[n], weights[n, k]))
                elif gate == "rz":
                    circuit.insert(pm.RZ(self._qubits[n], weights[n, k]))
        return circuit
