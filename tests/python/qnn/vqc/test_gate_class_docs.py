"""Each gate class's documentation gives its matrix: the written matrix, evaluated at
sample angles, equals the matrix the class builds."""
import cmath
import math
import re

import numpy as np
import pytest

from zazezad.qnn.vqc import gatecircuit
from zazezad.qnn.vqc.gate_ops import DiagonalOperation, Observable, Operation
from zazezad.tensor import QTensor

GATE_CLASSES = sorted({cls for cls in gatecircuit.op_name_dict.values()}, key=lambda c: c.__name__)
ANGLES = [0.7, -1.3, 2.1]  # θ, φ, λ in the order the gates take them


def documented_matrix(cls):
    """The matrix of the docstring's "NAME = [[...]]" block, as Python text."""
    found = re.search(r"= (\[\[.*?\]\])", cls.__doc__, re.S)
    assert found, "%s documents no matrix" % cls.__name__
    text = " ".join(found.group(1).split())
    text = text.replace("√2", "math.sqrt(2)").replace("·", "*")
    text = re.sub(r"exp\((-?)i", r"cmath.exp(\g<1>1j*", text)
    text = re.sub(r"(?<![\w.])i(?!\w)", "1j", text)
    return text


def names_of(cls):
    """The angle names the docstring's matrix heading uses, in order."""
    heading = re.search(r"\w+(?:\(([^)]*)\))? = \[\[", cls.__doc__).group(1)
    return [] if heading is None else [n.strip() for n in heading.split(",")]


@pytest.mark.parametrize("cls", GATE_CLASSES, ids=lambda c: c.__name__)
def test_the_documented_matrix_is_the_gate_matrix(cls):
    names = names_of(cls)
    assert len(names) == cls.num_params
    angles = dict(zip(names, ANGLES))
    scope = {"math": math, "cmath": cmath, "cos": math.cos, "sin": math.sin, "π": math.pi, **angles}
    want = np.array(eval(documented_matrix(cls), scope), dtype=complex)
    if cls.num_params:
        gate = cls(has_params=True, init_params=QTensor([ANGLES[:cls.num_params]]))
    else:
        gate = cls()
    got = gate.matrix.to_numpy().reshape(want.shape)
    np.testing.assert_allclose(got, want, atol=1e-6)


@pytest.mark.parametrize("cls", GATE_CLASSES + [Operation, DiagonalOperation, Observable],
                         ids=lambda c: c.__name__)
def test_help_says_what_the_class_is(cls):
    doc = cls.__doc__
    assert not doc.startswith("Class for") and "_summary_" not in doc and len(doc.split()) >= 8
