"""Ready-made circuits of the built-in simulator: trainable templates, data embeddings,
composite controlled gates, quantum pooling and the coupled-cluster circuits.

``zazezad.qnn.vqc.gatecircuit`` offers every public name here. Gates and gate classes
are looked up in that module at each call, so every circuit goes through the one gate
library (and its ``quantum_gate_op``)."""
import itertools
import numbers

from numpy import pi

from zazezad.nn import Module, ModuleList
from zazezad.tensor import QTensor
from zazezad.utils.arguments import RefusedArgument
from .gate_ops import StateEncoder
from .simmachine import SimMachine, checked_wire_count, checked_machine
from .utils import checked_type, checked_wire_list
from . import gatecircuit as _gates

__all__ = list(_gates._TEMPLATES)


def _rotation_gate(cls, wire, initial, dtype):
    """A rotation object with one trainable angle of its own on ``wire``."""
    return cls(has_params=True, trainable=True, init_params=initial, wires=[wire], dtype=dtype)


def _check_machine_has(count, q_machine, owner):
    """A template of ``count`` wires needs a machine of at least that many."""
    if count > checked_machine(q_machine, owner).num_wires:
        raise ValueError("%s acts on %d wires, the SimMachine has %d" % (owner, count, q_machine.num_wires))


def _check_one_start_value(initial, owner):
    """``initial`` starts every rotation of a template: None, a number or a one-element
    tensor, which fills a rotation's [1, 1] parameter. Anything else is refused before a
    gate is built (each gate would widen its parameter into a shape no rotation takes)."""
    if initial is None or isinstance(initial, numbers.Number):
        return
    if not isinstance(initial, QTensor):
        given = "a " + type(initial).__name__
    elif initial.numel() == 1:
        return
    else:
        given = "a QTensor of shape " + str(initial.shape)
    raise ValueError("%s: initial is one start value for every rotation, a number or a one-element QTensor that "
                     "broadcasts to the rotation parameter's shape [1, 1]; got %s" % (owner, given))


def _rotation_class(name):
    """RX, RY or RZ for a lower-case name, None for any other."""
    return {"rx": _gates.RX, "ry": _gates.RY, "rz": _gates.RZ}.get(name)


# ---- hardware-efficient ansatz

def _check_single_rot_gate_list(single_rot_gate_list):
    if not isinstance(single_rot_gate_list, list):
        raise TypeError("single rot gate list requires a list, but get " + str(type(single_rot_gate_list)))
    for gate in single_rot_gate_list:
        if not isinstance(gate, str):
            raise TypeError("gate should be str")
        if gate.lower() not in ("rx", "ry", "rz"):
            raise ValueError("single rotation gate required, but get " + gate)


class _single_rot(Module):
    """One rotation layer: every listed rotation on every wire, wire-major."""

    def __init__(self, single_rot_gate_list, n_qubits, initial, dtype, name=""):
        super().__init__(name)
        self.n_qubits = n_qubits
        self.single_rot_gate_list = single_rot_gate_list
        self.vqc = ModuleList(self._build_single_rot(single_rot_gate_list, initial, dtype))

    def _build_single_rot(self, single_rot_gate_list, initial, dtype):
        gates = []
        for q in range(self.n_qubits):
            for name in single_rot_gate_list:
                cls = _rotation_class(name.lower())
                if cls is not None:
                    gates.append(_rotation_gate(cls, q, initial, dtype))
        return gates

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, q_machine):
        for position in range(self.n_qubits * len(self.single_rot_gate_list)):
            self.vqc[position](q_machine=q_machine)
        return q_machine.states


class _entangle(Module):
    """One entangling layer: a CNOT or CZ per wire pair, in pair order."""

    def __init__(self, entangle_gate, entangle_rules, dtype, name=""):
        self.entangle_gate = entangle_gate
        self.entangle_rules = entangle_rules
        super().__init__(name)
        self.vqc = ModuleList(self._build_entangle(entangle_gate, entangle_rules, dtype))

    def _build_entangle(self, entangle_gate, entangle_rules, dtype):
        gates = []
        for rule in entangle_rules:
            # Examined per pair: with no pairs any name gives an empty layer.
            name = entangle_gate.lower()
            if name == "cnot":
                gates.append(_gates.CNOT(wires=[rule[0], rule[1]], dtype=dtype))
            elif name == "cz":
                gates.append(_gates.CZ(wires=[rule[0], rule[1]], dtype=dtype))
            else:
                raise ValueError("Not valid entangle_gate")
        return gates

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, q_machine):
        for position in range(len(self.entangle_rules)):
            self.vqc[position](q_machine=q_machine)
        return q_machine.states


