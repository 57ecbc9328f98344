"""The gate library of the built-in simulator.

Every gate comes twice: as a functional gate (``q_machine``, ``wires``, ``params`` None,
``num_wires`` None, ``use_dagger`` False), which applies it once to the machine's
``states``, and as a gate class whose objects carry their own wires, dtype and angles
and call their functional gate. ``op_name_dict`` maps gate names and aliases to classes.
Every functional gate ends in ``quantum_gate_op``."""
from typing import Callable, Union, List  # noqa: F401
import itertools  # noqa: F401
from abc import ABCMeta

import numpy as np

from .simmachine import SimMachine  # noqa: F401
from .gate_ops import StateEncoder, Operation, Observable, DiagonalOperation  # noqa: F401
from .utils import C_DTYPE, F_DTYPE, D_DTYPE
from .gate_matrices import (  # noqa: F401
    mat_dict, double_mat_dict, rx_matrix, ry_matrix, rz_matrix, rxx_matrix, ryy_matrix, rzz_matrix, rzx_matrix,
    u1_matrix, u2_matrix, u3_matrix, cu1_matrix, iswap_matrix,
)
from zazezad.dtype import kcomplex128, get_readable_dtype_str  # noqa: F401
from zazezad.nn import Module, ModuleList  # noqa: F401
from zazezad.tensor import tensor, QTensor
from ._gate_application import (  # noqa: F401
    _check_same_device, quantum_gate_op, apply_unitary_bmm, check_param_dim_valid,
    _check_data_type_before_unitary_bmm, _check_data_device_before_unitary_bmm,
    _check_data_batch_size_before_unitary_bmm,
)

# ---- functional gates

_GATE_DOC = """{summary}

:param q_machine: the SimMachine whose states the gate evolves
:param wires: {wires}
:param params: {params}
:param num_wires: total number of wires of the circuit, default None
:param use_dagger: apply the adjoint of the gate, default False
:return: None

Example::

    from zazezad.qnn.vqc import {imports}
    from zazezad.tensor import QTensor
    qm = SimMachine(4)  # |0000>
    {example}
"""


def _public(fn, name, summary, wires, params, example, example_uses=()):
    """``fn`` under its public name, documented; its example imports the gate and the
    gates it also calls (``example_uses``)."""
    fn.__name__ = fn.__qualname__ = name
    imports = ", ".join(("SimMachine", name) + tuple(example_uses))
    fn.__doc__ = _GATE_DOC.format(summary=summary, wires=wires, params=params, imports=imports, example=example)
    return fn


# The angle and precision checks of the gates raise AssertionError, the kind their callers
# know (the wire count is checked where every gate's wires pass, in quantum_gate_op);
# raised explicitly, so ``python -O`` keeps them.
def _check_params_given(gate, params):
    if params is None:
        raise AssertionError("%s: params should be the gate's angles, got None" % gate)


def _fixed_gate(name, summary, wire_count=1, example=None, example_uses=()):
    """The functional gate of the constant matrix ``mat_dict[name]``."""
    def gate(q_machine, wires, params=None, num_wires=None, use_dagger=False):
        mat = mat_dict[name]
        quantum_gate_op(name=name, mat=mat, q_machine=q_machine, wires=wires, params=params,
                        num_wires=num_wires, use_dagger=use_dagger)
    wires_text = ("the wire (an int or a one-element list)" if wire_count == 1
                  else "a list or tuple of %d wires" % wire_count)
    example = example or "%s(q_machine=qm, wires=1)" % name
    return _public(gate, name, summary, wires_text, "not used, default None", example, example_uses)


def _angle_gate(name, public_name, wire_count=1, example=None):
    """The functional gate of a one-angle builder; ``params`` [1] or [batch, 1]."""
    def gate(q_machine, wires, params=None, num_wires=None, use_dagger=False):
        mat = mat_dict[name]
        _check_params_given(public_name, params)
        check_param_dim_valid(1, params)
        quantum_gate_op(name=name, mat=mat, q_machine=q_machine, wires=wires, params=params,
                        num_wires=num_wires, use_dagger=use_dagger)
    wires_text = ("the wire (an int or a one-element list)" if wire_count == 1
                  else "a list or tuple of %d wires" % wire_count)
    example = example or "%s(q_machine=qm, wires=%s, params=QTensor([0.5]))" % (
        public_name, "1" if wire_count == 1 else "[1, 0]")
    return _public(gate, public_name, "%s gate function." % public_name, wires_text,
                   "the angle in radians, [1] for every sample or [batch, 1], default None", example)


