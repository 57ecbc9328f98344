import numpy as np
import pytest

import verazara as vz


@pytest.mark.parametrize("text,coeff,terms", [
    ("Z0 Z1 Z2 Z3", 1, [({0: "Z", 1: "Z", 2: "Z", 3: "Z"}, 1.0)]),
    ("X12", -2.5, [({12: "X"}, -2.5)]),
    ("Z3   Y1", np.float32(0.5), [({1: "Y", 3: "Z"}, 0.5)]),
    ("", 0.25, [({}, 0.25)]),
    ("   ", 1.0, [({}, 1.0)]),
])
def test_parse(text, coeff, terms):
    h = vz.PauliOperator(text, coeff).toHamiltonian(True)
    assert isinstance(h, list) and h == terms
    assert all(list(d) == sorted(d) and type(c) is float for d, c in h)


@pytest.mark.parametrize("text,error", [
    ("Z0 Z0", ValueError), ("z0", ValueError), ("W1", ValueError), ("Z", ValueError), ("Z-1", ValueError),
    ("Z+1", ValueError), (None, TypeError),
])
def test_parse_errors(text, error):
    with pytest.raises(error):
        vz.PauliOperator(text)


@pytest.mark.parametrize("coeff", ["1", 1j, None, [1.0]])
def test_coefficient_must_be_real(coeff):
    with pytest.raises(TypeError):
        vz.PauliOperator("Z0", coeff)


def test_constants_zero_and_sums():
    assert vz.PauliOperator(3).toHamiltonian(1) == [({}, 3.0)]
    assert vz.PauliOperator(0).toHamiltonian(1) == [({}, 0.0)]
    assert vz.PauliOperator().toHamiltonian(1) == []
    assert vz.PauliOperator({"Z1 Z0": 1.0, "Z0 Z1": 2.0, "X2": 1.0}).toHamiltonian(1) == [
        ({0: "Z", 1: "Z"}, 3.0), ({2: "X"}, 1.0)]


def test_algebra_merges_like_terms_in_first_appearance_order():
    a = vz.PauliOperator("Z0 Z1", 0.5)
    b = vz.PauliOperator(0.5) - vz.PauliOperator("Z1 Z0", 0.5)
    assert (a + b).toHamiltonian(1) == [({0: "Z", 1: "Z"}, 0.0), ({}, 0.5)]  # zero terms are kept
    assert (-a).toHamiltonian(1) == [({0: "Z", 1: "Z"}, -0.5)]
    assert (2 * a).toHamiltonian(1) == (a * 2).toHamiltonian(1) == [({0: "Z", 1: "Z"}, 1.0)]
    assert (a / 4).toHamiltonian(1) == [({0: "Z", 1: "Z"}, 0.125)]
    acc = vz.PauliOperator(0)
    acc += a
    acc -= vz.PauliOperator("X0")
    acc *= 2
    assert acc.toHamiltonian(1) == [({}, 0.0), ({0: "Z", 1: "Z"}, 1.0), ({0: "X"}, -2.0)]
    assert a.toHamiltonian(1) == [({0: "Z", 1: "Z"}, 0.5)]  # operands unchanged
    with pytest.raises(TypeError):
        a * a


def test_text_form_is_deterministic():
    op = vz.PauliOperator(-0.5) + vz.PauliOperator("Z1 Z0", 0.5)
    assert str(op) == "{'': -0.5, 'Z0 Z1': 0.5}"


def test_maxcut_edge_spectrum_on_three_qubits(machine):
    q = machine.qAlloc_many(3)
    h = vz.PauliOperator(-0.5) + vz.PauliOperator("Z0 Z1", 0.5)
    assert h.toHamiltonian(1) == [({}, -0.5), ({0: "Z", 1: "Z"}, 0.5)]
    spectrum = []
    for j in range(8):
        prog = vz.QProg()
        for k in range(3):
            if (j >> k) & 1:
                prog << vz.X(q[k])
        spectrum.append(machine.get_expectation(prog, h.toHamiltonian(True), q))
    assert spectrum == [0, -1, -1, 0, 0, -1, -1, 0]
