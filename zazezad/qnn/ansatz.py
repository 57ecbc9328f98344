import verazara as pm
import numpy as np
import itertools
from collections import OrderedDict

from zazezad.tensor import QTensor, tensor  # noqa: F401  tensor.ones builds the class example's weights
from zazezad.qnn import ComplexEntangelingTemplate, HybridLayerV2, expval
from zazezad.qnn import _shift

__all__ = ["HardwareEfficientAnsatz", "qnn_stack_layer"]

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

        from verazara import CPUQVM
        from zazezad.qnn.ansatz import HardwareEfficientAnsatz
        from zazezad.tensor import tensor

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
        if weights.size != expected:
            raise AssertionError("HardwareEfficientAnsatz.create_ansatz: weights should hold get_para_num() = %d "
                                 "angles, got %d" % (expected, weights.size))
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
        wanted = (self.n_qubits, len(self._single_rot_gate_list))
        if weights.shape != wanted:
            raise AssertionError("HardwareEfficientAnsatz._build_single_rot: weights should be of shape %s, got %s"
                                 % (wanted, weights.shape))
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


def _check_stage_counts(name, counts, least):
    """One int per stage, at least ``least``: the weight count and the circuits are built
    from them."""
    if not isinstance(counts, (list, tuple)):
        raise TypeError("%s must be a list of ints, one per stage, got %s" % (name, type(counts).__name__))
    for count in counts:
        if isinstance(count, bool) or not isinstance(count, (int, np.integer)):
            raise TypeError("%s must hold ints, got %s" % (name, type(count).__name__))
        if count < least:
            raise ValueError("%s must hold ints of at least %d, got %d" % (name, least, count))


def _check_observables(observables):
    """A sequence of mappings from Pauli term to coefficient; a stage without an entry
    is refused by its own indexing when the layer runs."""
    if not isinstance(observables, (list, tuple)):
        raise TypeError("observables must be a list of mappings from Pauli term to coefficient, one per "
                        "stage, got %s" % type(observables).__name__)
    for terms in observables:
        if not (hasattr(terms, "keys") and hasattr(terms, "__getitem__")):
            raise TypeError("observables must hold mappings from Pauli term to coefficient, got %s"
                            % type(terms).__name__)


class qnn_stack_layer(HybridLayerV2):
    """
    A quantum layer of chained stages, each on its own CPU simulator: the stage's input
    features are encoded as RY/RX rotations, a complex entangling template runs on the
    stage's own slice of the weights, and one expectation value per Pauli term of the
    stage's observables becomes the next stage's input. The last stage's values are the
    layer's output for a row.

    :param num_qubits_lst: number of qubits of every stage.
    :param depth_lst: depth of every stage's entangling template.
    :param observables: one mapping per stage from a Pauli term ("Z0 X1") to its coefficient;
        qubit indices count within the stage's own register.

    Example::

        import numpy as np
        from zazezad.qnn.ansatz import qnn_stack_layer
        from zazezad.tensor import QTensor

        layer = qnn_stack_layer([5, 4, 7], [2, 3, 1],
                                [{"Z0 X1": 10, "Y2": -0.543}, {"Z3 X1": 0.3, "Y0": -4},
                                 {"Z6 X1": 5, "Y6": -2}])
        y = layer(QTensor(np.random.rand(2, 14).astype(np.float32)))   # the layers' weights are float32
    """

    def __init__(self, num_qubits_lst, depth_lst, observables):
        _check_stage_counts("num_qubits_lst", num_qubits_lst, 1)
        _check_stage_counts("depth_lst", depth_lst, 0)
        self.num_qubits_lst = num_qubits_lst
        self.depth_lst = depth_lst
        if len(num_qubits_lst) != len(depth_lst):
            raise AssertionError("qnn_stack_layer: num_qubits_lst and depth_lst should have one entry per stage, "
                                 "got %d and %d" % (len(num_qubits_lst), len(depth_lst)))
        if not num_qubits_lst:
            raise ValueError("num_qubits_lst must hold at least one stage")
        _check_observables(observables)
        self.layer_num = len(num_qubits_lst)
        self.observables = observables
        p_num = 0
        for layer in range(self.layer_num):
            p_num += num_qubits_lst[layer] * depth_lst[layer] * 3
        super().__init__(None, p_num)
        self.m_prog_func = self.quantum_net

    def quantum_net(self, data, param):
        """The layer's outputs for one row ``data`` at the weights ``param``."""
        offset = 0
        for layer in range(self.layer_num):
            size = self.num_qubits_lst[layer] * self.depth_lst[layer] * 3
            stage_input = data if layer == 0 else result
            result = self._run_stage(layer, stage_input, param[offset:offset + size])
            offset += size
        return result

    def _run_stage(self, layer, stage_input, weights):
        """One stage on a machine of its own, released before the next stage's is made."""
        num_qubits = self.num_qubits_lst[layer]
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(num_qubits)
        encoding = _encoding_circuit(num_qubits, stage_input, qubits)
        template = _filter_circuit(num_qubits, self.depth_lst[layer], qubits, weights)
        prog = pm.QProg()
        prog << encoding << template
        terms = self.observables[layer]
        values = []
        for term in terms:
            values.append(expval(machine, prog, {term: terms[term]}, qubits))
        machine.finalize()
        return np.array(values)

    # A shift of pi/2 on a whole stage's input or on a weight of an earlier stage is not the
    # derivative: later stages bend the sinusoid, and an encoded feature can drive several
    # gates. The chain rule over stages, with one shift per gate angle, is exact.
    def _grad(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _jacobian=None, *,
              call=None):
        if diff_method != "parameter_shift":
            return super()._grad(g, prog_func, xdata, param, diff_method, delta, history_expectation, call=call)
        rows = self._jacobians_of(param, call)
        return _shift.weight_gradient(self, g, xdata, param, lambda x_, idx, b: rows.of(x_, b)[0][:, idx],
                                      call=call)

    def _grad_x(self, g, prog_func, xdata, param, diff_method, delta, history_expectation, _x_jacobian=None, *,
                call=None):
        if diff_method != "parameter_shift":
            return super()._grad_x(g, prog_func, xdata, param, diff_method, delta, history_expectation, call=call)
        rows = self._jacobians_of(param, call)
        return _shift.input_gradient(self, g, xdata, lambda x_, idx, b: rows.of(x_, b)[1][:, idx], call=call)

    def _jacobians_of(self, param, call):
        """The row Jacobians of one forward ``call``, shared by its weight and input
        gradients through the call's record; a direct call gets Jacobians of its own."""
        if call is None:
            return _RowJacobians(self, param)
        return call.shared(lambda: _RowJacobians(self, param))


