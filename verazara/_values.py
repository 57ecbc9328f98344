"""Real-number arguments and the `var` variable that variational gates read at run time."""

import math as _math

import numpy as _np


def to_real(x, what="value", allow_array=True):
    """Converts a real number (or a size-1 real array) exactly to a Python float."""
    if isinstance(x, (int, float, _np.integer, _np.floating)):
        return float(x)
    if allow_array and isinstance(x, _np.ndarray) and x.size == 1 and x.dtype.kind in "biuf":
        return float(x.reshape(-1)[0])
    raise TypeError("%s must be a real number, not %s" % (what, type(x).__name__))


class var:
    """A real variable; gates built over it read its current value at every run."""

    __slots__ = ("_value",)

    def __init__(self, x):
        self._value = to_real(x, "var value")

    def get_value(self):
        return _np.float64(self._value)

    def set_value(self, x):
        self._value = to_real(x, "var value")

    def __repr__(self):
        return "var(%r)" % self._value


def to_angle(x):
    """An angle: a var is kept by reference, a number is converted to float."""
    if type(x) is float or type(x) is var:
        return x
    return to_real(x, "angle")


def current_value(p):
    return p._value if type(p) is var else p


def finite_value(gate_name, p):
    """The current value of angle ``p`` of gate ``gate_name``; a ValueError when it is not finite."""
    value = current_value(p)
    if not _math.isfinite(value):
        raise ValueError("%s angle must be finite, got %r" % (gate_name, value))
    return value
