"""The quantum autoencoder layer."""
from .qae import QAElayer

__all__ = ["QAElayer"]
