"""Wrappers that log what an adapter module hands its outside check functions."""
import numpy as np


class CheckLog:
    """Replaces ``names`` in ``module`` with logging wrappers of the real functions."""

    def __init__(self, monkeypatch, module, names):
        self.calls = []
        for name in names:
            real = getattr(module, name)
            monkeypatch.setattr(module, name, self._wrap(name, real))

    def _wrap(self, name, real):
        def logged(*args):
            self.calls.append((name, tuple(_copy(a) for a in args)))
            return real(*args)
        return logged

    def named(self, name):
        return [args for n, args in self.calls if n == name]


def _copy(value):
    if isinstance(value, np.ndarray):
        return value.copy()
    if isinstance(value, list):
        return [_copy(v) for v in value]
    return value
