"""Noise models of the density-matrix machine: which channel follows which gate."""

import enum

from . import _simcore
from ._gates import ONE_QUBIT_GATE_NAMES, TWO_QUBIT_GATE_NAMES
from ._registers import Qubit
from ._values import to_real

_CHANNELS = _simcore.channel_codes


class NoiseModel(enum.IntEnum):
    BITFLIP_KRAUS_OPERATOR = _CHANNELS["BITFLIP_KRAUS_OPERATOR"]
    DEPHASING_KRAUS_OPERATOR = _CHANNELS["DEPHASING_KRAUS_OPERATOR"]
    DEPOLARIZING_KRAUS_OPERATOR = _CHANNELS["DEPOLARIZING_KRAUS_OPERATOR"]
    DAMPING_KRAUS_OPERATOR = _CHANNELS["DAMPING_KRAUS_OPERATOR"]


class NoiseRules:
    """Per gate name, the (channel, p, operand filter) rules in the order they were set."""

    __slots__ = ("by_gate",)

    def __init__(self):
        self.by_gate = {}

    def add(self, check_qubit, model, gate_names, p, qubits):
        try:
            channel = int(NoiseModel(model))
        except (ValueError, TypeError):
            raise ValueError("unknown noise model %r" % (model,)) from None
        names = [gate_names] if isinstance(gate_names, str) else list(gate_names)
        for name in names:
            if name not in ONE_QUBIT_GATE_NAMES and name not in TWO_QUBIT_GATE_NAMES:
                raise ValueError("no noise can follow gate %r" % (name,))
        try:
            p = to_real(p, "noise probability", allow_array=False)
        except TypeError as exc:
            raise ValueError(str(exc)) from None
        if not 0.0 <= p <= 1.0:
            raise ValueError("noise probability must lie in [0, 1]")
        rules = []
        for name in names:
            operands = None if qubits is None else _operand_filter(check_qubit, name, qubits)
            rules.append((name, (channel, p, operands)))
        for name, rule in rules:
            self.by_gate.setdefault(name, []).append(rule)


def _operand_filter(check_qubit, name, qubits):
    if name in ONE_QUBIT_GATE_NAMES:
        chosen = set()
        for q in qubits:
            if not isinstance(q, Qubit):
                raise ValueError("noise on %s needs a list of qubits" % name)
            chosen.add(check_qubit(q))
        return chosen
    pairs = set()
    for pair in qubits:
        if isinstance(pair, Qubit) or len(pair) != 2 or not all(isinstance(q, Qubit) for q in pair):
            raise ValueError("noise on %s needs a list of qubit pairs" % name)
        pairs.add((check_qubit(pair[0]), check_qubit(pair[1])))
    return pairs