class VQC_HardwareEfficientAnsatz(Module):
    """Hardware-efficient ansatz: ``depth`` repetitions of a layer of trainable rotations on
    every wire and a layer of CNOT or CZ gates on the entangled wire pairs, closed by one
    more rotation layer. Every rotation owns one trainable angle.

    :param n_qubits: number of wires
    :param single_rot_gate_list: rotation names "rx", "ry", "rz" (any letter case), applied
        to every wire in this order
    :param entangle_gate: "cnot" or "cz" in any letter case, default "CNOT"
    :param entangle_rules: "linear" (default), "all" or a list of 2-tuples of wires
    :param depth: number of rotation-plus-entangling repetitions, a positive int, default 1
    :param initial: one start value for every angle, a number or a one-element QTensor;
        default None (each angle random in [0, 2 pi))
    :param dtype: dtype code of the gates; Z_DTYPE or D_DTYPE for a complex128 machine
    :return: the ansatz; calling it with a SimMachine returns the machine's states

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_HardwareEfficientAnsatz
        qm = SimMachine(3)
        ansatz = VQC_HardwareEfficientAnsatz(3, ["rx", "ry"], "cnot", "linear", depth=2)
        states = ansatz(q_machine=qm)  # 18 trainable angles
    """

    def __init__(self, n_qubits, single_rot_gate_list, entangle_gate="CNOT", entangle_rules="linear",
                 depth=1, initial=None, dtype=None):
        super().__init__()
        _check_single_rot_gate_list(single_rot_gate_list)
        if not isinstance(depth, int) or depth <= 0:
            raise ValueError("depth requires a positive int, but get " + str(depth))
        if not isinstance(entangle_gate, str) or entangle_gate.lower() not in ("cnot", "cz"):
            raise ValueError("_entangle gate supports cnot and cz gate, but get " + str(entangle_gate))
        self.n_qubits = checked_wire_count(n_qubits, "VQC_HardwareEfficientAnsatz")
        rules = self._get_entangle_rules(entangle_rules)
        _check_one_start_value(initial, "VQC_HardwareEfficientAnsatz")
        self._depth = depth
        self._single_rot_gate_list = single_rot_gate_list
        self._entangle_rules = rules
        self._entangle_gate = entangle_gate
        self._p_num = len(self._single_rot_gate_list) * (self._depth + 1) * self.n_qubits
        self.qcir = ModuleList(self.create_ansatz(initial, dtype))
        self.dtype = dtype

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, q_machine):
        _check_machine_has(self.n_qubits, q_machine, "VQC_HardwareEfficientAnsatz")
        for layer in self.qcir:
            layer(q_machine=q_machine)
        return q_machine.states

    def create_ansatz(self, initial, dtype):
        layers = []
        for _ in range(self._depth):
            layers.append(_single_rot(self._single_rot_gate_list, self.n_qubits, initial, dtype))
            layers.append(_entangle(self._entangle_gate, self._entangle_rules, dtype))
        layers.append(_single_rot(self._single_rot_gate_list, self.n_qubits, initial, dtype))
        return layers

    def _get_entangle_rules(self, entangle_rules):
        if isinstance(entangle_rules, str):
            if entangle_rules == "all":
                return list(itertools.combinations(range(self.n_qubits), 2))
            if entangle_rules == "linear":
                return [(i, i + 1) for i in range(self.n_qubits - 1)]
            raise ValueError("entangle_rules can only be 'all', 'linear', or a list of tuple of the qubits "
                             "that the entanglement gate act on.")
        if isinstance(entangle_rules, list):
            for rule in entangle_rules:
                if not isinstance(rule, tuple):
                    raise TypeError("Element of entangle_rules need a tuple, but get " + str(type(rule)))
                if len(rule) != 2:
                    raise ValueError("entanglement only act on two qubits, but get " + str(rule))
            return [(a, b) for a, b in entangle_rules]
        raise ValueError("entangle_rules can only be 'all' or 'linear'")


# ---- entangler templates

def _apply_layers(layers, q_machine):
    for layer in layers:
        for k in range(len(layer)):
            layer[k].forward(q_machine=q_machine)
    return q_machine.states


class VQC_BasicEntanglerTemplate(Module):
    """Layers of one trainable rotation per wire followed by a closed ring of CNOTs
    (a single CNOT [0, 1] on two wires, none on one).

    :param num_layers: number of layers, default 1
    :param num_qubits: number of wires, default 1
    :param rotation: "rx", "ry" or "rz" in any letter case, default "RX"; another name
        gives layers of CNOTs only
    :param initial: one start value for every angle, a number or a one-element QTensor;
        default None (each angle random in [0, 2 pi))
    :param dtype: dtype code of the gates; Z_DTYPE or D_DTYPE for a complex128 machine
    :return: the template; calling it with a SimMachine returns the machine's states

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_BasicEntanglerTemplate
        qm = SimMachine(4)
        template = VQC_BasicEntanglerTemplate(2, 4, "rz")
        states = template(q_machine=qm)  # 8 trainable angles
    """

    def __init__(self, num_layers=1, num_qubits=1, rotation="RX", initial=None, dtype=None):
        super().__init__()
        self.n_layers = num_layers
        self.num_qubits = checked_wire_count(num_qubits, "VQC_BasicEntanglerTemplate")
        self.rotation = rotation
        _check_one_start_value(initial, "VQC_BasicEntanglerTemplate")
        self.vqc = ModuleList(self.create_circuit(initial, dtype))

    def Rot(self, gate, initial, dtype):
        n = self.num_qubits
        if n and not isinstance(gate, str):
            raise RefusedArgument('VQC_BasicEntanglerTemplate: rotation should be the name "rx", "ry" or "rz", '
                                  "got %s" % type(gate).__name__)
        layer = []
        for q in range(n):
            cls = _rotation_class(gate.lower())
            if cls is not None:
                layer.append(_rotation_gate(cls, q, initial, dtype))
        if n == 2:
            layer.append(_gates.CNOT(wires=[0, 1]))
        elif n > 2:
            for j in range(n):
                layer.append(_gates.CNOT(wires=[j, (j + 1) % n], dtype=dtype))
        return layer

    def create_circuit(self, initial, dtype):
        return [ModuleList(self.Rot(self.rotation, initial, dtype)) for _ in range(self.n_layers)]

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, q_machine):
        _check_machine_has(self.num_qubits, q_machine, "VQC_BasicEntanglerTemplate")
        return _apply_layers(self.vqc, q_machine)


