"""Immutable gate objects, the gate functions, and measurement/reset ops."""

from . import _simcore
from ._registers import CBit, Qubit, qubit_list
from ._values import current_value, finite_value, to_angle, var

_CODES = _simcore.op_codes
_HOUSEHOLDER = _CODES["HOUSEHOLDER"]


def _check_qubit(q):
    if not isinstance(q, Qubit):
        raise TypeError("gate operand must be a Qubit, not %s" % type(q).__name__)
    return q


class Gate(_simcore.GateBase):
    """A primitive gate: `name`, target `qubits`, `params`, `controls`, `is_dagger`
    and `data` (the target vector of a reflection, else None), made by the gate
    functions in one native call each.

    `_reals` is the gate's parameter stream for the core (the target vector of a
    reflection; None when a var is read at run time), `_record` its op record
    (code, dagger, counts, then target and control addresses) and `_operands`
    its targets, then controls."""

    __slots__ = ()

    def _copy_with(self, controls, is_dagger):
        return _new_gate(self.name, self._code, self.qubits, self.params, controls, is_dagger, self.data,
                         self._reals is None)

    def control(self, qubits):
        return self._copy_with(self.controls + tuple(qubit_list(qubits)), self.is_dagger)

    def dagger(self):
        return self._copy_with(self.controls, not self.is_dagger)

    def current_params(self):
        """Parameters for a run: the target vector for reflections, var values read now
        (a ValueError naming the gate for a value that is not finite)."""
        if self._reals is None:
            return tuple([finite_value(self.name, p) for p in self.params])
        return self._reals

    def shown_params(self):
        """The parameters as the text form shows them: like current_params, but a
        var that is not finite is shown as it is (printing never refuses)."""
        if self._reals is None:
            return tuple([current_value(p) for p in self.params])
        return self._reals

    def matrix(self):
        return _simcore.gate_matrix(self._code, list(self.current_params()), self.is_dagger)

    def __repr__(self):
        from ._text import op_line
        return "<Gate %s>" % op_line(self, (), False)


_simcore.bind_gate_types(Gate, Qubit, var, _check_qubit, to_angle)


def _new_gate(name, code, qubits, params, controls, is_dagger, data, has_var):
    """Any gate from checked operands."""
    reals = data if data is not None else None if has_var else params
    return _simcore.new_gate(name, code, int(is_dagger), tuple(qubits), tuple(params), tuple(controls), reals)


def reflection_gate(name, qubits, target):
    """A gate applying the real reflection that maps |0..0> to `target` (a tuple of floats)."""
    return _new_gate(name, _HOUSEHOLDER, tuple(qubits), (), (), False, target, False)


# The gate functions check their qubits and angles and make the gate in one
# native call (a program of small gates spends most of its Python time in them).
H, X, Y, Z, S, T = _simcore.H, _simcore.X, _simcore.Y, _simcore.Z, _simcore.S, _simcore.T
RX, RY, RZ, U1, U2, U3 = _simcore.RX, _simcore.RY, _simcore.RZ, _simcore.U1, _simcore.U2, _simcore.U3
CNOT, CZ, SWAP, RXX = _simcore.CNOT, _simcore.CZ, _simcore.SWAP, _simcore.RXX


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
