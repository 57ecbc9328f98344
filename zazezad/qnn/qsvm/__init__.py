"""Quantum support vector machines."""