class VQC_StronglyEntanglingTemplate(Module):
    """Layers of trainable RZ, RY, RZ rotations on every wire followed by CNOTs from each
    wire j to wire (j + range) mod n, one range per layer.

    :param num_layers: number of layers, default 1
    :param num_qubits: number of wires, default 1
    :param ranges: one range per layer, none a multiple of ``num_qubits``; default None
        cycles 1, 2, ..., num_qubits - 1
    :param initial: one start value for every angle, a number or a one-element QTensor;
        default None (each angle random in [0, 2 pi))
    :param dtype: dtype code of the gates; Z_DTYPE or D_DTYPE for a complex128 machine
    :return: the template; calling it with a SimMachine returns the machine's states

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_StronglyEntanglingTemplate
        qm = SimMachine(4)
        template = VQC_StronglyEntanglingTemplate(3, 4)  # ranges [1, 2, 3], 36 angles
        states = template(q_machine=qm)
    """

    def __init__(self, num_layers=1, num_qubits=1, ranges=None, initial=None, dtype=None):
        super().__init__()
        self.n_layers = num_layers
        num_qubits = checked_wire_count(num_qubits, "VQC_StronglyEntanglingTemplate")
        self.num_qubits = num_qubits
        if ranges is None:
            if num_qubits > 1:
                self.ranges = [(l % (num_qubits - 1)) + 1 for l in range(num_layers)]
            else:
                self.ranges = [0] * num_layers
        else:
            if len(ranges) != num_layers:
                raise ValueError("Range sequence must be of length " + str(num_layers) + "; got "
                                 + str(len(ranges)))
            for r in ranges:
                if r % num_qubits == 0:
                    raise ValueError("Ranges must not be zero nor divisible by the number of qubits; got "
                                     + str(r))
            self.ranges = ranges
        self.imprimitive = _gates.CNOT
        _check_one_start_value(initial, "VQC_StronglyEntanglingTemplate")
        self.vqc = ModuleList(self.create_circuit(initial, dtype))
        self.dtype = dtype

    def Rot(self, l, initial, dtype):
        n = self.num_qubits
        layer = []
        for q in range(n):
            for cls in (_gates.RZ, _gates.RY, _gates.RZ):
                layer.append(_rotation_gate(cls, q, initial, dtype))
        if n > 1:
            for j in range(n):
                layer.append(self.imprimitive(wires=[j, (j + self.ranges[l]) % n], dtype=dtype))
        return layer

    def create_circuit(self, initial, dtype):
        return [ModuleList(self.Rot(l, initial, dtype=dtype)) for l in range(self.n_layers)]

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, q_machine):
        _check_machine_has(self.num_qubits, q_machine, "VQC_StronglyEntanglingTemplate")
        return _apply_layers(self.vqc, q_machine)


# ---- data re-uploading embedding

class VQC_QuantumEmbedding(Module):
    """Data re-uploading embedding: trainable blocks of RZ, RY, RZ rotations and CNOT rings
    alternate with ``num_repetitions`` encodings of the features as RX angles. Feature j is
    encoded on the wires j, D + j, 2D + j, ... (D = ``depth_input``).

    :param num_repetitions_input: copies of every feature per encoding
    :param depth_input: number of encoded features
    :param num_unitary_layers: layers per trainable block
    :param num_repetitions: number of encodings (there are one more trainable blocks)
    :param dtype: dtype code of the gates; Z_DTYPE or D_DTYPE for a complex128 machine
    :param initial: one start value for every angle, a number or a one-element QTensor;
        default None (each angle random in [0, 2 pi))
    :param name: accepted and not used
    :return: the embedding; calling it with features and a SimMachine returns the states

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_QuantumEmbedding
        from zazezad.tensor import QTensor
        qm = SimMachine(4)
        embedding = VQC_QuantumEmbedding(2, 2, 1, 1)  # 24 trainable angles
        x = QTensor([[0.3, -0.2], [1.1, 0.4]])
        qm.reset_states(2)
        states = embedding(x, q_machine=qm)
    """

    def __init__(self, num_repetitions_input, depth_input, num_unitary_layers, num_repetitions,
                 dtype=None, initial=None, name=""):
        # Feature j of copy i sits on wire i * depth_input + j.
        self._num_wires = checked_wire_count(num_repetitions_input * depth_input, "VQC_QuantumEmbedding")
        self._num_repetitions_input = num_repetitions_input
        self._depth_input = depth_input
        self._num_unitary_layers = num_unitary_layers
        self._num_repetitions = num_repetitions
        self.param_num = (num_repetitions + 1) * num_unitary_layers * depth_input * num_repetitions_input * 3
        self.dtype = dtype
        _check_one_start_value(initial, "VQC_QuantumEmbedding")
        self.vqc = ModuleList(self.create_circuit(initial))

    def _build_param_rotator(self, x, q_machine):
        checked_type(x, QTensor, "VQC_QuantumEmbedding", "x", "a QTensor of features")
        if x.ndim > 2:
            raise AssertionError("VQC_QuantumEmbedding: x should be [features] or [batch, features], got shape %s"
                                 % (x.shape,))
        if x.ndim == 1:
            x = x.reshape([1, x.numel()])
        for i in range(self._num_repetitions_input):
            for j in range(self._depth_input):
                _gates.rx(q_machine, wires=[i * self._depth_input + j], params=x[:, [j]])

    def _build_parametrized_unitary(self, l, w):
        depth, rows = self._depth_input, self._num_repetitions_input
        n = depth * rows
        if n > 1:
            ranges = [(k % (n - 1)) + 1 for k in range(self._num_unitary_layers)]

        def wire(position):
            # Ring positions run over the rows feature by feature.
            return (position % rows) * depth + position // rows

        gates = []
        for k in range(self._num_unitary_layers):
            for i in range(rows):
                for j in range(depth):
                    for cls in (_gates.RZ, _gates.RY, _gates.RZ):
                        gates.append(_rotation_gate(cls, i * depth + j, w, self.dtype))
            if n > 1:
                for p in range(n):
                    q = (p + ranges[k]) % n
                    gates.append(_gates.CNOT(wires=[wire(p), wire(q)], dtype=self.dtype))
        return gates

    def create_circuit(self, initial):
        entries = []
        for r in range(self._num_repetitions):
            entries.append(ModuleList(self._build_parametrized_unitary(r, initial)))
            entries.append(ModuleList([]))
        entries.append(ModuleList(self._build_parametrized_unitary(self._num_repetitions, initial)))
        return entries

    def __call__(self, x, *args, **kwargs):
        return self.forward(x, *args, **kwargs)

    def forward(self, x, q_machine):
        _check_machine_has(self._num_wires, q_machine, "VQC_QuantumEmbedding")
        for entry in self.vqc:
            # An empty entry marks an encoding place.
            if len(entry) == 0:
                self._build_param_rotator(x, q_machine=q_machine)
            else:
                for k in range(len(entry)):
                    entry[k].forward(q_machine=q_machine)
        return q_machine.states


