"""Views of SDK programs and scripted doubles shared by the circuit-layer tests."""
import numpy as np

import verazara as vz


def op_rows(prog):
    """(name, target addresses, angles, control addresses) of every op, in run order."""
    rows = []
    for op, controls, _ in prog.walk():
        if type(op) is vz.Measure:
            rows.append(("Measure", (op.qubit.addr,), (op.cbit.addr,), ()))
        else:
            rows.append((op.name, tuple(q.addr for q in op.qubits), tuple(op.params),
                         tuple(q.addr for q in op.controls + controls)))
    return rows


def unmeasured(prog):
    """The program's circuits without its measurements, as a program of their own."""
    out = vz.QProg()
    for child in prog.children():
        if type(child) is not vz.Measure:
            out.insert(child)
    return out


class Calls:
    """One log that scripted machines and builders append to, so their order shows."""

    def __init__(self):
        self.log = []


class ScriptedShots:
    """A machine whose runs return the scripted counts under "0", in order."""

    def __init__(self, zero_counts, calls=None):
        self.zero_counts = list(zero_counts)
        self.calls = calls or Calls()

    def run_with_configuration(self, prog, cbits, shots):
        self.calls.log.append(("run", prog, cbits, shots))
        zeros = self.zero_counts.pop(0)
        return {"0": zeros, "1": shots - zeros}


class ScriptedExpectations:
    """A machine whose expectations return the scripted values, in order."""

    def __init__(self, values, calls=None):
        self.values = list(values)
        self.calls = calls or Calls()

    def get_expectation(self, prog, hamiltonian, qubits):
        self.calls.log.append(("evaluate", prog, hamiltonian, qubits))
        return self.values.pop(0)


class RecordingBuilder:
    """A circuit builder that logs the sample row and weights it gets and returns a token."""

    def __init__(self, calls):
        self.calls = calls

    def __call__(self, row, weights, *rest):
        token = ("program", len(self.calls.log))
        self.calls.log.append(("build", np.array(row), np.array(weights), rest, token))
        return token


class ShapeOnly:
    """A stand-in input that has a shape and nothing else (the engine refuses zero extents)."""

    def __init__(self, shape):
        self.shape = list(shape)


class ExactCounts:
    """A machine whose count under "0" is the exact probability of qubit ``qubit`` reading 0, in
    percent, so that repeated gradients of one program agree."""

    def __init__(self, machine, qubit):
        self.machine = machine
        self.qubit = qubit

    def run_with_configuration(self, prog, cbits, shots):
        p = self.machine.prob_run_dict(unmeasured(prog), self.qubit, -1)["0"]
        zeros = int(round(p * shots))
        return {"0": zeros, "1": shots - zeros}


def record_calls(monkeypatch, module, name):
    """Replace ``module.name`` by a wrapper that logs every call's arguments; returns the log."""
    log = []
    real = getattr(module, name)

    def recording(*args):
        log.append(args)
        return real(*args)

    monkeypatch.setattr(module, name, recording)
    return log


def reachable_strings(value, seen=None):
    """Every string reachable from ``value`` through containers and object attributes."""
    seen = set() if seen is None else seen
    if id(value) in seen:
        return
    seen.add(id(value))
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for k, v in value.items():
            yield from reachable_strings(k, seen)
            yield from reachable_strings(v, seen)
    elif isinstance(value, (list, tuple, set)):
        for v in value:
            yield from reachable_strings(v, seen)
    elif hasattr(value, "__dict__") and not isinstance(value, type):
        yield from reachable_strings(vars(value), seen)
