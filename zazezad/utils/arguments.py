"""Checks of arguments that accept exactly one type, or None."""

__all__ = ["exact_type_or_none"]

_INCORRECT_TYPE = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"


def exact_type_or_none(value, name, expected):
    """``value`` when its type is exactly ``expected`` (a subclass is refused) or it is None."""
    if value is not None and type(value) is not expected:
        raise TypeError(_INCORRECT_TYPE % (name, expected.__name__, type(value).__name__))
    return value
