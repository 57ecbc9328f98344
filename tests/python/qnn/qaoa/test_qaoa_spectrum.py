import numpy as np
import pytest

import verazara as pm
from zazezad.qnn.qaoa import qaoa
from zazezad.qnn.qaoa.qaoa import QAOA, Hamiltonian_MaxCut
from qaoa_reference import maxcut_spectrum

TRIANGLE = [(0, 1), (1, 2), (0, 2)]


class TermList:
    """A Hamiltonian stand-in whose term list is given as is."""

    def __init__(self, terms):
        self.terms = terms
        self.flags = []

    def toHamiltonian(self, flag):
        self.flags.append(flag)
        return self.terms


def solver_with_spectrum(spectrum):
    obj = QAOA.__new__(QAOA)
    obj.exp_list = list(spectrum)
    return obj


@pytest.mark.parametrize("edges,weights,n,spectrum", [
    ([(0, 1)], [1], 2, [0, -1, -1, 0]),
    ([(0, 1)], [1], 3, [0, -1, -1, 0, 0, -1, -1, 0]),
    (TRIANGLE, [1, 1, 1], 3, [0, -2, -2, -2, -2, -2, -2, 0]),
    ([(0, 1)], [0], 2, [0, 0, 0, 0]),
    ([(0, 1)], [-2], 2, [0, 2, 2, 0]),
    ([(0, 1), (1, 0)], [1, 2], 2, [0, -3, -3, 0]),
    ([(0, 2, "ignored")], [1.5], 3, [0, -1.5, 0, -1.5, -1.5, 0, -1.5, 0]),
    ([], None, 2, [0, 0, 0, 0]),
])
def test_maxcut_spectrum(capsys, edges, weights, n, spectrum):
    obj = QAOA(n, Hamiltonian_MaxCut(edges, weights))
    assert obj.exp_list == pytest.approx(spectrum, abs=0)
    assert obj.exp_of_string() == obj.exp_list and obj.exp_of_string() is not obj.exp_list
    if weights:
        np.testing.assert_array_equal(obj.exp_list, maxcut_spectrum([e[:2] for e in edges], weights, n))


def test_one_edge_operator_and_term_texts(monkeypatch):
    texts = []
    real = pm.PauliOperator

    def recording(*args):
        if args and isinstance(args[0], str):
            texts.append(args[0])
        return real(*args)

    monkeypatch.setattr(qaoa.pm, "PauliOperator", recording)
    op = Hamiltonian_MaxCut(edge_list=[(0, 1), (1, 0), (np.int64(3), 12)], j_list=[1, 1, 1])
    assert texts == ["Z0 Z1", "Z1 Z0", "Z3 Z12"]
    monkeypatch.undo()
    terms = {tuple(sorted(t)): c for t, c in Hamiltonian_MaxCut([(0, 1)], [1]).toHamiltonian(1)}
    assert terms == {(): -0.5, (0, 1): 0.5}
    assert len(op.toHamiltonian(1)) == 3


@pytest.mark.parametrize("edges,weights,error", [
    (None, [1], TypeError), ([(0, 1)], None, TypeError), ([(0, 1), (1, 2)], [1], IndexError),
    ([(0,)], [1], IndexError),
])
def test_maxcut_bad_inputs(edges, weights, error):
    with pytest.raises(error):
        Hamiltonian_MaxCut(edges, weights)


@pytest.mark.parametrize("terms,n,spectrum", [
    ([({}, 2.5)], 2, [2.5, 2.5, 2.5, 2.5]),
    ([({0: "Z"}, 1.0), ({}, 0.5)], 1, [1.5, -0.5]),
    # the letters are never looked at: every key counts as a Z factor
    ([({1: "X", 0: "Y"}, 2.0)], 2, [2.0, -2.0, -2.0, 2.0]),
    ([({2: "Z"}, 1.0)], 3, [1, 1, 1, 1, -1, -1, -1, -1]),
])
def test_spectrum_of_a_term_list(capsys, terms, n, spectrum):
    ham = TermList(terms)
    obj = QAOA(n, ham)
    assert ham.flags == [1]
    assert obj.H_p is terms
    assert obj.exp_list == spectrum


def test_spectrum_key_beyond_the_register_and_missing_arguments(capsys):
    with pytest.raises(IndexError):
        QAOA(1, TermList([({1: "Z"}, 1.0)]))
    with pytest.raises(TypeError):
        QAOA(None, TermList([({}, 1.0)]))
    capsys.readouterr()
    with pytest.raises(AttributeError):
        QAOA(2)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("spectrum,min_v,ids,gaps", [
    ([0, -1, -1, 0], -1, [1, 2], [-1, 0]),
    ([0, -2, -2, -2, -2, -2, -2, 0], -2, [1, 2, 3, 4, 5, 6], [-2, 0]),
    ([2.0, 2.0, 2.0, 2.0], 2.0, [0, 1, 2, 3], [2.0]),
    ([1.0, -1.0], -1.0, [1], [-1.0, 1.0]),
    ([3.0, 3.0], 3.0, [0, 1], [3.0]),
    ([-1.0, 0.5, -1.0, -3.0, 7.0, -3.0], -3.0, [3, 5], [-3.0, -1.0]),
    # lowest energies at and above 10000 still list every optimum
    ([20000.0, 19999.0, 19999.0, 20000.0], 19999.0, [1, 2], [19999.0, 20000.0]),
    ([10000, 10000, 10001, 10000], 10000, [0, 1, 3], [10000, 10001]),
])
def test_allmin_of_list(capsys, spectrum, min_v, ids, gaps):
    obj = solver_with_spectrum(spectrum)
    before = list(obj.exp_list)
    assert obj.allmin_of_list() == (min_v, ids, gaps)
    assert obj.exp_list == before
    assert capsys.readouterr().out.splitlines() == [
        "min value =  %s" % min_v, "number of opt:  %d" % len(ids), "gap_list =  %s" % gaps]


def test_constant_shift_keeps_the_optima(capsys):
    plain = QAOA(3, Hamiltonian_MaxCut(TRIANGLE, [1, 1, 1]))
    shifted = QAOA(3, Hamiltonian_MaxCut(TRIANGLE, [1, 1, 1]) + pm.PauliOperator(20000))
    assert shifted.min_v == plain.min_v + 20000
    assert shifted.min_id_list == plain.min_id_list == [1, 2, 3, 4, 5, 6]


def test_construction_prints_three_lines_and_sets_the_attributes(capsys):
    obj = QAOA(2, Hamiltonian_MaxCut([(0, 1)], [1]))
    assert capsys.readouterr().out == "min value =  -1.0\nnumber of opt:  2\ngap_list =  [-1.0, 0.0]\n"
    assert list(vars(obj)) == ["n_qubits", "H_p", "exp_list", "min_v", "min_id_list", "gap_list", "iter",
                               "iter_exp"]
    assert (obj.iter, obj.iter_exp, obj.exp_list) == (0, [], [0.0, -1.0, -1.0, 0.0])
