"""Quantum machines: allocation, lifecycle, and the run and read-out methods."""

import enum
import heapq

import numpy as _np

from . import _shots, _simcore
from ._noise import NoiseRules
from ._pauli import as_terms
from ._circuits import _Container, checked_program
from ._program import compile_program, plain_compiled
from ._registers import CBit, Qubit, is_int, qubit_list

_NOT_INITIALISED = "machine not initialised"
_FINALIZED = "machine has been finalized"
_SKYVELL_REFUSED = "Skyvell: cloud service not available or token refused"


def _count(n, what):
    if not is_int(n):
        raise TypeError("%s must be an int, not %s" % (what, type(n).__name__))
    n = int(n)
    if n < 0:
        raise ValueError("%s must not be negative" % what)
    return n


def _cbit_list(cbits):
    if not isinstance(cbits, (list, tuple)) or not all(isinstance(c, CBit) for c in cbits):
        raise ValueError("cbits must be a list of this machine's classical bits")
    return cbits


def _key(j, width):
    return format(j, "0%db" % width) if width else ""


class _AddressPool:
    """Addresses handed out lowest-first; released ones are reused before new ones."""

    __slots__ = ("table", "_free", "_next", "_make")

    def __init__(self, make):
        self._make = make
        self.table = {}
        self._free = []
        self._next = 0

    def take(self, machine, n, limit):
        if len(self.table) + n > limit:
            raise RuntimeError("allocation exceeds the configured maximum of %d" % limit)
        out = []
        for _ in range(n):
            if self._free:
                addr = heapq.heappop(self._free)
            else:
                addr = self._next
                self._next += 1
            item = self._make(addr, machine)
            self.table[addr] = item
            out.append(item)
        return out

    def release(self, item):
        del self.table[item.addr]
        heapq.heappush(self._free, item.addr)

    def bound(self):
        return self._next


