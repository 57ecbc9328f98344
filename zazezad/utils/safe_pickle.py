"""The one pickle reader of the package: it resolves only the globals that NumPy arrays,
NumPy scalars and plain containers need, so a pickle cannot name a callable to run."""
import pickle

__all__ = ["RestrictedUnpickler", "load"]

_NUMPY_CORE_GLOBALS = {
    ("multiarray", "_reconstruct"),
    ("multiarray", "scalar"),
    ("numeric", "_frombuffer"),
}

_ALLOWED_GLOBALS = {
    ("numpy", "ndarray"),
    ("numpy", "dtype"),
    # Older protocols rebuild raw array bytes from text; protocol 5 may use bytearray.
    ("_codecs", "encode"),
    ("builtins", "bytes"),
    ("builtins", "bytearray"),
    ("builtins", "set"),
    ("builtins", "frozenset"),
    ("builtins", "complex"),
    ("collections", "OrderedDict"),
}
# NumPy moved its core from numpy.core to numpy._core; both spellings name the same objects.
for _core_pkg in ("numpy.core", "numpy._core"):
    for _module, _name in _NUMPY_CORE_GLOBALS:
        _ALLOWED_GLOBALS.add((_core_pkg + "." + _module, _name))


class RestrictedUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        if (module, name) in _ALLOWED_GLOBALS:
            return super().find_class(module, name)
        raise pickle.UnpicklingError("global '%s.%s' is forbidden in this file" % (module, name))


def load(f):
    """Read one pickle from the binary file ``f``."""
    return RestrictedUnpickler(f).load()