def _multi_angle_gate(name, count, example):
    """The functional gate of a one-wire builder of ``count`` angles per row."""
    def gate(q_machine, wires, params=None, num_wires=None, use_dagger=False):
        mat = mat_dict[name]
        _check_params_given(name, params)
        if not isinstance(params, QTensor):
            raise AssertionError("%s: params should be a QTensor of angles, [%d] or [batch, %d], got %s"
                                 % (name, count, count, type(params).__name__))
        check_param_dim_valid(count, params)
        # One row of angles, not ``count`` samples of one angle.
        if params.ndim == 1:
            params = params.reshape([1, params.numel()])
        quantum_gate_op(name=name, mat=mat, q_machine=q_machine, wires=wires, params=params,
                        num_wires=num_wires, use_dagger=use_dagger)
    return _public(gate, name, "%s gate function." % name, "the wire (an int or a one-element list)",
                   "the angles in radians, [%d] for every sample or [batch, %d], default None" % (count, count),
                   example)


i = _fixed_gate("i", "i gate function.", example="i(q_machine=qm, wires=1)  # leaves |0000>")
pauliz = _fixed_gate("pauliz", "pauli z gate function.", example="pauliz(q_machine=qm, wires=1)  # leaves |0000>")
hadamard = _fixed_gate("hadamard", "hadamard gate function.",
                       example="hadamard(q_machine=qm, wires=1)  # 0.7071068 on |0000> and on |0100>")


def x(q_machine, wires, params=None, num_wires=None, use_dagger=False):
    """x gate function, the Pauli X gate of ``paulix`` under a second name.

    :param q_machine: the SimMachine whose states the gate evolves
    :param wires: the wire (an int or a one-element list)
    :param params: not used, default None
    :param num_wires: total number of wires of the circuit, default None
    :param use_dagger: apply the adjoint of the gate, default False
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, x
        qm = SimMachine(4)  # |0000>
        x(q_machine=qm, wires=1)  # |0100>
    """
    paulix(q_machine, wires, params, num_wires, use_dagger)


paulix = _fixed_gate("paulix", "paulix gate function.", example="paulix(q_machine=qm, wires=1)  # |0100>")
rx = _angle_gate("rx", "rx",
                 example="rx(q_machine=qm, wires=1, params=QTensor([0.5]))  # 0.9689124 |0000> - 0.247404i |0100>")
s = _fixed_gate("s", "s gate function.", example="s(q_machine=qm, wires=1)  # leaves |0000>")
ry = _angle_gate("ry", "ry",
                 example="ry(q_machine=qm, wires=1, params=QTensor([0.5]))  # 0.9689124 |0000> + 0.247404 |0100>")
rz = _angle_gate("rz", "rz",
                 example="rz(q_machine=qm, wires=1, params=QTensor([0.5]))  # (0.9689124 - 0.247404i) |0000>")
rxx = _angle_gate("rxx", "rxx", wire_count=2)
ryy = _angle_gate("ryy", "ryy", wire_count=2)
rzz = _angle_gate("rzz", "rzz", wire_count=2)
rzx = _angle_gate("rzx", "rzx", wire_count=2,
                  example="rzx(q_machine=qm, wires=[1, 0], params=QTensor([0.2]))  # 0.9950042 |0000> - 0.0998334i |1000>")
pauliy = _fixed_gate("pauliy", "pauli y gate function.", example="pauliy(q_machine=qm, wires=1)  # i |0100>")
cnot = _fixed_gate("cnot", "cnot gate function.", wire_count=2, example_uses=["x"],
                   example="x(q_machine=qm, wires=0); cnot(q_machine=qm, wires=[0, 1])  # |1100>")
x1 = _fixed_gate("x1", "x1 function.",
                 example="x1(q_machine=qm, wires=1)  # 0.7071068 |0000> - 0.7071068i |0100>")
y1 = _fixed_gate("y1", "y1 function.", example="y1(q_machine=qm, wires=1)  # 0.7071068 on |0000> and on |0100>")
z1 = _fixed_gate("z1", "z1 function.", example="z1(q_machine=qm, wires=1)  # (0.7071068 - 0.7071068i) |0000>")
t = _fixed_gate("t", "t gate function.", example="t(q_machine=qm, wires=1)  # leaves |0000>")
swap = _fixed_gate("swap", "swap gate function.", wire_count=2, example_uses=["x"],
                   example="x(q_machine=qm, wires=0); swap(q_machine=qm, wires=[0, 1])  # |0100>")


