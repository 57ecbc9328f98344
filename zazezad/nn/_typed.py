"""The check of arguments declared with a type: exactly that type or None; and of a
layer's tensor input."""
from zazezad.tensor import QTensor
from zazezad.utils.arguments import RefusedArgument

__all__ = []


def check_typed(value, expected, argument, function):
    """Refuse ``value`` unless its type is exactly ``expected`` (a subclass does not
    count) or it is None."""
    if value is not None and type(value) is not expected:
        raise TypeError("%s() argument '%s' must be %s or None, not %s"
                        % (function, argument, expected.__name__, type(value).__name__))


def check_layer_input(layer, x, wanted="a QTensor"):
    """Refuse an input ``x`` of ``layer`` that is no QTensor, naming the layer's forward,
    before anything reads an attribute of it."""
    if not isinstance(x, QTensor):
        raise RefusedArgument("%s.forward: x should be %s, got %s" % (type(layer).__name__, wanted, type(x).__name__))