class _Machine:
    _density = False
    _max_simulated = 25

    def __init__(self):
        self.finalized = False
        self.run_count = 0
        self._ready = False
        self._max_qubits = 1024
        self._max_cbits = 1024
        self._seed = _shots.next_seed()
        self._generator = None
        self._qubits = _AddressPool(Qubit)
        self._cbits = _AddressPool(CBit)
        self._last = None
        self._noise = None

    # -- lifecycle -------------------------------------------------------
    def _usable(self):
        if self.finalized:
            raise RuntimeError(_FINALIZED)
        if not self._ready:
            raise RuntimeError(_NOT_INITIALISED)

    def _restart(self):
        if self.finalized:
            raise RuntimeError(_FINALIZED)
        self._qubits = _AddressPool(Qubit)
        self._cbits = _AddressPool(CBit)
        self._last = None
        self._noise = None
        self._ready = True

    def init_qvm(self):
        self._restart()

    def initQVM(self, *args):
        return self.init_qvm(*args)

    def finalize(self):
        # Runs from __del__ of callers, possibly at interpreter shutdown: only
        # attribute stores, no module globals.
        self.finalized = True
        self._last = None

    def set_configure(self, max_qubit, max_cbit):
        if self.finalized:
            raise RuntimeError(_FINALIZED)
        self._max_qubits = _count(max_qubit, "max_qubit")
        self._max_cbits = _count(max_cbit, "max_cbit")

    def set_shot_seed(self, seed):
        if self.finalized:
            raise RuntimeError(_FINALIZED)
        self._seed = seed
        self._generator = _shots.make_generator(seed)

    def _rng(self):
        if self._generator is None:
            self._generator = _shots.make_generator(self._seed)
        return self._generator

    # -- allocation ------------------------------------------------------
    def qAlloc_many(self, n):
        n = _count(n, "qubit count")
        self._usable()
        return self._qubits.take(self, n, self._max_qubits)

    def qAlloc(self):
        return self.qAlloc_many(1)[0]

    def cAlloc_many(self, n):
        n = _count(n, "classical bit count")
        self._usable()
        return self._cbits.take(self, n, self._max_cbits)

    def cAlloc(self):
        return self.cAlloc_many(1)[0]

    def qFree(self, q):
        self._usable()
        self._qubits.release(self._check_qubit(q))

    def qFree_all(self, qubits):
        for q in list(qubits):
            self.qFree(q)

    def cFree(self, c):
        self._usable()
        self._cbits.release(self._check_cbit(c))

    def cFree_all(self, cbits):
        for c in list(cbits):
            self.cFree(c)

    def allocated_qubit_count(self):
        return len(self._qubits.table)

    def allocated_cbit_count(self):
        return len(self._cbits.table)

    def _check_qubit(self, q):
        if not isinstance(q, Qubit):
            raise TypeError("expected a Qubit, not %s" % type(q).__name__)
        if q.machine is not self or self._qubits.table.get(q.addr) is not q:
            raise ValueError("qubit %r is not a live qubit of this machine" % (q,))
        return q

    def _check_cbit(self, c):
        if not isinstance(c, CBit):
            raise TypeError("expected a CBit, not %s" % type(c).__name__)
        if c.machine is not self or self._cbits.table.get(c.addr) is not c:
            raise ValueError("classical bit %s is not a live bit of this machine" % c.name)
        return c

    # -- running ---------------------------------------------------------
    def _compile(self, prog, exact):
        self._usable()
        if exact and getattr(prog, "_has_measure", False):
            raise ValueError("exact read-outs need a program without Measure or Reset")
        compiled = compile_program(self, prog, self._noise)
        if len(compiled.addresses) > self._max_simulated:
            raise RuntimeError("more than %d qubits to simulate" % self._max_simulated)
        self.run_count += 1
        return compiled

    def _readout_locals(self, compiled, q_or_qs):
        qs = qubit_list(q_or_qs)
        found = _simcore.readout_locals(qs, self._qubits.table, compiled.local)
        if found is None:
            for q in qs:
                self._check_qubit(q)  # raises for the qubit that is not live here
            raise ValueError("a qubit is listed twice")
        return found

    def directly_run(self, prog):
        compiled = self._compile(prog, exact=False)
        uniforms = _shots.uniforms(self, compiled.draws)
        state, bits = _simcore.run(compiled.addresses, self._density, compiled.ints, compiled.reals, uniforms,
                                   self._cbits.bound())
        self._last = (compiled, state)
        return {c.name: bool(bits[addr]) for addr, c in sorted(self._cbits.table.items())}

    def _probabilities(self, prog, qubits, select_max):
        if select_max != -1:
            raise ValueError("select_max must be -1")
        compiled = self._compile(prog, exact=True)
        locals_ = self._readout_locals(compiled, qubits)
        state, probs = _simcore.run_probabilities(compiled.addresses, self._density, compiled.ints,
                                                  compiled.reals, locals_)
        self._last = (compiled, state)
        return probs

    def prob_run_list(self, prog, qubits, select_max=-1):
        return self._probabilities(prog, qubits, select_max)

    def prob_run_dict(self, prog, qubits, select_max=-1):
        probs = self._probabilities(prog, qubits, select_max)
        return _prob_dict(probs)

    def _last_run(self):
        self._usable()
        if self._last is None:
            raise RuntimeError("no program has run on this machine")
        return self._last

    def get_prob_list(self, qubits):
        compiled, state = self._last_run()
        locals_ = self._readout_locals(compiled, qubits)
        return _simcore.probabilities(state, len(compiled.addresses), self._density, locals_)

    def get_prob_dict(self, qubits):
        return _prob_dict(self.get_prob_list(qubits))

    def get_qstate(self):
        _, state = self._last_run()
        return state.copy()

    def get_expectation(self, prog, hamiltonian, qubits):
        terms = as_terms(hamiltonian)
        if self._ready and not self.finalized and self._noise is None and isinstance(prog, _Container):
            gates = prog._plain_gates()
            if gates is not None:  # one core call; it runs nothing when a check fails
                self.run_count += 1
                done = _simcore.plain_expectation(gates, self._qubits.table, qubits, terms, self._density,
                                                  self._max_simulated)
                if done is not None:
                    addresses, state, value = done
                    self._last = (plain_compiled(addresses, gates), state)
                    return value
                self.run_count -= 1  # the general path below counts the run and reports the failure
        compiled = self._compile(prog, exact=True)
        locals_ = self._readout_locals(compiled, qubits)
        state, value = _simcore.run_expectation(compiled.addresses, self._density, compiled.ints, compiled.reals,
                                                terms, locals_)
        self._last = (compiled, state)
        return value

    def run_with_configuration(self, prog, cbits, shots):
        shots = _count(shots, "shots")
        for c in _cbit_list(cbits):
            self._check_cbit(c)
        compiled = self._compile(prog, exact=False)
        if shots == 0:
            return {}
        listed = [c.addr for c in cbits]
        counts = _shots.sample_counts(self, compiled, listed, shots)
        width = len(listed)
        return {_key(k, width): counts[k] for k in sorted(counts)}


