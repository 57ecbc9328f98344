"""Shots: per-machine generators, seeded reproducibly per process so that runs
never touch NumPy's global random state, and the sampling of a program's counts."""

import numpy as _np

from . import _simcore
from ._registers import is_int

_process_seed = 0
_machine_serial = 0
_NO_DRAWS = _np.zeros(0)


def next_seed():
    """The seed material for a newly created machine."""
    global _machine_serial
    serial = _machine_serial
    _machine_serial += 1
    if _process_seed is None:
        return None
    return (_process_seed, serial)


def make_generator(seed):
    """A PCG64 generator from next_seed() material or an explicit seed (None: fresh entropy)."""
    if isinstance(seed, tuple):
        seed = _np.random.SeedSequence(list(seed))
    return _np.random.Generator(_np.random.PCG64(seed))


def set_shot_seed(seed):
    """Sets the process seed for machines created from now on; None means fresh entropy."""
    global _process_seed, _machine_serial
    if seed is not None:
        if not is_int(seed):
            raise TypeError("seed must be an int or None, not %s" % type(seed).__name__)
        if seed < 0:
            raise ValueError("seed must not be negative, got %d" % seed)
        seed = int(seed)
    _process_seed = seed
    _machine_serial = 0


def uniforms(machine, count):
    """``count`` uniform numbers from the machine's generator (none drawn for none)."""
    return machine._rng().random(count) if count else _NO_DRAWS


def simulate_shots(machine, compiled, listed, shots):
    drawn = uniforms(machine, shots * compiled.draws)
    keys, values, state, _ = _simcore.run_shots(compiled.addresses, machine._density, compiled.ints, compiled.reals,
                                                drawn, shots, machine._cbits.bound(), listed)
    machine._last = (compiled, state)
    return dict(zip(keys, values))


def sample_counts(machine, compiled, listed, shots):
    """Counts keyed by the integer value of the listed bits (listed[0] least significant)."""
    if not compiled.sampling_shortcut or shots == 1:
        return simulate_shots(machine, compiled, listed, shots)
    # No gate follows a measurement: the core reaches the state before the
    # measurements once, draws every shot's outcome from it (one uniform each)
    # and leaves the last shot's state to the machine.
    patterns, drawn, state = _simcore.sample_shots(compiled.addresses, machine._density, compiled.ints,
                                                   compiled.reals, machine._rng().random(shots),
                                                   machine._cbits.bound(), listed)
    machine._last = (compiled, state)
    read_from = {}
    for local, cbit in compiled.measures:
        read_from[cbit] = local  # the last measurement into a bit decides it
    keys = _np.zeros(len(patterns), dtype=_np.int64)
    for i, cbit in enumerate(listed):
        if cbit in read_from:
            keys |= ((patterns >> read_from[cbit]) & 1) << i
    counts = {}
    for key, n in zip(keys.tolist(), drawn.tolist()):
        counts[key] = counts.get(key, 0) + n
    return counts