# ---- basis, amplitude, angle and IQP embeddings

def VQC_BasisState(basis_state, wires, q_machine):
    """Pauli X on every listed wire whose bit equals 1 and the identity on the others, the
    same for every sample; the states are not reset first.

    :param basis_state: QTensor of bits, [n] or [1, n]
    :param wires: the wires, paired with the bits in order
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_BasisState
        from zazezad.tensor import QTensor
        qm = SimMachine(3)
        VQC_BasisState(QTensor([1, 1, 0]), [0, 1, 2], qm)  # |110>
    """
    checked_type(basis_state, QTensor, "VQC_BasisState", "basis_state", "a QTensor of bits")
    if basis_state.ndim == 2 and basis_state.shape[0] == 1:
        basis_state = basis_state.reshape([basis_state.numel()])
    if basis_state.ndim != 1:
        raise ValueError("valid input of VQC_BasisEmbedding should be 1-dim tensor or 2-dim tensor of "
                         "[1, len(wires)].")
    if len(checked_wire_list(wires, "VQC_BasisState", "wires")) != basis_state.numel():
        raise AssertionError("VQC_BasisState: basis_state should hold one bit per wire, got %d bits for wires %s"
                             % (basis_state.numel(), list(wires)))
    for wire, state in zip(wires, basis_state):
        if state == 1:
            _gates.x(q_machine=q_machine, wires=wire)
        else:
            _gates.i(q_machine=q_machine, wires=wire)


def VQC_BasisEmbedding(basis_state, q_machine):
    """The bit string on all wires of the machine, bit k on wire k (see ``VQC_BasisState``).

    :param basis_state: bits as a list, NumPy array or QTensor, [n] or [1, n]
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_BasisEmbedding
        qm = SimMachine(3)
        VQC_BasisEmbedding([1, 0, 1], qm)  # |101>
    """
    num_wires = checked_machine(q_machine, "VQC_BasisEmbedding").num_wires
    basis_state = QTensor.to_tensor(basis_state)
    VQC_BasisState(basis_state, range(num_wires), q_machine)


def VQC_AmplitudeEmbedding(input_feature, q_machine):
    """Replace the states by the features, each sample normalised and padded with zeros
    to 2 ** num_wires amplitudes.

    :param input_feature: float QTensor [batch, F] or [F], F <= 2 ** num_wires
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_AmplitudeEmbedding
        from zazezad.tensor import QTensor
        qm = SimMachine(1)
        VQC_AmplitudeEmbedding(QTensor([3.0, 4.0]), qm)  # 0.6 |0> + 0.8 |1>
    """
    StateEncoder()(input_feature, q_machine=q_machine)


