"""Constants and observable parsing of the variational-circuit simulator."""
import math
import numbers
import operator
import re

import numpy as np

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64

__all__ = [
    "C_DTYPE", "Z_DTYPE", "F_DTYPE", "D_DTYPE", "SQRT2", "INV_SQRT2",
    "vqc_paulisum_str_parse", "morvex_paulisum_str_parse", "wire_list",
    "generate_basis_states", "unique_wires", "checked_type", "checked_wire_list",
]

C_DTYPE = kcomplex64
Z_DTYPE = kcomplex128
F_DTYPE = kfloat32
D_DTYPE = kfloat64
SQRT2 = math.sqrt(2)
INV_SQRT2 = 1 / math.sqrt(2)


def wire_list(wires):
    """One wire as a one-element list; any integral number counts (a NumPy integer from
    a loop over ``np.arange`` is made a plain int). Anything else, a list of wires say,
    is returned as it is."""
    if isinstance(wires, numbers.Integral):
        return [wires if isinstance(wires, int) else operator.index(wires)]
    return wires


# What a list of wires may be (a range or an array of wires from NumPy too).
_WIRE_SEQUENCES = (list, tuple, range, np.ndarray)


def checked_type(value, kind, owner, argument, wanted):
    """``value`` when it is a ``kind``; otherwise a TypeError naming ``argument`` of
    ``owner``, raised before anything is built from it. ``wanted`` says what it should be."""
    if not isinstance(value, kind):
        raise TypeError("%s: %s should be %s, got %s" % (owner, argument, wanted, type(value).__name__))
    return value


def checked_wire_list(wires, owner, argument, wanted="a list of wires"):
    """``wires`` when it is a list of wires (see ``_WIRE_SEQUENCES``); otherwise a TypeError
    naming ``argument`` of ``owner``, before anything reads it: a single int there would
    fail deep inside, as "'int' object is not iterable"."""
    if not isinstance(wires, _WIRE_SEQUENCES) or (isinstance(wires, np.ndarray) and wires.ndim != 1):
        raise TypeError("%s: %s should be %s, got %s" % (owner, argument, wanted, type(wires).__name__))
    return wires


# Names the simulator's operator table knows, kept as given; "I" and "H" are spelled
# "i" and "h" there.
_OBSERVABLE_NAMES = {"X": "X", "Y": "Y", "Z": "Z", "I": "i",
                     "x": "x", "y": "y", "z": "z", "i": "i", "H": "h", "h": "h",
                     "hadamard": "hadamard", "paulix": "paulix", "pauliy": "pauliy", "pauliz": "pauliz"}


def _ordered(wires, observables, coefficient, num_wires):
    if not (len(wires) == len(observables) == len(coefficient)):
        raise ValueError("wires, observables and coefficient must have equal lengths")
    coeff_ordered = [0.0] * num_wires
    seen = set()
    for w, c in zip(wires, coefficient):
        if not 0 <= w < num_wires:
            raise ValueError("wire %d is outside the %d wires" % (w, num_wires))
        if w in seen:
            raise ValueError("two terms act on wire %d" % w)
        seen.add(w)
        coeff_ordered[w] = float(c)
    return {"wires": list(wires), "observables": list(observables),
            "coefficient": list(coefficient), "coeff_ordered": coeff_ordered}


def vqc_paulisum_str_parse(obs, num_wires):
    """{"wires", "observables", "coefficient"} with ``coeff_ordered`` added (a parsed
    dict is returned as it is)."""
    if "coeff_ordered" in obs:
        return obs
    names = []
    for name in obs["observables"]:
        if name not in _OBSERVABLE_NAMES:
            raise ValueError("unknown observable %r" % (name,))
        names.append(_OBSERVABLE_NAMES[name])
    return _ordered([int(w) for w in obs["wires"]], names, list(obs["coefficient"]), num_wires)


_TERM = re.compile(r"^\s*([XYZIxyzi])\s*(\d+)\s*$")


def morvex_paulisum_str_parse(obs, num_wires):
    """SDK notation {"X0": 0.23, "Z1": -1} in the same layout, lower-case names."""
    wires, names, coefficient = [], [], []
    for term, coeff in obs.items():
        match = _TERM.match(term)
        if match is None:
            raise ValueError("cannot parse Pauli term %r" % (term,))
        names.append(match.group(1).lower())
        wires.append(int(match.group(2)))
        coefficient.append(coeff)
    return _ordered(wires, names, coefficient, num_wires)


def generate_basis_states(k):
    """Rows of the binary digits of 0 .. 2**k - 1, most significant first."""
    j = np.arange(2 ** k)[:, None]
    return (j >> np.arange(k - 1, -1, -1)) & 1


def unique_wires(wires, all_wires):
    """The wires of ``all_wires`` that are not in ``wires``, ascending."""
    used = set(wires)
    return sorted(w for w in all_wires if w not in used)
