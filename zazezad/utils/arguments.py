"""Checks of arguments that accept exactly one type, or None, and of real-number
arguments, and the class of a refused argument that used to fail on a missing attribute."""

__all__ = ["exact_type_or_none", "as_double"]

_INCORRECT_TYPE = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"


class RefusedArgument(TypeError, AttributeError):
    """An argument of the wrong kind, refused with a message that names it.

    It is an AttributeError as well: before these arguments were checked, reading the
    attribute they lack (a layer input's tensor attributes, a rotation name's ``lower``, a
    mapping's ``items``, a file's ``flush``) raised one, and code written to catch that
    still catches the refusal."""


def exact_type_or_none(value, name, expected):
    """``value`` when its type is exactly ``expected`` (a subclass is refused) or it is None."""
    if value is not None and type(value) is not expected:
        raise TypeError(_INCORRECT_TYPE % (name, expected.__name__, type(value).__name__))
    return value


def as_double(value):
    """``value`` as a float, converted the way a C double argument is: anything that defines
    ``__float__`` or ``__index__`` passes; text (which ``float`` would parse) is refused."""
    kind = type(value)
    if not (hasattr(kind, "__float__") or hasattr(kind, "__index__")):
        raise TypeError("must be real number, not " + kind.__name__)
    return float(value)
