"""Optimizers of the package."""
from .optimizer import Optimizer

__all__ = ["Optimizer"]
