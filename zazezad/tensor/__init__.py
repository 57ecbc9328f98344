"""Tensors with automatic differentiation over the native engine.

``zazezad.tensor.tensor`` is the function module; this package re-exports it."""
from . import tensor
from .tensor import *  # noqa: F401,F403
from .tensor import __all__ as _function_names

__all__ = list(_function_names) + ["tensor"]
