"""The quantum dense layer."""
from .qdense import QDense

__all__ = ["QDense"]
