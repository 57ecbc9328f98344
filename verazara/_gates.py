"""Immutable gate objects, the gate functions, and measurement/reset ops."""

from . import _simcore
from ._registers import CBit, Qubit, qubit_list
from ._values import current_value, to_angle, var

_CODES = _simcore.op_codes
_HOUSEHOLDER = _CODES["HOUSEHOLDER"]


def _check_qubit(q):
    if not isinstance(q, Qubit):
        raise TypeError("gate operand must be a Qubit, not %s" % type(q).__name__)
    return q


class Gate:
    """A primitive gate: name, target qubits, parameters, controls and dagger flag.

    `_record` is the gate's op record for the core (code, dagger, counts, then
    target and control addresses), built once so a run only copies it."""

    __slots__ = ("_name", "_qubits", "_params", "_controls", "_is_dagger", "_data", "_code", "_has_var",
                 "_record", "_operands")

    name = property(lambda self: self._name)
    qubits = property(lambda self: self._qubits)
    params = property(lambda self: self._params)
    controls = property(lambda self: self._controls)
    is_dagger = property(lambda self: self._is_dagger)
    data = property(lambda self: self._data)

    def _copy_with(self, controls, is_dagger):
        return _new_gate(self._name, self._code, self._qubits, self._params, controls, is_dagger, self._data,
                         self._has_var)

    def control(self, qubits):
        return self._copy_with(self._controls + tuple(qubit_list(qubits)), self._is_dagger)

    def dagger(self):
        return self._copy_with(self._controls, not self._is_dagger)

    def current_params(self):
        """Parameters for a run: the target vector for reflections, var values read now."""
        if self._data is not None:
            return self._data
        if self._has_var:
            return tuple([current_value(p) for p in self._params])
        return self._params

    def matrix(self):
        return _simcore.gate_matrix(self._code, list(self.current_params()), self._is_dagger)

    def __repr__(self):
        from ._text import op_line
        return "<Gate %s>" % op_line(self, (), False)


def _new_gate(name, code, qubits, params, controls, is_dagger, data, has_var):
    g = _allocate(Gate)
    g._name = name
    g._code = code
    g._qubits = qubits
    g._params = params
    g._controls = controls
    g._is_dagger = is_dagger
    g._data = data
    g._has_var = has_var
    g._operands = qubits + controls if controls else qubits
    nparams = len(data) if data is not None else len(params)
    g._record = (code, int(is_dagger), len(qubits), len(controls), nparams) + tuple([q.addr for q in g._operands])
    return g


_allocate = object.__new__


def _gate(name, qubits, params=()):
    for q in qubits:
        if type(q) is not Qubit:
            _check_qubit(q)
    has_var = False
    if params:
        params = tuple([to_angle(p) for p in params])
        has_var = var in [type(p) for p in params]
    return _new_gate(name, _CODES[name], qubits, params, (), False, None, has_var)


def reflection_gate(name, qubits, target):
    """A gate applying the real reflection that maps |0..0> to `target` (a tuple of floats)."""
    return _new_gate(name, _HOUSEHOLDER, tuple(qubits), (), (), False, target, False)


def H(q): return _gate("H", (q,))
def X(q): return _gate("X", (q,))
def Y(q): return _gate("Y", (q,))
def Z(q): return _gate("Z", (q,))
def S(q): return _gate("S", (q,))
def T(q): return _gate("T", (q,))
def RX(q, theta): return _gate("RX", (q,), (theta,))
def RY(q, theta): return _gate("RY", (q,), (theta,))
def RZ(q, theta): return _gate("RZ", (q,), (theta,))
def U1(q, theta): return _gate("U1", (q,), (theta,))
def U2(q, phi, lam): return _gate("U2", (q,), (phi, lam))
def U3(q, theta, phi, lam): return _gate("U3", (q,), (theta, phi, lam))
def CNOT(control, target): return _gate("CNOT", (control, target))
def CZ(a, b): return _gate("CZ", (a, b))
def SWAP(a, b): return _gate("SWAP", (a, b))
def RXX(a, b, theta): return _gate("RXX", (a, b), (theta,))


ONE_QUBIT_GATE_NAMES = ("X", "Y", "Z", "H", "S", "T", "RX", "RY", "RZ", "U1", "U2", "U3")
TWO_QUBIT_GATE_NAMES = ("CNOT", "CZ", "SWAP", "RXX")


class Measure:
    __slots__ = ("qubit", "cbit")

    def __init__(self, qubit, cbit):
        _check_qubit(qubit)
        if not isinstance(cbit, CBit):
            raise TypeError("Measure needs a CBit, not %s" % type(cbit).__name__)
        self.qubit = qubit
        self.cbit = cbit

    def __repr__(self):
        return "Measure(%r, %r)" % (self.qubit, self.cbit)


class Reset:
    __slots__ = ("qubit",)

    def __init__(self, qubit):
        self.qubit = _check_qubit(qubit)

    def __repr__(self):
        return "Reset(%r)" % (self.qubit,)
