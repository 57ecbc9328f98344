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
    target and control addresses) and `_reals` its parameter stream (the
    target vector of a reflection; None when a var is read at run time), both
    made once so a run only copies them. `_operands` lists targets, then controls."""

    __slots__ = ("_name", "_qubits", "_params", "_controls", "_operands", "_record", "_reals")

    name = property(lambda self: self._name)
    qubits = property(lambda self: self._qubits)
    params = property(lambda self: self._params)
    controls = property(lambda self: self._controls)
    is_dagger = property(lambda self: self._record[1] == 1)
    data = property(lambda self: self._reals if self._record[0] == _HOUSEHOLDER else None)

    def _copy_with(self, controls, is_dagger):
        return _new_gate(self._name, self._record[0], self._qubits, self._params, controls, is_dagger, self.data,
                         self._reals is None)

    def control(self, qubits):
        return self._copy_with(self._controls + tuple(qubit_list(qubits)), self.is_dagger)

    def dagger(self):
        return self._copy_with(self._controls, not self.is_dagger)

    def current_params(self):
        """Parameters for a run: the target vector for reflections, var values read now."""
        if self._reals is None:
            return tuple([current_value(p) for p in self._params])
        return self._reals

    def matrix(self):
        return _simcore.gate_matrix(self._record[0], list(self.current_params()), self.is_dagger)

    def __repr__(self):
        from ._text import op_line
        return "<Gate %s>" % op_line(self, (), False)


def _new_gate(name, code, qubits, params, controls, is_dagger, data, has_var):
    g = Gate()
    g._name = name
    g._qubits = qubits
    g._params = params
    g._controls = controls
    g._operands = qubits + controls if controls else qubits
    g._reals = data if data is not None else None if has_var else params
    nparams = len(data) if data is not None else len(params)
    g._record = (code, int(is_dagger), len(qubits), len(controls), nparams) + tuple([q.addr for q in g._operands])
    return g


def _gate(name, qubits, params=()):
    for q in qubits:
        if type(q) is not Qubit:
            _check_qubit(q)
    has_var = False
    if params:
        params = tuple([to_angle(p) for p in params])
        has_var = var in [type(p) for p in params]
    return _new_gate(name, _CODES[name], qubits, params, (), False, None, has_var)


# The common gates are built in one call each (a program of small gates spends
# most of its Python time in these): the record is written out directly.

def _fixed_one_qubit_gate(name):
    code = _CODES[name]

    def gate(q):
        if type(q) is not Qubit:
            _check_qubit(q)
        g = Gate()
        g._name = name
        g._qubits = g._operands = (q,)
        g._params = g._reals = g._controls = ()
        g._record = (code, 0, 1, 0, 0, q.addr)
        return g

    return _named(gate, name, ("q",))


def _one_angle_gate(name):
    code = _CODES[name]

    def gate(q, theta):
        if type(q) is not Qubit:
            _check_qubit(q)
        if type(theta) is not float:
            theta = to_angle(theta)
        g = Gate()
        g._name = name
        g._qubits = g._operands = (q,)
        g._params = params = (theta,)
        g._reals = None if type(theta) is var else params
        g._controls = ()
        g._record = (code, 0, 1, 0, 1, q.addr)
        return g

    return _named(gate, name, ("q", "theta"))


def _fixed_two_qubit_gate(name, operand_names):
    code = _CODES[name]

    def gate(a, b):
        if type(a) is not Qubit:
            _check_qubit(a)
        if type(b) is not Qubit:
            _check_qubit(b)
        g = Gate()
        g._name = name
        g._qubits = g._operands = (a, b)
        g._params = g._reals = g._controls = ()
        g._record = (code, 0, 2, 0, 0, a.addr, b.addr)
        return g

    return _named(gate, name, operand_names)


def _named(fn, name, arg_names):
    """fn as the module-level function `name` with these argument names."""
    fn.__name__ = fn.__qualname__ = name
    fn.__code__ = fn.__code__.replace(co_name=name, co_qualname=name,
                                      co_varnames=arg_names + fn.__code__.co_varnames[len(arg_names):])
    return fn


def reflection_gate(name, qubits, target):
    """A gate applying the real reflection that maps |0..0> to `target` (a tuple of floats)."""
    return _new_gate(name, _HOUSEHOLDER, tuple(qubits), (), (), False, target, False)


H = _fixed_one_qubit_gate("H")
X = _fixed_one_qubit_gate("X")
Y = _fixed_one_qubit_gate("Y")
Z = _fixed_one_qubit_gate("Z")
S = _fixed_one_qubit_gate("S")
T = _fixed_one_qubit_gate("T")
RX = _one_angle_gate("RX")
RY = _one_angle_gate("RY")
RZ = _one_angle_gate("RZ")
U1 = _one_angle_gate("U1")
def U2(q, phi, lam): return _gate("U2", (q,), (phi, lam))
def U3(q, theta, phi, lam): return _gate("U3", (q,), (theta, phi, lam))
CNOT = _fixed_two_qubit_gate("CNOT", ("control", "target"))
CZ = _fixed_two_qubit_gate("CZ", ("a", "b"))
SWAP = _fixed_two_qubit_gate("SWAP", ("a", "b"))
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
