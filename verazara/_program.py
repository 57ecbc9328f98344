"""Lowers a container to the core's compact form: an integer stream of op
records (code, arg, targets, controls, parameter count) and a double stream
of parameters, over local qubit indices in ascending address order."""

from . import _simcore
from ._circuits import _Container
from ._gates import Gate, Measure

_CODES = _simcore.op_codes
_MEASURE = _CODES["MEASURE"]
_RESET = _CODES["RESET"]
_NOISE = _CODES["NOISE"]


class Compiled:
    __slots__ = ("qubits", "local", "ints", "reals", "draws", "measures", "sampling_shortcut")

    def local_indices(self, qubits):
        """Local index of each qubit; -1 for a qubit the program leaves in |0>."""
        get = self.local.get
        return [get(q, -1) for q in qubits]


def compile_program(machine, prog, noise=None):
    if not isinstance(prog, _Container):
        raise TypeError("expected a circuit or program, not %s" % type(prog).__name__)
    walked = prog.walk()
    seen = {}
    for op, controls, _ in walked:
        if type(op) is Gate:
            for q in op.qubits:
                seen[q] = None
            for q in op.controls:
                seen[q] = None
            for q in controls:
                seen[q] = None
        else:
            seen[op.qubit] = None
            if type(op) is Measure:
                machine._check_cbit(op.cbit)
    check = machine._check_qubit
    for q in seen:
        check(q)
    qubits = sorted(seen, key=_address)
    local = {q: i for i, q in enumerate(qubits)}

    ints, reals = [], []
    put_all, put_reals = ints.extend, reals.extend
    rules = noise.by_gate if noise is not None else None
    draws = 0
    measures = []
    measured, reset = set(), set()
    shortcut = True
    for op, controls, dagger in walked:
        if type(op) is Gate:
            if draws:
                shortcut = False  # a gate after a measurement needs per-shot simulation
            params = op.current_params()
            all_controls = op.controls + controls if controls else op.controls
            put_all((op._code, op.is_dagger ^ dagger, len(op.qubits), len(all_controls), len(params)))
            put_all([local[q] for q in op.qubits])
            if all_controls:
                put_all([local[q] for q in all_controls])
            put_reals(params)
            if rules is not None and not all_controls and op.name in rules:
                for channel, p, operands in rules[op.name]:
                    if operands is None or (op.qubits[0] if len(op.qubits) == 1 else op.qubits) in operands:
                        for q in op.qubits:
                            put_all((_NOISE, channel, 1, 0, 1, local[q]))
                            reals.append(p)
        else:
            q = local[op.qubit]
            draws += 1
            if type(op) is Measure:
                put_all((_MEASURE, op.cbit.addr, 1, 0, 0, q))
                if q in measured or q in reset:
                    shortcut = False
                measured.add(q)
                measures.append((q, op.cbit.addr))
            else:
                put_all((_RESET, 0, 1, 0, 0, q))
                reset.add(q)
    compiled = Compiled()
    compiled.qubits = qubits
    compiled.local = local
    compiled.ints = ints
    compiled.reals = reals
    compiled.draws = draws
    compiled.measures = measures
    compiled.sampling_shortcut = shortcut
    return compiled


def _address(q):
    return q.addr


def prefix_without_measurements(compiled):
    """The integer stream up to the first measurement or reset."""
    ints, pos, n = compiled.ints, 0, len(compiled.ints)
    nreals = 0
    while pos < n and ints[pos] != _MEASURE and ints[pos] != _RESET:
        nreals += ints[pos + 4]
        pos += 5 + ints[pos + 2] + ints[pos + 3]
    return ints[:pos], compiled.reals[:nreals]