class _RowJacobians:
    """d outputs / d weights and d outputs / d row of a stacked layer, one row at a time."""

    def __init__(self, layer, param):
        self.layer = layer
        self.param = param
        self.rows = {}

    def of(self, data, b):
        """(d outputs / d weights, d outputs / d row) of row ``b``, whose values are ``data``."""
        if b not in self.rows:
            self.rows[b] = self._compute(np.asarray(data))
        return self.rows[b]

    def _compute(self, data):
        layer, param = self.layer, np.asarray(self.param)
        offsets, inputs, stage_input = [0], [], data
        for stage in range(layer.layer_num):
            offsets.append(offsets[-1] + layer.num_qubits_lst[stage] * layer.depth_lst[stage] * 3)
            inputs.append(stage_input)
            stage_input = layer._run_stage(stage, stage_input, param[offsets[stage]:offsets[stage + 1]])
        chain = np.eye(len(stage_input))  # d outputs / d (this stage's outputs)
        weights_jacobian = np.zeros([len(stage_input), len(param)])
        for stage in reversed(range(layer.layer_num)):
            start, stop = offsets[stage], offsets[stage + 1]
            weights = param[start:stop]
            for k in range(stop - start):
                column = _shifted_difference(lambda w: layer._run_stage(stage, inputs[stage], w), weights, k)
                weights_jacobian[:, start + k] = chain @ column
            chain = chain @ self._input_jacobian(stage, inputs[stage], weights)
        return weights_jacobian, chain

    def _input_jacobian(self, stage, stage_input, weights):
        """d stage outputs / d stage input: the sum over the encoding gates each feature drives."""
        layer = self.layer
        num_qubits, features = layer.num_qubits_lst[stage], len(stage_input)
        jacobian = np.zeros([len(layer.observables[stage]), features])
        if features == 0:
            return jacobian
        gates = int(np.ceil(features / num_qubits)) * num_qubits
        # One angle per encoding gate; encoding these angles gives the same gates.
        angles = np.asarray(stage_input)[np.arange(gates) % features]

        def run(a):
            return layer._run_stage(stage, a, weights)
        for t in range(gates):
            jacobian[:, t % features] += _shifted_difference(run, angles, t)
        return jacobian


def _shifted_difference(evaluate, values, k):
    """(f(values + pi/2 e_k) - f(values - pi/2 e_k)) / 2."""
    return _shift.shifted_difference(_shift.moved_run(values.copy, k, evaluate))


def _filter_circuit(num_qubits, depth, qubits, weights):
    """The entangling template of ``depth`` layers on ``qubits``, driven by a flat weight slice."""
    circuit = pm.GateCircuit()
    weights = weights.reshape([depth, num_qubits, 3])
    template = ComplexEntangelingTemplate(weights, num_qubits=num_qubits, depth=depth)
    circuit << template.create_circuit(qubits)
    return circuit


def _encoding_circuit(num_qubits, data, qubits):
    """The features of ``data`` as rotation angles, qubit by qubit and layer by layer
    (RY, RX, RY, ...), wrapping to the first feature when they run out."""
    circuit = pm.GateCircuit()
    layers = int(np.ceil(len(data) / num_qubits))
    t = 0
    for k in range(layers):
        gate = pm.RY if k % 2 == 0 else pm.RX
        for q in range(num_qubits):
            circuit << gate(qubits[q], data[t % len(data)])
            t += 1
    return circuit
