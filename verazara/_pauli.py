"""Pauli-sum operators and their term-list form."""

from ._values import to_real

_LETTERS = "XYZ"
_ZERO = object()  # default argument: PauliOperator() is the zero operator


class Hamiltonian(list):
    """A list of (dict index -> 'X'/'Y'/'Z', coefficient) pairs; {} is the identity term."""

    __slots__ = ()


def _parse(text):
    factors = {}
    for factor in text.split():
        letter, digits = factor[0], factor[1:]
        if letter not in _LETTERS or not (digits.isascii() and digits.isdigit()):
            raise ValueError("bad Pauli factor %r" % factor)
        index = int(digits)
        if index in factors:
            raise ValueError("index %d repeats in Pauli text" % index)
        factors[index] = letter
    return tuple(sorted(factors.items()))


def _term_text(term):
    return " ".join("%s%d" % (letter, index) for index, letter in term)


class PauliOperator:
    """A real-weighted sum of Pauli products; like terms merge in order of first appearance."""

    __slots__ = ("_terms",)

    def __init__(self, text=_ZERO, coeff=1.0):
        self._terms = {}
        if text is _ZERO:
            return
        if text is None:
            raise TypeError("PauliOperator text must be a string, not None")
        if isinstance(text, str):
            self._terms[_parse(text)] = to_real(coeff, "coefficient", allow_array=False)
        elif isinstance(text, dict):
            for key, value in text.items():
                if not isinstance(key, str):
                    raise TypeError("PauliOperator text must be a string")
                self._add_term(_parse(key), to_real(value, "coefficient", allow_array=False))
        else:
            self._terms[()] = to_real(text, "constant", allow_array=False) * to_real(
                coeff, "coefficient", allow_array=False)

    def _add_term(self, term, coeff):
        self._terms[term] = self._terms.get(term, 0.0) + coeff

    @classmethod
    def _from_terms(cls, terms):
        op = cls()
        op._terms = terms
        return op

    def _combined(self, other, sign):
        if not isinstance(other, PauliOperator):
            return NotImplemented
        result = PauliOperator._from_terms(dict(self._terms))
        for term, coeff in other._terms.items():
            result._add_term(term, sign * coeff)
        return result

    def __add__(self, other):
        return self._combined(other, 1.0)

    def __sub__(self, other):
        return self._combined(other, -1.0)

    def __neg__(self):
        return self * -1.0

    def __mul__(self, number):
        try:
            factor = to_real(number, "factor", allow_array=False)
        except TypeError:
            return NotImplemented
        return PauliOperator._from_terms({t: c * factor for t, c in self._terms.items()})

    __rmul__ = __mul__

    def __truediv__(self, number):
        try:
            factor = to_real(number, "divisor", allow_array=False)
        except TypeError:
            return NotImplemented
        return PauliOperator._from_terms({t: c / factor for t, c in self._terms.items()})

    def toHamiltonian(self, flag=True):
        return Hamiltonian((dict(term), coeff) for term, coeff in self._terms.items())

    def __str__(self):
        return repr({_term_text(t): c for t, c in self._terms.items()})

    __repr__ = __str__


def as_terms(hamiltonian):
    """Normalises an observable to its terms: a dict or list of (((index, letter), ...), coeff) pairs
    (an operator's own dict, which the core only reads)."""
    if isinstance(hamiltonian, PauliOperator):
        return hamiltonian._terms
    terms = []
    for pair in hamiltonian:
        factors, coeff = pair
        if not isinstance(factors, dict):
            raise TypeError("Hamiltonian terms are (dict, coefficient) pairs")
        for index, letter in factors.items():
            if isinstance(index, bool) or not isinstance(index, int) or index < 0 or letter not in ("X", "Y", "Z"):
                raise ValueError("bad Pauli factor %r: %r" % (index, letter))
        terms.append((tuple(sorted(factors.items())), to_real(coeff, "coefficient", allow_array=False)))
    return terms
