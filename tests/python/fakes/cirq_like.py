"""Cirq-shaped user objects: a ``_circuit`` carrying its symbol names (what the package
reads of a circuit) and ``run(resolver, values)``, the resolver mapping symbols to numbers."""
import numpy as np

from . import ry_cnot


class SymbolCircuit:
    """Stands in for a circuit whose angles are symbols."""

    def __init__(self, param_symbols, input_symbols):
        self.param_symbols = list(param_symbols)
        self.input_symbols = list(input_symbols)


class RYVqc:
    """Inputs "x0".. and weights "w0".. as RY angles on ``n_qubits`` qubits, a CNOT ladder,
    and the 2^n probabilities, all read from the resolver."""

    def __init__(self, n_qubits=2):
        self._circuit = SymbolCircuit(["w%d" % q for q in range(n_qubits)],
                                      ["x%d" % q for q in range(n_qubits)])
        self.n_qubits = n_qubits
        self.calls = []

    def run(self, resolver, values):
        self.calls.append((dict(resolver), np.array(values, copy=True)))
        x = [resolver["x%d" % q] for q in range(self.n_qubits)]
        w = [resolver["w%d" % q] for q in range(self.n_qubits)]
        return ry_cnot.probabilities(x, w)


class ScriptedVqc:
    """``run`` returns ``fn(resolver, values)``; each call is logged as (resolver copy, values copy)."""

    def __init__(self, fn, param_symbols, input_symbols):
        self._circuit = SymbolCircuit(param_symbols, input_symbols)
        self.fn = fn
        self.calls = []

    def run(self, resolver, values):
        self.calls.append((dict(resolver), np.array(values, copy=True)))
        return self.fn(resolver, values)
