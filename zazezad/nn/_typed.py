"""The check of arguments declared with a type: exactly that type or None."""

__all__ = []


def check_typed(value, expected, argument, function):
    """Refuse ``value`` unless its type is exactly ``expected`` (a subclass does not
    count) or it is None."""
    if value is not None and type(value) is not expected:
        raise TypeError("%s() argument '%s' must be %s or None, not %s"
                        % (function, argument, expected.__name__, type(value).__name__))
