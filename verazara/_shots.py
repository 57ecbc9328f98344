"""Per-machine shot generators, seeded reproducibly per process so that runs
never touch NumPy's global random state."""

import numpy as _np

_process_seed = 0
_machine_serial = 0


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
        seed = int(seed)
    _process_seed = seed
    _machine_serial = 0
