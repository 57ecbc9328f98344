"""Base classes of the built-in simulator's gates, observables and encoders.

A gate class derives from ``Operation``, ``DiagonalOperation`` or ``Observable``, sets
``num_params``, ``num_wires`` and ``func`` (its functional gate as a static method) and
supplies ``_matrix``; applying a gate object hands the machine, the wires and the
parameters to ``func``, which replaces the machine's ``states``."""
from zazezad.nn import Module
from zazezad.tensor import tensor, QTensor
import numpy as np
from zazezad.dtype import kcomplex128, kcomplex64, kfloat32, kfloat64  # noqa: F401
import math  # noqa: F401
import warnings
from abc import ABCMeta
from zazezad.nn import Parameter
from .utils import F_DTYPE
from typing import Union, List, Iterable  # noqa: F401
from zazezad.utils.initializer import quantum_uniform
from .utils import Z_DTYPE, C_DTYPE, D_DTYPE, wire_list, checked_type
from .simmachine import checked_machine
# One conversion serves the encoders here and the matrix builders there.
from .gate_matrices import FLOAT_2_COMPLEX

__all__ = ["VqcModule", "Operator", "Observable", "Encoder", "FLOAT_2_COMPLEX", "StateEncoder",
           "Operation", "DiagonalOperation"]

_TRAINABLE_SWITCH_WARNING = "Module must have parameters to be trainable; Switched 'has_params' to True."


class VqcModule(Module):

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def forward(self, *args, **kwargs):
        return None


class Operator(Module):
    """The class for quantum operators."""

    fixed_ops = [
        "Hadamard", "SHadamard", "PauliX", "PauliY", "PauliZ", "I", "S", "T", "SX", "CNOT", "CZ", "CY",
        "SWAP", "SSWAP", "CSWAP", "Toffoli", "MultiCNOT", "MultiXCNOT", "Reset",
    ]
    parameterized_ops = [
        "RX", "RY", "RZ", "RXX", "RYY", "RZZ", "RZX", "PhaseShift", "Rot", "MultiRZ", "CRX", "CRY", "CRZ",
        "CRot", "U1", "U2", "U3", "CR", "CU2", "CU3", "QubitUnitary", "QubitUnitaryFast",
        "TrainableUnitary", "TrainableUnitaryStrict", "SingleExcitation",
    ]

    @property
    def name(self):
        """String for the name of the operator."""
        return self._name

    @name.setter
    def name(self, value):
        """Set the name of the operator.

        :param value: the new name
        """
        self._name = value

    def __init__(self, has_params: bool = False, trainable: bool = False, init_params=None,
                 num_wires=None, wires=None, dtype=C_DTYPE, use_dagger=False):
        """__init__ function for Operator.

        :param has_params: whether the operator carries parameters
        :param trainable: whether its parameters are trainable
        :param init_params: initial parameter values: a number or a tensor of the parameters'
            shape [1, num_params]; a plain QTensor of a shape that row broadcasts to
            ([batch, num_params], say) widens the parameters to that shape
        :param num_wires: number of wires handed to the gate function
        :param wires: the wire (int) or wires (list) the operator acts on
        :param dtype: data type for operator's matrix . Z_DTYPE or C_DTYPE
        :param use_dagger: apply the adjoint of the gate
        """
        super().__init__()
        self.params = None
        self.num_wires = num_wires
        self.wires = wires
        self._name = self.__class__.__name__
        self.inverse = False
        self.clifford_quantization = False
        if dtype == F_DTYPE:
            dtype = C_DTYPE
        elif dtype == D_DTYPE:
            dtype = Z_DTYPE
        self.dtype = dtype
        self.use_dagger = use_dagger
        # A plain test, so what a gate object is does not depend on ``python -O``.
        if trainable and not has_params:
            has_params = True
            warnings.warn(_TRAINABLE_SWITCH_WARNING)
        # Operations build their parameters; an observable has none to build.
        if has_params and getattr(type(self), "build_params", None) is None:
            raise ValueError(self._name + " has no parameters: build it with has_params=False and trainable=False")
        self.has_params = has_params
        self.trainable = trainable
        if self.has_params:
            self.params = self.build_params(trainable=self.trainable)
            self.reset_params(init_params)

    @classmethod
    def _matrix(cls, params):
        """The unitary matrix of the operator.

        :param params: the parameter tensor (None for a gate without parameters)
        """
        raise NotImplementedError

    @property
    def matrix(self):
        """The unitary matrix of the operator."""
        return self._matrix(self.params)

    @classmethod
    def _eigvals(cls, params):
        """The eigenvalues of the unitary matrix of the operator.

        :param params: the parameter tensor (None for a gate without parameters)
        """
        raise NotImplementedError

    @property
    def eigvals(self):
        """The eigenvalues of the unitary matrix of the operator."""
        return self._eigvals(self.params)

    def _get_unitary_matrix(self):
        """Obtain the unitary matrix of the operator."""
        return self.matrix

    def set_wires(self, wires):
        """Set which qubits the operator is applied to.

        :param wires: an integral number (wrapped into a list) or a list of ints (kept as it is)
        """
        self.wires = wire_list(wires)

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def _store_params(self, value):
        """``value`` as the operator's ``params``: the angles a call is given (or their
        column form) take the place of the operator's own, a registered Parameter
        included, which a plain assignment of a tensor refuses."""
        if not isinstance(value, Parameter):
            self._parameters.pop("params", None)
        self.params = value

    def forward(self, params=None, q_machine=None, wires=None):
        """Apply the operator to the quantum device states.

        :param params: parameters replacing the operator's own; [n] is read as n samples
        :param q_machine: the SimMachine whose states the gate evolves
        :param wires: wires replacing the operator's own
        """
        if params is not None:
            self._store_params(checked_type(params, QTensor, self._name + ".forward", "params",
                                            "a QTensor of angles, [num_params] or [batch, num_params]"))
        if self.params is not None and self.params.dim() == 1:
            self._store_params(self.params.unsqueeze(-1))
        states = getattr(q_machine, "states", None)
        if self.params is not None and not self.trainable and states is not None \
                and self.params.device != states.device:
            # Fixed angles (a diagonalizing rotation, say) are made on the host; they follow
            # the machine. Trainable ones stay where the user put them, so the device error
            # still tells of a model left on the host.
            self._store_params(self.params.toGPU(states.device) if states.isGPU() else self.params.toCPU())
        if wires is not None:
            self.wires = wire_list(wires)
        kwargs = {}
        if self.params is not None:
            kwargs["params"] = self.params
        if self.num_wires is not None:
            kwargs["num_wires"] = self.num_wires
        kwargs["use_dagger"] = self.use_dagger
        self.func(q_machine, self.wires, **kwargs)


