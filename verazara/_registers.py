"""Qubit and classical-bit handles. They belong to one machine and one
allocation; the machine's tables decide whether a handle is still live."""

import numpy as _np


class Qubit:
    __slots__ = ("addr", "machine")

    def __init__(self, addr, machine):
        self.addr = addr
        self.machine = machine

    def __repr__(self):
        return "q[%d]" % self.addr


def is_int(n):
    """Whether ``n`` is an integer of Python or NumPy (a bool is not)."""
    return isinstance(n, (int, _np.integer)) and not isinstance(n, bool)


class CBit:
    __slots__ = ("addr", "name", "machine")

    def __init__(self, addr, machine):
        if not is_int(addr):
            raise TypeError("a CBit address must be an int, not %s" % type(addr).__name__)
        self.addr = addr
        self.name = "c%d" % addr
        self.machine = machine

    def __repr__(self):
        return "c[%d]" % self.addr


def qubit_list(q_or_qs):
    """A bare Qubit or a sequence of Qubits, as a list."""
    if isinstance(q_or_qs, Qubit):
        return [q_or_qs]
    try:
        qs = list(q_or_qs)
    except TypeError:
        raise TypeError("expected a Qubit or a sequence of Qubits") from None
    for q in qs:
        if not isinstance(q, Qubit):
            raise TypeError("expected a Qubit, not %s" % type(q).__name__)
    return qs