def _prob_dict(probs):
    width = (len(probs) - 1).bit_length()
    return {_key(j, width): p for j, p in enumerate(probs)}


class CPUQVM(_Machine):
    """State-vector simulator."""


class GPUQVM(_Machine):
    """State-vector simulator with the CPU machine's semantics, computed on the host."""


class NoiseQVM(_Machine):
    """Density-matrix simulator with a settable noise model."""

    _density = True
    _max_simulated = 12

    def set_noise_model(self, model, gate_names, p, qubits=None):
        self._usable()
        if self._noise is None:
            self._noise = NoiseRules()
        self._noise.add(self._check_qubit_for_noise, model, gate_names, p, qubits)

    def _check_qubit_for_noise(self, q):
        try:
            return self._check_qubit(q)
        except TypeError as exc:
            raise ValueError(str(exc)) from None

    def get_qstate(self):
        self._last_run()
        raise RuntimeError("NoiseQVM holds a density matrix; use get_density_matrix")

    def get_density_matrix(self):
        compiled, state = self._last_run()
        dim = 1 << len(compiled.addresses)
        return state.reshape(dim, dim).T.copy()  # stored column-major: rho[r, c] at r + c * dim


class Skyvell(_Machine):
    """The cloud machine: simulated locally once a configured token is accepted."""

    accepted_tokens = set()

    def init_qvm(self, token, flag=True):
        if self.finalized:
            raise RuntimeError(_FINALIZED)
        if not (type(token) is str and token in Skyvell.accepted_tokens):
            raise RuntimeError(_SKYVELL_REFUSED)
        self._restart()

    def __repr__(self):
        return "<Skyvell machine>"


class SimMachineType(enum.Enum):
    CPU = "CPU"
    GPU = "GPU"
    NOISE = "NOISE"


_MACHINE_OF_TYPE = {SimMachineType.CPU: CPUQVM, SimMachineType.GPU: GPUQVM, SimMachineType.NOISE: NoiseQVM}
_current = [None]


def init_quantum_machine(machine_type=SimMachineType.CPU):
    if not isinstance(machine_type, SimMachineType):
        raise ValueError("unknown machine type %r" % (machine_type,))
    machine = _MACHINE_OF_TYPE[machine_type]()
    machine.init_qvm()
    _current[0] = machine
    return machine


def checked_machine(machine):
    """``machine`` itself when it is a machine of this package; a TypeError otherwise."""
    if not isinstance(machine, _Machine):
        raise TypeError("machine must be a verazara machine, not %s" % type(machine).__name__)
    return machine


def destroy_quantum_machine(machine):
    checked_machine(machine).finalize()
    if _current[0] is machine:
        _current[0] = None


def run_with_configuration(prog, cbits, shots):
    machine = None
    if _cbit_list(cbits):
        machine = cbits[0].machine
    else:
        walked = checked_program(prog).walk()
        if walked:
            op = walked[0][0]
            machine = op.qubits[0].machine if hasattr(op, "qubits") else op.qubit.machine
    if machine is None:
        machine = _current[0]
    if machine is None:
        raise RuntimeError("no machine to run on")
    return machine.run_with_configuration(prog, cbits, shots)