def p(q_machine, wires, params=None, num_wires=None, use_dagger=False):
    """p gate function, the phase gate of ``u1`` under a second name.

    :param q_machine: the SimMachine whose states the gate evolves
    :param wires: the wire (an int or a one-element list)
    :param params: the phase in radians, [1] for every sample or [batch, 1], default None
    :param num_wires: total number of wires of the circuit, default None
    :param use_dagger: apply the adjoint of the gate, default False
    :return: None

    Example::

        from zazezad.qnn.vqc import SimMachine, p
        from zazezad.tensor import QTensor
        qm = SimMachine(4)  # |0000>
        p(q_machine=qm, wires=1, params=QTensor([24.0]))  # leaves |0000>
    """
    u1(q_machine, wires, params, num_wires, use_dagger=use_dagger)


u1 = _angle_gate("u1", "u1", example="u1(q_machine=qm, wires=1, params=QTensor([24.0]))  # leaves |0000>")
u2 = _multi_angle_gate("u2", 2, "u2(q_machine=qm, wires=1, params=QTensor([[24.0, -3]]))"
                                "  # 0.7071068 |0000> + (0.2999398 - 0.6403406i) |0100>")
u3 = _multi_angle_gate("u3", 3, "u3(q_machine=qm, wires=1, params=QTensor([[24.0, -3, 1]]))"
                                "  # 0.843854 |0000> + (0.5312032 + 0.0757212i) |0100>")
cr = _angle_gate("cu1", "cr", wire_count=2, example="cr(q_machine=qm, wires=[0, 1], params=QTensor([0.5]))"
                                                    "  # leaves |0000>")
cz = _fixed_gate("cz", "control z gate function.", wire_count=2,
                 example="cz(q_machine=qm, wires=[0, 1])  # leaves |0000>")
toffoli = _fixed_gate("toffoli", "toffoli gate function.", wire_count=3, example_uses=["x"],
                      example="x(q_machine=qm, wires=0); x(q_machine=qm, wires=1); "
                              "toffoli(q_machine=qm, wires=[0, 1, 2])  # |1110>")
iswap = _angle_gate("iswap", "iswap", wire_count=2,
                    example="iswap(q_machine=qm, wires=[0, 1], params=QTensor([0.5]))  # leaves |0000>")


# ---- gate classes

def _fixed_matrix(key):
    """``_matrix`` of a parameter-free gate: the table entry of the object's precision.

    Only the ``C_DTYPE`` object itself selects single precision; any other value,
    an equal code held in another object included, selects double precision."""
    def _matrix(self, params):
        return mat_dict[key] if self.dtype is C_DTYPE else double_mat_dict[key]
    return _matrix


def _fixed_eigvals(values):
    """``_eigvals`` of a gate with constant eigenvalues, in the object's dtype."""
    def _eigvals(self, params):
        return QTensor(values, dtype=self.dtype)
    return _eigvals


def _built_matrix(builder):
    """``_matrix`` of a parameterised gate: parameters in the real precision of its dtype."""
    def _matrix(self, params):
        wanted = F_DTYPE if self.dtype == C_DTYPE else D_DTYPE
        if params.dtype != wanted:
            raise AssertionError("%s._matrix: params should be %s for a %s gate, got %s" % (
                self._name, get_readable_dtype_str(wanted), get_readable_dtype_str(self.dtype),
                get_readable_dtype_str(params.dtype)))
        return builder(params)
    return _matrix


_PAULI_EIGVALS = [1, -1]