class Observable(Operator, metaclass=ABCMeta):
    """An observable: a Hermitian operator whose expectation value a measurement reads.
    Its ``eigvals`` are the values a measurement can give, and ``diagonalizing_gates``
    turn its eigenbasis into the computational basis, where the probabilities are read."""

    def diagonalizing_gates(self):
        """Gates that, applied in order, turn the eigenbasis into the computational basis."""
        raise NotImplementedError


class Encoder(Module):

    def __init__(self):
        super().__init__()

    def forward(self, x, q_device):
        raise NotImplementedError


class StateEncoder(Encoder, metaclass=ABCMeta):

    def __init__(self):
        super().__init__()

    def forward(self, x, q_machine):
        checked_type(x, QTensor, "StateEncoder", "x", "a QTensor of features")
        checked_machine(q_machine, "StateEncoder")
        if x.ndim == 1:
            x = x.reshape([1, x.numel()])
        self.q_machine = q_machine
        abst = tensor.abs(x) ** 2
        sumst = tensor.sums(abst, axis=-1)
        # A zero row would become NaN amplitudes; refuse it before the states change.
        if tensor.min(sumst).item() == 0:
            raise ValueError(" input row of zero norm can not be amplitude encoded")
        sqrts = tensor.unsqueeze(tensor.sqrt(sumst), -1)
        x = x / sqrts
        bsz, features = x.shape[0], x.shape[1]
        amplitudes = 2 ** self.q_machine.num_wires
        if amplitudes - features > 0:
            padding = tensor.zeros([bsz, amplitudes - features], device=x.device)
            x = tensor.cat((x, padding), axis=-1)
        elif amplitudes - features < 0:
            raise ValueError(" input length should <= 2** num_wires")
        x = x.reshape([bsz] + [2] * self.q_machine.num_wires)
        self.q_machine.states = FLOAT_2_COMPLEX(x)


class Operation(Operator, metaclass=ABCMeta):
    """A gate: an operator with a unitary ``matrix`` that applying the object multiplies
    into the machine's states on its wires. A gate with parameters (``has_params``) holds
    them in ``params``, a [1, num_params] row of angles (a Parameter when ``trainable``),
    or takes a [batch, num_params] tensor when called, one row per sample."""

    def init_params(self):
        raise NotImplementedError

    def build_params(self, trainable):
        """A new [1, num_params] row uniform in [0, 2 pi), float64 for a Z_DTYPE operator."""
        dtype = D_DTYPE if self.dtype == Z_DTYPE else F_DTYPE
        shape = [1, self.num_params]
        if trainable:
            return Parameter(shape, dtype=dtype, initializer=quantum_uniform)
        return tensor.randu(shape, min=0.0, max=2 * np.pi, dtype=dtype, requires_grad=False)

    def reset_params(self, init_params=None):
        """Load ``init_params`` into ``params``; a plain tensor of another shape widens
        ``params`` to its shape first (a [1, num_params] row to [batch, num_params], say),
        and a trainable row stays a trainable Parameter."""
        if init_params is None:
            return
        if self.params is None:
            raise ValueError(self._name + " was built without parameters (has_params=False): there are no "
                             "params to reset")
        try:
            self.params.copy_value_from(init_params)
            return
        except Exception as err:
            # Widening is the expected answer to a plain tensor of another shape, not a
            # fault worth printing; what cannot widen raises below, the engine's reason
            # chained to it.
            if isinstance(init_params, Parameter) or not isinstance(init_params, QTensor):
                raise ValueError(" copy init_params shape " + str(init_params) + " to self.params.shape = "
                                 + str(self.params) + " is not valid.") from err
            if self.params.shape != init_params.shape:
                widened = tensor.broadcast_to(self.params, init_params.shape)
                if isinstance(self.params, Parameter):
                    # Still trainable: registered in the gate's parameters in place of the row.
                    rows = widened
                    widened = Parameter(rows.shape, initializer=lambda _: rows, dtype=rows.dtype, device=rows.device)
                self.params = widened
                self.params.copy_value_from(init_params)


class DiagonalOperation(Operation, metaclass=ABCMeta):
    """A gate whose matrix is diagonal in the computational basis: unless a gate class
    gives its matrix itself, the matrix is the diagonal of its ``eigvals``."""

    @classmethod
    def _eigvals(cls, params):
        raise NotImplementedError

    @classmethod
    def _matrix(cls, params):
        return tensor.diag(cls._eigvals(params))