def VQC_AngleEmbedding(input_feat, wires, q_machine: SimMachine, rotation: str = "X"):
    """Feature k as the angle of an X, Y or Z rotation of the k-th listed wire, one angle
    per sample.

    An input of several rows resets the machine to that many rows of |0...0> first. One
    row (a [n] or [1, n] input) does not reset: its rotations act on the states the
    machine holds now, on every row of them, after whatever ran before (an embedding of
    the previous sample included). To embed one sample from |0...0>, call
    ``q_machine.reset_states(1)`` first; a model that predicts one sample at a time and
    skips it embeds each sample on top of the last.

    :param input_feat: float QTensor [batch, n] or [n], n at most len(wires)
    :param wires: the wires, in the order of the features
    :param q_machine: the SimMachine
    :param rotation: "X", "Y" or "Z", default "X"
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_AngleEmbedding
        from zazezad.tensor import QTensor
        qm = SimMachine(2)
        for sample in (QTensor([2.2, 1]), QTensor([0.3, -0.5])):
            qm.reset_states(1)  # one row does not reset the machine itself
            VQC_AngleEmbedding(sample, [0, 1], qm, "X")
    """
    if type(rotation) is not str and rotation is not None:
        raise TypeError("Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"
                        % ("rotation", "str", type(rotation).__name__))
    checked_type(input_feat, QTensor, "VQC_AngleEmbedding", "input_feat", "a QTensor of features")
    checked_machine(q_machine, "VQC_AngleEmbedding")
    if input_feat.ndim == 1:
        input_feat = input_feat.reshape([1, input_feat.numel()])
    if input_feat.ndim != 2:
        raise ValueError("valid input of VQC_AngleEmbedding should be 1-dim or 2-dim.")
    batch, features = input_feat.shape[0], input_feat.shape[1]
    if features > len(checked_wire_list(wires, "VQC_AngleEmbedding", "wires")):
        raise ValueError("input len should be smaller than qubits num")
    if batch > 1:
        q_machine.reset_states(batch)
    if rotation == "X":
        gate = _gates.rx
    elif rotation == "Y":
        gate = _gates.ry
    elif rotation == "Z":
        gate = _gates.rz
    else:
        raise ValueError("angle embed gate should be 'X' 'Y' 'Z'")
    for idx, wire in enumerate(wires):
        if idx < features:
            gate(q_machine=q_machine, wires=wire, params=input_feat[:, [idx]])


def VQC_IQPEmbedding(input_feat, q_machine: SimMachine, rep: int = 1):
    """IQP embedding of one feature per wire, ``rep`` times: Hadamard and RZ(x_q) on every
    wire q, then a ZZ interaction by x_a * x_b on every pair a < b.

    An input of several rows resets the machine to that many rows of |0...0> first. One
    row (a [num_wires] or [1, num_wires] input) does not reset: its gates act on the
    states the machine holds now, on every row of them, after whatever ran before (an
    embedding of the previous sample included). To embed one sample from |0...0>, call
    ``q_machine.reset_states(1)`` first; a model that predicts one sample at a time and
    skips it embeds each sample on top of the last.

    :param input_feat: float QTensor [batch, num_wires] or [num_wires]
    :param q_machine: the SimMachine
    :param rep: number of repetitions, default 1
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_IQPEmbedding
        from zazezad.tensor import QTensor
        qm = SimMachine(3)
        for sample in (QTensor([3.2, -2, -2]), QTensor([0.1, 0.4, -1.0])):
            qm.reset_states(1)  # one row does not reset the machine itself
            VQC_IQPEmbedding(sample, qm)
    """
    checked_type(input_feat, QTensor, "VQC_IQPEmbedding", "input_feat", "a QTensor of features")
    checked_machine(q_machine, "VQC_IQPEmbedding")
    if input_feat.ndim == 1:
        input_feat = input_feat.reshape([1, input_feat.numel()])
    if input_feat.ndim != 2:
        raise ValueError("valid input of IQP embedding should be 1-dim or 2-dim.")
    if input_feat.shape[0] > 1:
        q_machine.reset_states(input_feat.shape[0])
    num_qubits = q_machine.num_wires
    if num_qubits != input_feat.shape[1]:
        raise AssertionError("VQC_IQPEmbedding: input_feat should hold %d features, one per wire of the machine, "
                             "got %d" % (num_qubits, input_feat.shape[1]))
    for _ in range(rep):
        for q in range(num_qubits):
            _gates.hadamard(q_machine=q_machine, wires=q)
            _gates.rz(q_machine=q_machine, wires=q, params=input_feat[:, [q]])
        for a, b in itertools.combinations(range(num_qubits), 2):
            params = input_feat[:, [a]] * input_feat[:, [b]]
            _gates.cnot(q_machine=q_machine, wires=(b, a))
            _gates.rz(params=params, wires=a, q_machine=q_machine)
            _gates.cnot(q_machine=q_machine, wires=(b, a))


# ---- rotation circuits

def VQC_RotCircuit(q_machine, wire, params):
    """The general rotation RZ(p0) RY(p1) RZ(p2) on ``wire`` (RZ(p2) acts first).

    :param q_machine: the SimMachine
    :param wire: the wire, an int or a one-element list
    :param params: QTensor [3] of angles p0, p1, p2
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_RotCircuit
        from zazezad.tensor import QTensor
        qm = SimMachine(1)
        VQC_RotCircuit(qm, 0, QTensor([0.0, 3.1415927, 0.0]))  # |1>
    """
    if not isinstance(params, QTensor):
        raise ValueError(" Only support QTensor")
    if params.ndim > 1:
        raise ValueError(" dim of paramters in Rot should be 1")
    if params.shape[0] != 3:
        raise ValueError(" numbers of paramters in Rot should be 3")
    _gates.rz(q_machine=q_machine, wires=wire, params=params[2])
    _gates.ry(q_machine=q_machine, wires=wire, params=params[1])
    _gates.rz(q_machine=q_machine, wires=wire, params=params[0])