class T(DiagonalOperation, metaclass=ABCMeta):
    """The T gate (π/8 gate) on one wire, no parameters.

        T = [[1, 0],
             [0, exp(iπ/4)]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(t)
    _matrix = _fixed_matrix("t")
    _eigvals = _fixed_eigvals([1, np.exp(1j * np.pi / 4)])


class iSWAP(DiagonalOperation, metaclass=ABCMeta):
    """The parametric iSWAP gate on two wires, one angle θ: it turns |01> and |10> into
    each other by the angle θ with a phase i (θ = π/2 is the plain iSWAP).

        iSWAP(θ) = [[1, 0, 0, 0],
                    [0, cos(θ), i·sin(θ), 0],
                    [0, i·sin(θ), cos(θ), 0],
                    [0, 0, 0, 1]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(iswap)
    _matrix = _built_matrix(iswap_matrix)


class CR(DiagonalOperation, metaclass=ABCMeta):
    """The controlled phase gate on two wires [control, target], one angle φ: the phase
    exp(iφ) on |11>.

        CR(φ) = [[1, 0, 0, 0],
                 [0, 1, 0, 0],
                 [0, 0, 1, 0],
                 [0, 0, 0, exp(iφ)]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(cr)
    _matrix = _built_matrix(cu1_matrix)


class U2(Operation, metaclass=ABCMeta):
    """The U2 gate on one wire, two angles [φ, λ] (U3 with θ = π/2).

        U2(φ, λ) = [[1/√2, -exp(iλ)/√2],
                    [exp(iφ)/√2, exp(i(φ+λ))/√2]]
    """
    num_params = 2
    num_wires = 1
    func = staticmethod(u2)
    _matrix = _built_matrix(u2_matrix)


class U3(Operation, metaclass=ABCMeta):
    """The general rotation U3 on one wire, three angles [θ, φ, λ].

        U3(θ, φ, λ) = [[cos(θ/2), -exp(iλ)·sin(θ/2)],
                       [exp(iφ)·sin(θ/2), exp(i(φ+λ))·cos(θ/2)]]
    """
    num_params = 3
    num_wires = 1
    func = staticmethod(u3)
    _matrix = _built_matrix(u3_matrix)


class Toffoli(Operation, metaclass=ABCMeta):
    """The Toffoli gate (controlled-controlled-X) on three wires [control, control,
    target], no parameters: it flips the target when both controls are 1.

        Toffoli = [[1, 0, 0, 0, 0, 0, 0, 0],
                   [0, 1, 0, 0, 0, 0, 0, 0],
                   [0, 0, 1, 0, 0, 0, 0, 0],
                   [0, 0, 0, 1, 0, 0, 0, 0],
                   [0, 0, 0, 0, 1, 0, 0, 0],
                   [0, 0, 0, 0, 0, 1, 0, 0],
                   [0, 0, 0, 0, 0, 0, 0, 1],
                   [0, 0, 0, 0, 0, 0, 1, 0]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 0
    num_wires = 3
    func = staticmethod(toffoli)
    _matrix = _fixed_matrix("toffoli")


class SWAP(Operation, metaclass=ABCMeta):
    """The SWAP gate on two wires, no parameters: it exchanges the two wires' states.

        SWAP = [[1, 0, 0, 0],
                [0, 0, 1, 0],
                [0, 1, 0, 0],
                [0, 0, 0, 1]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 0
    num_wires = 2
    matrix = mat_dict["swap"]
    func = staticmethod(swap)
    _matrix = _fixed_matrix("swap")


class Hadamard(Observable, metaclass=ABCMeta):
    """The Hadamard gate on one wire, no parameters; as an observable its eigenvalues are 1
    and -1.

        H = [[1/√2, 1/√2],
             [1/√2, -1/√2]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(hadamard)
    _matrix = _fixed_matrix("hadamard")
    _eigvals = _fixed_eigvals(_PAULI_EIGVALS)

    def diagonalizing_gates(self):
        return [RY(has_params=True, trainable=False, init_params=-np.pi / 4, dtype=self.dtype)]


class CNOT(Operation, metaclass=ABCMeta):
    """The CNOT (controlled-X) gate on two wires [control, target], no parameters: it flips
    the target when the control is 1.

        CNOT = [[1, 0, 0, 0],
                [0, 1, 0, 0],
                [0, 0, 0, 1],
                [0, 0, 1, 0]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 0
    num_wires = 2
    matrix = mat_dict["cnot"]
    func = staticmethod(cnot)
    _matrix = _fixed_matrix("cnot")


class I(Observable, metaclass=ABCMeta):  # noqa: E742
    """The identity on one wire, no parameters; as an observable both its eigenvalues are
    1.

        I = [[1, 0],
             [0, 1]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(i)
    _matrix = _fixed_matrix("i")
    _eigvals = _fixed_eigvals([1, 1])

    def diagonalizing_gates(self):
        return []


class RX(Operation, metaclass=ABCMeta):
    """The rotation about the X axis on one wire, one angle θ.

        RX(θ) = [[cos(θ/2), -i·sin(θ/2)],
                 [-i·sin(θ/2), cos(θ/2)]]
    """
    num_params = 1
    num_wires = 1
    func = staticmethod(rx)
    _matrix = _built_matrix(rx_matrix)


class RY(Operation, metaclass=ABCMeta):
    """The rotation about the Y axis on one wire, one angle θ.

        RY(θ) = [[cos(θ/2), -sin(θ/2)],
                 [sin(θ/2), cos(θ/2)]]
    """
    num_params = 1
    num_wires = 1
    func = staticmethod(ry)
    _matrix = _built_matrix(ry_matrix)


class RZ(DiagonalOperation, metaclass=ABCMeta):
    """The rotation about the Z axis on one wire, one angle θ.

        RZ(θ) = [[exp(-iθ/2), 0],
                 [0, exp(iθ/2)]]
    """
    num_params = 1
    num_wires = 1
    func = staticmethod(rz)
    _matrix = _built_matrix(rz_matrix)


class RYY(Operation, metaclass=ABCMeta):
    """The two-wire YY rotation exp(-iθ/2 Y⊗Y), one angle θ.

        RYY(θ) = [[cos(θ/2), 0, 0, i·sin(θ/2)],
                  [0, cos(θ/2), -i·sin(θ/2), 0],
                  [0, -i·sin(θ/2), cos(θ/2), 0],
                  [i·sin(θ/2), 0, 0, cos(θ/2)]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(ryy)
    _matrix = _built_matrix(ryy_matrix)


class RZZ(Operation, metaclass=ABCMeta):
    """The two-wire ZZ rotation exp(-iθ/2 Z⊗Z), one angle θ.

        RZZ(θ) = [[exp(-iθ/2), 0, 0, 0],
                  [0, exp(iθ/2), 0, 0],
                  [0, 0, exp(iθ/2), 0],
                  [0, 0, 0, exp(-iθ/2)]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(rzz)
    _matrix = _built_matrix(rzz_matrix)


class RXX(Operation, metaclass=ABCMeta):
    """The two-wire XX rotation exp(-iθ/2 X⊗X), one angle θ.

        RXX(θ) = [[cos(θ/2), 0, 0, -i·sin(θ/2)],
                  [0, cos(θ/2), -i·sin(θ/2), 0],
                  [0, -i·sin(θ/2), cos(θ/2), 0],
                  [-i·sin(θ/2), 0, 0, cos(θ/2)]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(rxx)
    _matrix = _built_matrix(rxx_matrix)


class RZX(Operation, metaclass=ABCMeta):
    """The two-wire ZX rotation exp(-iθ/2 Z⊗X) (Z on the first wire, X on the second), one
    angle θ.

        RZX(θ) = [[cos(θ/2), -i·sin(θ/2), 0, 0],
                  [-i·sin(θ/2), cos(θ/2), 0, 0],
                  [0, 0, cos(θ/2), i·sin(θ/2)],
                  [0, 0, i·sin(θ/2), cos(θ/2)]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 1
    num_wires = 2
    func = staticmethod(rzx)
    _matrix = _built_matrix(rzx_matrix)


class PauliZ(Observable, metaclass=ABCMeta):
    """The Pauli Z gate on one wire, no parameters; as an observable its eigenvalues are 1
    and -1.

        Z = [[1, 0],
             [0, -1]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(pauliz)
    _matrix = _fixed_matrix("pauliz")
    _eigvals = _fixed_eigvals(_PAULI_EIGVALS)

    def diagonalizing_gates(self):
        return []


class PauliX(Observable, metaclass=ABCMeta):
    """The Pauli X (NOT) gate on one wire, no parameters; as an observable its eigenvalues
    are 1 and -1.

        X = [[0, 1],
             [1, 0]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(paulix)
    _matrix = _fixed_matrix("paulix")
    _eigvals = _fixed_eigvals(_PAULI_EIGVALS)

    def diagonalizing_gates(self):
        return [Hadamard(dtype=self.dtype)]


class PauliY(Observable, metaclass=ABCMeta):
    """The Pauli Y gate on one wire, no parameters; as an observable its eigenvalues are 1
    and -1.

        Y = [[0, -i],
             [i, 0]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(pauliy)
    _matrix = _fixed_matrix("pauliy")
    _eigvals = _fixed_eigvals(_PAULI_EIGVALS)

    def diagonalizing_gates(self):
        # Z, then S, then H: H S Z = H S^dagger takes (|0> + i|1>)/sqrt(2) to |0>.
        return [PauliZ(dtype=self.dtype), S(dtype=self.dtype), Hadamard(dtype=self.dtype)]


class S(DiagonalOperation, metaclass=ABCMeta):
    """The S (phase) gate on one wire, no parameters: the square root of Z.

        S = [[1, 0],
             [0, i]]
    """
    num_params = 0
    num_wires = 1
    func = staticmethod(s)
    _matrix = _fixed_matrix("s")
    _eigvals = _fixed_eigvals([1, 1j])


class X1(Operation, metaclass=ABCMeta):
    """The X1 gate on one wire, no parameters: RX(π/2).

        X1 = [[1/√2, -i/√2],
              [-i/√2, 1/√2]]
    """
    num_params = 0
    num_wires = 1
    matrix = mat_dict["x1"]
    func = staticmethod(x1)
    _matrix = _fixed_matrix("x1")


class Y1(Operation, metaclass=ABCMeta):
    """The Y1 gate on one wire, no parameters: RY(π/2).

        Y1 = [[1/√2, -1/√2],
              [1/√2, 1/√2]]
    """
    num_params = 0
    num_wires = 1
    matrix = mat_dict["y1"]
    func = staticmethod(y1)
    _matrix = _fixed_matrix("y1")


class Z1(Operation, metaclass=ABCMeta):
    """The Z1 gate on one wire, no parameters: RZ(π/2).

        Z1 = [[exp(-iπ/4), 0],
              [0, exp(iπ/4)]]
    """
    num_params = 0
    num_wires = 1
    matrix = mat_dict["z1"]
    func = staticmethod(z1)
    _matrix = _fixed_matrix("z1")


class U1(DiagonalOperation, metaclass=ABCMeta):
    """The phase gate U1 on one wire, one angle φ: the phase exp(iφ) on |1>.

        U1(φ) = [[1, 0],
                 [0, exp(iφ)]]
    """
    num_params = 1
    num_wires = 1
    func = staticmethod(u1)
    _matrix = _built_matrix(u1_matrix)


class CZ(DiagonalOperation, metaclass=ABCMeta):
    """The controlled Z gate on two wires, no parameters: the sign -1 on |11>.

        CZ = [[1, 0, 0, 0],
              [0, 1, 0, 0],
              [0, 0, 1, 0],
              [0, 0, 0, -1]]

    The basis is ordered with the first of the gate's wires as the most significant bit.
    """
    num_params = 0
    num_wires = 2
    func = staticmethod(cz)
    _matrix = _fixed_matrix("cz")
    _eigvals = _fixed_eigvals([1, 1, 1, -1])


op_name_dict = {
    "hadamard": Hadamard, "h": Hadamard,
    "paulix": PauliX, "x": PauliX, "pauliy": PauliY, "y": PauliY, "pauliz": PauliZ, "z": PauliZ,
    "X": PauliX, "Y": PauliY, "Z": PauliZ,
    "i": I, "s": S, "t": T, "cx": CNOT, "cnot": CNOT, "cz": CZ,
    "rx": RX, "ry": RY, "rz": RZ,
    "rxx": RXX, "xx": RXX, "ryy": RYY, "yy": RYY, "rzz": RZZ, "zz": RZZ, "rzx": RZX, "zx": RZX,
    "swap": SWAP, "toffoli": Toffoli, "ccx": Toffoli,
    "u1": U1, "p": U1, "u2": U2, "u3": U3, "cu1": CR, "cr": CR,
}


# ---- ready-made circuits
# The package's one list of them, in the order it offers them, and their building blocks.
# They call the gates above through this module, so this module offers them without
# importing them at load: each is fetched from _templates when first asked for.
_TEMPLATES = (
    "VQC_HardwareEfficientAnsatz", "VQC_BasicEntanglerTemplate", "VQC_StronglyEntanglingTemplate",
    "VQC_QuantumEmbedding", "VQC_BasisState", "VQC_BasisEmbedding", "VQC_AmplitudeEmbedding",
    "VQC_AngleEmbedding", "VQC_IQPEmbedding", "VQC_RotCircuit", "VQC_CRotCircuit",
    "VQC_FermionicSingleExcitation", "VQC_FermionicDoubleExcitation", "VQC_UCCSD",
    "VQC_Controlled_Hadamard", "VQC_CSWAPcircuit", "VQC_CCZ", "VQC_QuantumPoolingCircuit",
)
_TEMPLATE_NAMES = frozenset(_TEMPLATES + (
    "_check_single_rot_gate_list", "_single_rot", "_entangle",
    "_layer1", "_layer2", "_layer3", "_layer4", "_layer5", "_layer6", "_layer7", "_layer8",
))


def __getattr__(name):
    if name in _TEMPLATE_NAMES:
        from . import _templates
        value = getattr(_templates, name)
        globals()[name] = value
        return value
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


def __dir__():
    return sorted(set(globals()) | _TEMPLATE_NAMES)
