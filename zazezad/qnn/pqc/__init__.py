"""The parameterised-quantum-circuit layer."""
from .pqc import PQCLayer

__all__ = ["PQCLayer"]