def VQC_CRotCircuit(para, control_wire, rot_wire, q_machine):
    """The controlled rotation: RZ(omega) RY(theta) RZ(phi) on ``rot_wire`` when
    ``control_wire`` is 1, for ``para`` = [phi, theta, omega].

    :param para: QTensor [3] of angles phi, theta, omega
    :param control_wire: the control wire (int)
    :param rot_wire: the target wire (int)
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_CRotCircuit, x
        from zazezad.tensor import QTensor
        qm = SimMachine(2)
        x(q_machine=qm, wires=0)
        VQC_CRotCircuit(QTensor([0.1, 0.2, 0.3]), 0, 1, qm)
    """
    for argument, wire in (("control_wire", control_wire), ("rot_wire", rot_wire)):
        if not isinstance(wire, numbers.Integral):
            raise AssertionError("VQC_CRotCircuit: %s should be a wire (an int), got %s"
                                 % (argument, type(wire).__name__))
    checked_type(para, QTensor, "VQC_CRotCircuit", "para", "a QTensor of three angles")
    if para.ndim > 1:
        raise ValueError(" dim of paramters in Rot should be 1")
    if para.shape[0] != 3:
        raise ValueError(" numbers of paramters in Rot should be 3")
    phi, theta, omega = para[0], para[1], para[2]
    pair = [control_wire, rot_wire]
    _gates.rz(q_machine=q_machine, wires=rot_wire, params=(phi - omega) / 2)
    _gates.cnot(q_machine=q_machine, wires=pair)
    _gates.rz(q_machine=q_machine, wires=rot_wire, params=-(phi + omega) / 2)
    _gates.ry(q_machine=q_machine, wires=rot_wire, params=-theta / 2)
    _gates.cnot(q_machine=q_machine, wires=pair)
    _gates.ry(q_machine=q_machine, wires=rot_wire, params=theta / 2)
    _gates.rz(q_machine=q_machine, wires=rot_wire, params=omega)


# ---- coupled-cluster excitations

def _cnot_ladder(pairs, q_machine):
    for pair in pairs:
        _gates.cnot(q_machine=q_machine, wires=[pair[0], pair[1]])


def _adjacent_pairs(wires):
    return [wires[l:l + 2] for l in range(len(wires) - 1)]


def VQC_FermionicSingleExcitation(weight, wires, q_machine):
    """Coupled-cluster single excitation from wire r = wires[0] to p = wires[-1] in
    Jordan-Wigner form; the wires in between carry the parity.

    :param weight: the angle theta, a number, QTensor [1] or [batch, 1]
    :param wires: wires from r to p
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_FermionicSingleExcitation, x
        from zazezad.tensor import QTensor
        qm = SimMachine(2)
        x(q_machine=qm, wires=0)
        VQC_FermionicSingleExcitation(QTensor([1.0]), [0, 1], qm)  # 0.8776 |10> + 0.4794 |01>
    """
    checked_wire_list(wires, "VQC_FermionicSingleExcitation", "wires")
    r, p = wires[0], wires[-1]
    set_cnot_wires = _adjacent_pairs(wires)
    _gates.rx(q_machine=q_machine, wires=r, params=-pi / 2)
    _gates.hadamard(q_machine=q_machine, wires=p)
    _cnot_ladder(set_cnot_wires, q_machine)
    _gates.rz(q_machine=q_machine, wires=p, params=weight / 2)
    _cnot_ladder(reversed(set_cnot_wires), q_machine)
    _gates.rx(q_machine=q_machine, wires=r, params=pi / 2)
    _gates.hadamard(q_machine=q_machine, wires=p)

    _gates.hadamard(q_machine=q_machine, wires=r)
    _gates.rx(q_machine=q_machine, wires=p, params=-pi / 2)
    _cnot_ladder(set_cnot_wires, q_machine)
    _gates.rz(q_machine=q_machine, wires=p, params=(-weight) / 2)
    _cnot_ladder(reversed(set_cnot_wires), q_machine)
    _gates.hadamard(q_machine=q_machine, wires=r)
    _gates.rx(q_machine=q_machine, wires=p, params=pi / 2)


def _excitation_layer(x_type, angle, s, r, q, p, set_cnot_wires, q_machine):
    """exp(+-i theta/16 P) for the Pauli word P with X on the wires of ``x_type`` and Y on
    the others among s, r, q, p: basis change, parity ladder, RZ(angle) on p, undone."""
    basis_wires = (s, r, q, p)

    def change_basis(back):
        for wire, is_x in zip(basis_wires, x_type):
            if is_x:
                _gates.hadamard(q_machine=q_machine, wires=wire)
            else:
                _gates.rx(q_machine=q_machine, wires=wire, params=pi / 2 if back else -pi / 2)

    change_basis(back=False)
    _cnot_ladder(set_cnot_wires, q_machine)
    _gates.rz(q_machine=q_machine, wires=p, params=angle)
    _cnot_ladder(reversed(set_cnot_wires), q_machine)
    change_basis(back=True)


