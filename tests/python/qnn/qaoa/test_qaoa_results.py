import numpy as np
import pytest

from zazezad.qnn.qaoa.qaoa import QAOA, Hamiltonian_MaxCut
from qaoa_reference import qaoa_state

ACCEPT_1 = "\n exp_opt={} \n beta_opt1={} \n gamma_opt1={}\nposs of opt =  {}\n"
ACCEPT_N = "\n exp_opt={} \n beta_opt={} \n gamma_opt={}\nposs of opt =  {}\n"


@pytest.fixture
def solver(capsys):
    obj = QAOA(2, Hamiltonian_MaxCut([(0, 1)], [1]))
    capsys.readouterr()
    return obj


def carried():
    return dict(params_opt=[0.5, 0.6], beta_opt_1=[0.5], gamma_opt_1=[0.6], beta_opt=[0.7, 0.8],
                gamma_opt=[0.9, 1.0])


def call(solver, p, exp_inter, exp_opt, beta_inter, gamma_inter, state):
    return solver.compute_params_opt(p, state["params_opt"], exp_inter, exp_opt, beta_inter, gamma_inter,
                                     state["beta_opt_1"], state["gamma_opt_1"], state["beta_opt"],
                                     state["gamma_opt"])


@pytest.mark.parametrize("p,exp_inter,exp_opt", [(1, -0.5, -0.5), (1, -0.4, -0.5), (2, -0.7, -0.7),
                                                 (2, float("nan"), -0.1), (1, float("nan"), -0.1)])
def test_no_improvement_at_depths_one_and_two_changes_nothing(solver, capsys, p, exp_inter, exp_opt):
    state = carried()
    out = call(solver, p, exp_inter, exp_opt, np.array([0.1] * p), np.array([0.2] * p), state)
    assert capsys.readouterr().out == ""
    names = ["params_opt", None, "beta_opt", "gamma_opt", "beta_opt_1", "gamma_opt_1"]
    for got, name in zip(out, names):
        assert got is (exp_opt if name is None else state[name])


@pytest.mark.parametrize("p,exp_inter,exp_opt", [(1, -0.9, -0.5), (2, -0.9, -0.5), (3, -0.9, -0.5),
                                                 (3, 0.2, -0.5), (4, -0.1, -1.0)])
def test_an_accepted_result(solver, capsys, p, exp_inter, exp_opt):
    state = carried()
    x = np.linspace(0.1, 0.2 * p, 2 * p)
    beta_inter, gamma_inter = x[:p], x[p:]
    out = dict(zip(["params_opt", "exp_opt", "beta_opt", "gamma_opt", "beta_opt_1", "gamma_opt_1"],
                   call(solver, p, exp_inter, exp_opt, beta_inter, gamma_inter, state)))
    assert out["exp_opt"] is exp_inter  # accepted from depth 3 on even when worse
    replaced, kept = ("beta_opt_1", "gamma_opt_1"), ("beta_opt", "gamma_opt")
    if p != 1:
        replaced, kept = kept, replaced
    assert out[kept[0]] is state[kept[0]] and out[kept[1]] is state[kept[1]]
    beta, gamma, params_opt = out[replaced[0]], out[replaced[1]], out["params_opt"]
    assert type(params_opt) is list and params_opt == list(x)
    x[:] = 9.0  # the optimiser's vector may change later: the kept halves are copies
    assert list(beta) + list(gamma) == params_opt != list(x)
    poss = np.abs(qaoa_state(np.array(solver.exp_list), 2, params_opt)[solver.min_id_list]) ** 2
    text = (ACCEPT_1 if p == 1 else ACCEPT_N).format(exp_inter, np.array(params_opt[:p]),
                                                    np.array(params_opt[p:]), "")
    out = capsys.readouterr().out
    assert out.startswith(text[:-1])
    assert float(out.rsplit("poss of opt =  ", 1)[1]) == pytest.approx(poss.sum(), abs=1e-12)


@pytest.mark.parametrize("params", [[0, 0], [0.0, 0.0, 0.0, 0.0], []])
def test_success_probability_of_the_uniform_state(solver, params):
    assert solver.possibility_of_opt(params) == pytest.approx(len(solver.min_id_list) / 4, abs=1e-15)


def test_success_probability_sums_the_optimal_amplitudes(solver):
    params = [np.pi / 8, np.pi / 2]
    assert solver.possibility_of_opt(params) == pytest.approx(1.0, abs=1e-12)
    solver.min_id_list = [1]
    assert solver.possibility_of_opt(params) == pytest.approx(0.5, abs=1e-12)
    solver.min_id_list = []
    assert solver.possibility_of_opt(params) == 0 and type(solver.possibility_of_opt(params)) is int
    assert solver.iter_exp == []  # not an energy evaluation
