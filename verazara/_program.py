"""Lowers a container to the core's compact form: an integer stream of op
records (code, arg, target count, control count, parameter count, then
target and control addresses) and a double stream of parameters. The core
simulates only the touched addresses, in ascending order."""

from operator import itemgetter

from . import _simcore
from ._circuits import checked_program
from ._gates import Gate, Measure

_CODES = _simcore.op_codes
_MEASURE = _CODES["MEASURE"]
_RESET = _CODES["RESET"]
_NOISE = _CODES["NOISE"]


class Compiled(tuple):
    """A lowered program: (addresses, ints, reals, draws, measures, sampling_shortcut).
    `ints` and `reals` are the core's streams: flat lists, or (for programs of
    plain gates only, see _compile_gates) the list of gates, read through their
    records and parameters."""

    __slots__ = ()

    addresses = property(itemgetter(0))
    ints = property(itemgetter(1))
    reals = property(itemgetter(2))
    draws = property(itemgetter(3))
    measures = property(itemgetter(4))
    sampling_shortcut = property(itemgetter(5))

    @property
    def local(self):
        """Each simulated address's position in `addresses` (made when asked: most runs never need it)."""
        return {addr: i for i, addr in enumerate(self[0])}


_new_tuple = tuple.__new__


def plain_compiled(addresses, gates):
    """The lowered form of a plain program: its gate list is both streams."""
    return _new_tuple(Compiled, (addresses, gates, gates, 0, (), True))


def compile_program(machine, prog, noise=None):
    checked_program(prog)
    if noise is None:
        gates = prog._plain_gates()
        if gates is not None:
            return _compile_gates(machine, gates)
    walked = prog.walk()
    touched = set()
    for op, controls, _ in walked:
        if type(op) is Gate:
            touched.update(op._operands)
            if controls:
                touched.update(controls)
        else:
            touched.add(op.qubit)
            if type(op) is Measure:
                machine._check_cbit(op.cbit)
    check = machine._check_qubit
    for q in touched:
        check(q)
    addresses = sorted([q.addr for q in touched])
    local = {addr: i for i, addr in enumerate(addresses)}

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
            record = op._record
            if controls or dagger:
                all_controls = op.controls + controls
                put_all((record[0], record[1] ^ int(dagger), record[2], len(all_controls), record[4]))
                put_all([q.addr for q in op.qubits + all_controls])
            else:
                all_controls = op.controls
                put_all(record)
            put_reals(op.current_params())
            if rules is not None and not all_controls and op.name in rules:
                _put_noise(ints, reals, op.qubits, rules[op.name])
        else:
            addr = op.qubit.addr
            draws += 1
            if type(op) is Measure:
                put_all((_MEASURE, op.cbit.addr, 1, 0, 0, addr))
                if addr in measured or addr in reset:
                    shortcut = False
                measured.add(addr)
                measures.append((local[addr], op.cbit.addr))
            else:
                put_all((_RESET, 0, 1, 0, 0, addr))
                reset.add(addr)
    return _new_tuple(Compiled, (addresses, ints, reals, draws, measures, shortcut))


def _compile_gates(machine, gates):
    """compile_program for plain gates (no measurement, var, enclosing control or
    dagger, noise): the core finds the addresses and reads each gate's own record
    and parameters, so both streams are the gate list itself."""
    addresses = _simcore.operand_addresses(gates, machine._qubits.table)
    if addresses is None:
        for g in gates:
            for q in g._operands:
                machine._check_qubit(q)  # raises for the qubit that is not live here
    return plain_compiled(addresses, gates)


def _put_noise(ints, reals, qubits, rules):
    """Channel records after an uncontrolled gate; a two-qubit gate's channel acts on each operand in order."""
    key = qubits[0] if len(qubits) == 1 else qubits
    for channel, p, operands in rules:
        if operands is None or key in operands:
            for q in qubits:
                ints.extend((_NOISE, channel, 1, 0, 1, q.addr))
                reals.append(p)