def _layer1(weight, s, r, q, p, set_cnot_wires, q_machine):
    """First layer of the double-excitation circuit of the UCCSD ansatz:
    exp(+i theta/8 Z...Z X_s X_r Y_q X_p), Z on the wires strictly between s and r and
    strictly between q and p."""
    _excitation_layer((True, True, False, True), weight / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer2(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Second layer of the double-excitation circuit: exp(+i theta/8 Z...Z Y_s X_r Y_q Y_p)."""
    _excitation_layer((False, True, False, False), weight / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer3(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Third layer of the double-excitation circuit: exp(+i theta/8 Z...Z X_s Y_r Y_q Y_p)."""
    _excitation_layer((True, False, False, False), weight / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer4(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Fourth layer of the double-excitation circuit: exp(+i theta/8 Z...Z X_s X_r X_q Y_p)."""
    _excitation_layer((True, True, True, False), weight / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer5(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Fifth layer of the double-excitation circuit: exp(-i theta/8 Z...Z Y_s X_r X_q X_p)."""
    _excitation_layer((False, True, True, True), (-weight) / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer6(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Sixth layer of the double-excitation circuit: exp(-i theta/8 Z...Z X_s Y_r X_q X_p)."""
    _excitation_layer((True, False, True, True), (-weight) / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer7(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Seventh layer of the double-excitation circuit: exp(-i theta/8 Z...Z Y_s Y_r Y_q X_p)."""
    _excitation_layer((False, False, False, True), (-weight) / 8, s, r, q, p, set_cnot_wires, q_machine)


def _layer8(weight, s, r, q, p, set_cnot_wires, q_machine):
    """Eighth layer of the double-excitation circuit: exp(-i theta/8 Z...Z Y_s Y_r X_q Y_p)."""
    _excitation_layer((False, False, True, False), (-weight) / 8, s, r, q, p, set_cnot_wires, q_machine)


def VQC_FermionicDoubleExcitation(weight, wires1, wires2, q_machine):
    """Coupled-cluster double excitation from the occupied wires s = wires1[0], r = wires1[-1]
    to the unoccupied q = wires2[0], p = wires2[-1] in Jordan-Wigner form, as eight layers.

    :param weight: the angle theta, a number, QTensor [1] or [batch, 1]
    :param wires1: occupied wires from s to r
    :param wires2: unoccupied wires from q to p
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_FermionicDoubleExcitation, x
        from zazezad.tensor import QTensor
        qm = SimMachine(4)
        x(q_machine=qm, wires=0)
        x(q_machine=qm, wires=1)
        VQC_FermionicDoubleExcitation(QTensor([1.0]), [0, 1], [2, 3], qm)
        # 0.8776 |1100> - 0.4794 |0011>
    """
    checked_wire_list(wires1, "VQC_FermionicDoubleExcitation", "wires1")
    checked_wire_list(wires2, "VQC_FermionicDoubleExcitation", "wires2")
    s, r = wires1[0], wires1[-1]
    q, p = wires2[0], wires2[-1]
    cnots_occ = _adjacent_pairs(wires1)
    cnots_unocc = _adjacent_pairs(wires2)
    set_cnot_wires = cnots_occ + [[r, q]] + cnots_unocc
    for layer in (_layer1, _layer2, _layer3, _layer4, _layer5, _layer6, _layer7, _layer8):
        layer(weight, s, r, q, p, set_cnot_wires, q_machine)


def VQC_UCCSD(weights, wires, s_wires, d_wires, init_state, q_machine):
    """Unitary coupled-cluster singles and doubles ansatz in first-order Trotter form.

    U(theta) = prod over the doubles exp(theta_pqrs (c_p^+ c_q^+ c_r c_s - h.c.)) times
    prod over the singles exp(theta_pr (c_p^+ c_r - h.c.)), r and s occupied and p and q
    unoccupied orbitals. After the Jordan-Wigner transformation a single excitation is
    exp(i theta/2 (Y_r X_p - X_r Y_p)) with Z on the wires between r and p, and a double
    excitation a sum of the eight words such as X_s X_r Y_q X_p, Y_s X_r Y_q Y_p,
    X_s Y_r Y_q Y_p and X_s X_r X_q Y_p, with Z on the wires between s and r and between
    q and p. The reference state comes first, then every double, then every single.

    :param weights: QTensor of len(s_wires) + len(d_wires) angles, singles first
    :param wires: wires of the reference state
    :param s_wires: one wire list [r, ..., p] per single excitation
    :param d_wires: one pair of wire lists [[s, ..., r], [q, ..., p]] per double excitation
    :param init_state: occupation numbers of the Hartree-Fock state, QTensor of len(wires)
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_UCCSD, expval, PauliZ
        from zazezad.tensor import QTensor
        qm = SimMachine(6)
        VQC_UCCSD(QTensor([2, 0.5, -0.2, 0.3, -2, 1, 3, 0]), range(6),
                  [[0, 1, 2], [0, 1, 2, 3, 4], [1, 2, 3], [1, 2, 3, 4, 5]],
                  [[[0, 1], [2, 3]], [[0, 1], [2, 3, 4, 5]], [[0, 1], [3, 4]], [[0, 1], [4, 5]]],
                  QTensor([1, 1, 0, 0, 0, 0]), qm)
        expval(qm, 1, PauliZ())  # 0.963802
    """
    if not s_wires and not d_wires:
        raise ValueError("s_wires and d_wires lists can not be both empty; got ph=%s, pphh=%s"
                         % (s_wires, d_wires))
    for d_wires_ in d_wires:
        if len(d_wires_) != 2:
            raise ValueError("expected entries of d_wires to be of size 2; got %s of length %d"
                             % (d_wires_, len(d_wires_)))
    VQC_BasisState(init_state, wires=wires, q_machine=q_machine)
    for i, (w1, w2) in enumerate(d_wires):
        VQC_FermionicDoubleExcitation(weights[len(s_wires) + i], wires1=w1, wires2=w2, q_machine=q_machine)
    for j, s_wires_ in enumerate(s_wires):
        VQC_FermionicSingleExcitation(weights[j], wires=s_wires_, q_machine=q_machine)


# ---- composite controlled gates

def VQC_Controlled_Hadamard(wires, q_machine):
    """Controlled Hadamard on [control, target].

    :param wires: [control, target]
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_Controlled_Hadamard, x
        qm = SimMachine(2)
        x(q_machine=qm, wires=0)
        VQC_Controlled_Hadamard([0, 1], qm)  # (|10> + |11>) / sqrt(2)
    """
    if len(checked_wire_list(wires, "VQC_Controlled_Hadamard", "wires")) != 2:
        raise ValueError("Length of qubits for Controlled_Hadamard should be 2.")
    _gates.ry(q_machine=q_machine, wires=wires[1], params=-pi / 4)
    _gates.cz(q_machine=q_machine, wires=wires)
    _gates.ry(q_machine=q_machine, wires=wires[1], params=pi / 4)


def VQC_CSWAPcircuit(wires, q_machine):
    """Controlled SWAP: wires a and b exchange their states where the control is 1.

    :param wires: [control, a, b]
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_CSWAPcircuit, x
        qm = SimMachine(3)
        x(q_machine=qm, wires=0)
        x(q_machine=qm, wires=2)
        VQC_CSWAPcircuit([0, 1, 2], qm)  # |110>
    """
    if len(checked_wire_list(wires, "VQC_CSWAPcircuit", "wires")) != 3:
        raise ValueError("length of qubits for CSWAP should be 3")
    control, a, b = wires[0], wires[1], wires[2]
    _gates.toffoli(q_machine=q_machine, wires=[control, b, a])
    _gates.toffoli(q_machine=q_machine, wires=[control, a, b])
    _gates.toffoli(q_machine=q_machine, wires=[control, b, a])


def VQC_CCZ(wires, q_machine):
    """Controlled-controlled Z: the sign of every basis state whose three wires are 1 flips.

    :param wires: [a, b, c]
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_CCZ, hadamard
        qm = SimMachine(3)
        for w in range(3):
            hadamard(q_machine=qm, wires=w)
        VQC_CCZ([0, 1, 2], qm)  # uniform amplitudes, |111> negated
    """
    if len(checked_wire_list(wires, "VQC_CCZ", "wires")) != 3:
        raise ValueError("Length of qubits for CCZ should be 3.")
    a, b, c = wires[0], wires[1], wires[2]
    _gates.cnot(q_machine=q_machine, wires=[b, c])
    _gates.t(q_machine=q_machine, wires=c, use_dagger=True)
    _gates.cnot(q_machine=q_machine, wires=[a, c])
    _gates.t(q_machine=q_machine, wires=c)
    _gates.cnot(q_machine=q_machine, wires=[b, c])
    _gates.t(q_machine=q_machine, wires=c, use_dagger=True)
    _gates.cnot(q_machine=q_machine, wires=[a, c])
    _gates.t(q_machine=q_machine, wires=c)
    _gates.t(q_machine=q_machine, wires=b)
    _gates.cnot(q_machine=q_machine, wires=[a, b])
    _gates.hadamard(q_machine=q_machine, wires=c)
    _gates.t(q_machine=q_machine, wires=a)
    _gates.t(q_machine=q_machine, wires=b, use_dagger=True)
    _gates.cnot(q_machine=q_machine, wires=[a, b])
    _gates.hadamard(q_machine=q_machine, wires=c)


# ---- quantum pooling

def VQC_QuantumPoolingCircuit(ignored_wires, sinks_wires, params, q_machine):
    """Pooling of a quantum convolutional network: for every pair (ignored_wires[p],
    sinks_wires[p]) a trainable two-wire unitary of the angles 3p .. 3p + 2 carries the
    source into the sink. No wire is removed.

    :param ignored_wires: source wires, dropped from later layers by the caller
    :param sinks_wires: sink wires
    :param params: one-dimensional QTensor of (len(ignored_wires) + len(sinks_wires)) // 2 * 3 angles
    :param q_machine: the SimMachine
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_QuantumPoolingCircuit
        from zazezad.tensor import QTensor
        qm = SimMachine(4)
        VQC_QuantumPoolingCircuit([0, 1], [2, 3], QTensor([0.1, 0.2, 0.3, 0.4, 0.5, 0.6]), qm)
    """
    if not (hasattr(params, "ndim") and hasattr(params, "shape")):
        raise TypeError("VQC_QuantumPoolingCircuit: params should be a one-dimensional QTensor of angles, got "
                        + type(params).__name__)
    if params.ndim > 1:
        raise ValueError("data for VQC_QuantumPoolingCircuit should reshape as one dim")

    def pool_circuit(params, wires):
        source, sink = wires[0], wires[1]
        _gates.rz(q_machine=q_machine, wires=sink, params=[-pi / 2])
        _gates.cnot(q_machine=q_machine, wires=[sink, source])
        _gates.rz(q_machine=q_machine, wires=source, params=params[0])
        _gates.ry(q_machine=q_machine, wires=sink, params=params[1])
        _gates.cnot(q_machine=q_machine, wires=[source, sink])
        _gates.ry(q_machine=q_machine, wires=sink, params=params[2])

    num_qubits = len(ignored_wires) + len(sinks_wires)
    index = 0
    if params.shape[0] != num_qubits // 2 * 3:
        raise AssertionError("params.shape[0] == num_qubits // 2 * 3 ")
    for source, sink in zip(ignored_wires, sinks_wires):
        pool_circuit(params[index:index + 3], [source, sink])
        index += 3
