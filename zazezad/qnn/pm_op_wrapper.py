"""Recording gate wrappers: circuits built with them leave a tape that can be folded and
replayed. The SDK is imported inside the calls only."""
import contextlib
import itertools
from collections import OrderedDict

from .measure import ProbsMeasure as _probs, expval as _expval, outcome_counts as _counts

__all__ = [
    "qnode", "QuantumTape", "QueuingManager", "EXP", "QuantumMeasure", "ProbsMeasure",
    "PM_1BIT_NONVQC_GATES", "PM_2BIT_NONVQC_GATES", "PM_1BIT_VQC_GATES", "PM_MEASURE",
    "H", "X", "Y", "Z", "S", "T", "CNOT", "CZ", "SWAP", "RX", "RY", "RZ",
]

_ONE_QUBIT = ("H", "X", "Y", "Z", "S", "T")
_TWO_QUBIT = ("CNOT", "CZ", "SWAP")
_ROTATIONS = ("RX", "RY", "RZ")


def _with_inverses(names):
    return frozenset(names) | frozenset(n + "_H" for n in names)


PM_1BIT_NONVQC_GATES = _with_inverses(_ONE_QUBIT)
PM_2BIT_NONVQC_GATES = _with_inverses(_TWO_QUBIT)
PM_1BIT_VQC_GATES = _with_inverses(_ROTATIONS)
PM_MEASURE = frozenset(("get_expectation", "QuantumMeasure", "ProbsMeasure"))


def _sdk():
    import verazara
    return verazara


def _fixed_gate(name, inverse):
    def build(qlists, idxs):
        gate = getattr(_sdk(), name)(*[qlists[i] for i in idxs])
        return gate.dagger() if inverse else gate
    return build


def _rotation(name, inverse):
    def build(qlists, idx, p):
        return getattr(_sdk(), name)(qlists[idx], -p if inverse else p)
    return build


_gate_impls = {}
for _name in _ONE_QUBIT + _TWO_QUBIT:
    _gate_impls[_name] = _fixed_gate(_name, False)
    _gate_impls[_name + "_H"] = _fixed_gate(_name, True)
for _name in _ROTATIONS:
    _gate_impls[_name] = _rotation(_name, False)
    _gate_impls[_name + "_H"] = _rotation(_name, True)


class QueuingManager:
    """Where records go: the innermost active tape, unless recording is stopped."""

    _tapes = []
    _stopped = [0]

    @classmethod
    def active(cls):
        if cls._stopped[0] or not cls._tapes:
            return None
        return cls._tapes[-1]

    @classmethod
    @contextlib.contextmanager
    def stop_recording(cls):
        cls._stopped[0] += 1
        try:
            yield
        finally:
            cls._stopped[0] -= 1


_keys = itertools.count()


def _record(record):
    tape = QueuingManager.active()
    if tape is not None:
        tape._queue[next(_keys)] = record


class QuantumTape:
    """The records of one circuit run, in circuit order."""

    def __init__(self):
        self._queue = OrderedDict()

    def __enter__(self):
        QueuingManager._tapes.append(self)
        return self

    def __exit__(self, *args):
        QueuingManager._tapes.pop()

    @property
    def operations(self):
        return OrderedDict((k, r) for k, r in self._queue.items() if r["name"] not in PM_MEASURE)


class _Gate:
    name = ""

    def __call__(self, qlists, idxs):
        idxs = [idxs] if isinstance(idxs, int) else list(idxs)
        _record({"name": self.name, "idxs": idxs})
        return _gate_impls[self.name](qlists, idxs)


class _Rotation:
    name = ""

    def __call__(self, qlists, index, angle):
        _record({"name": self.name, "idxs": [index], "p": angle})
        return _gate_impls[self.name](qlists, index, angle)


def _gate_class(name, base):
    return type(name, (base,), {"name": name, "__doc__": "Recording wrapper of the %s gate." % name})


H, X, Y, Z, S, T = (_gate_class(n, _Gate) for n in _ONE_QUBIT)
CNOT, CZ, SWAP = (_gate_class(n, _Gate) for n in _TWO_QUBIT)
RX, RY, RZ = (_gate_class(n, _Rotation) for n in _ROTATIONS)


class EXP:
    """Expectation of a Pauli observable ({"Z0 X1": coeff, ...} or one term text)."""

    def __call__(self, machine, pauli_str, prog, qlists, idxs):
        _record({"name": "get_expectation", "idxs": list(idxs), "pauli_str": pauli_str})
        observable = {pauli_str: 1.0} if isinstance(pauli_str, str) else pauli_str
        return _expval(machine, prog, observable, [qlists[i] for i in idxs])


class QuantumMeasure:
    """Counts of the measured qubits over ``slots`` shots, index 0 for basis state 0."""

    def __call__(self, idxs, prog, machine, qlists, slots):
        _record({"name": "QuantumMeasure", "idxs": list(idxs), "slots": slots})
        return _counts(list(idxs), prog, machine, qlists, slots)


class ProbsMeasure:
    """Basis-state probabilities of the measured qubits."""

    def __call__(self, idxs, prog, machine, qlists):
        _record({"name": "ProbsMeasure", "idxs": list(idxs)})
        return _probs(list(idxs), prog, machine, qlists)


class _QNode:
    def __init__(self, f):
        self._f = f
        self.tape = QuantumTape()

    def __call__(self, x, qlists, machine):
        tape = QuantumTape()
        with tape:
            result = self._f(x, qlists, machine)
        self.tape = tape
        return result

    @property
    def operations(self):
        return self.tape.operations


def qnode():
    """Decorator factory: each call of the decorated circuit function records a new tape."""
    return _QNode
