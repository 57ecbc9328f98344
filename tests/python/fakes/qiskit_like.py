"""Qiskit-shaped user objects: what the qiskit adapters call is ``run(x=..., w=...)``."""
import numpy as np

from . import ry_cnot


class RYCircuits:
    """Features and weights as RY angles on ``n_qubits`` qubits, a CNOT ladder, and the
    2^n probabilities; each call's keywords are logged as copies."""

    def __init__(self, n_qubits=2):
        self.n_qubits = n_qubits
        self.calls = []

    def run(self, x, w):
        self.calls.append({"x": np.array(x, copy=True), "w": np.array(w, copy=True)})
        return ry_cnot.probabilities(x, w)


class ScriptedCircuits:
    """``run`` returns ``fn(**keywords)``; each call's keywords are logged as copies
    (``w`` is absent when the layer has no weights)."""

    def __init__(self, fn):
        self.fn = fn
        self.calls = []

    def run(self, **keywords):
        self.calls.append({k: np.array(v, copy=True) for k, v in keywords.items()})
        return self.fn(**keywords)
