import numpy as np
import pytest

from zazezad.qnn.qaoa.qaoa import INTERP, QAOA, Hamiltonian_MaxCut

PB, PG = 0.25 * np.pi, np.pi


@pytest.fixture
def solver(capsys):
    return QAOA(2, Hamiltonian_MaxCut([(0, 1)], [1]))


@pytest.mark.parametrize("beta,gamma,want", [
    ([0.2], [0.9], [0.2, 0.2, 0.9, 0.9]),
    ([0.2, 0.4], [1.0, 2.0], [0.2, 0.3, 0.4, 1.0, 1.5, 2.0]),
    ([0.3, 0.6, 0.9], [3.0, 6.0, 9.0], [0.3, 0.3 / 3 + 1.2 / 3, 1.2 / 3 + 0.9 / 3, 0.9,
                                        3.0, 1.0 + 4.0, 4.0 + 3.0, 9.0]),
    (np.array([0.2, 0.4]), np.array([1.0, 2.0]), [0.2, 0.3, 0.4, 1.0, 1.5, 2.0]),
    # a longer gamma is read at 0 .. p-1 and at its last element
    ([0.2], [0.9, 5.0, 7.0], [0.2, 0.2, 0.9, 7.0]),
])
def test_interp(beta, gamma, want):
    beta_before, gamma_before = list(beta), list(gamma)
    got = INTERP(beta, gamma)
    assert type(got) is list
    assert got == pytest.approx(want, abs=1e-15)
    assert list(beta) == beta_before and list(gamma) == gamma_before
    assert INTERP(gamma=gamma, beta=beta) == got


@pytest.mark.parametrize("beta,gamma", [([], [1.0]), ([1.0], []), ([1.0, 2.0], [1.0])])
def test_interp_index_errors(beta, gamma):
    with pytest.raises(IndexError):
        INTERP(beta, gamma)


@pytest.mark.parametrize("seed", [0, 7])
def test_depth_one_draws_beta_then_gamma(solver, seed):
    np.random.seed(seed)
    params, bound = solver.beta_gamma_params_bound_init(1, PB, PG, [], [], [], [])
    np.random.seed(seed)
    beta = np.random.uniform(0, PB, 1)
    gamma = np.random.uniform(0, PG, 1)
    assert type(params) is list and params == [beta[0], gamma[0]]
    assert 0 <= params[0] < PB and 0 <= params[1] < PG
    assert bound == [(0, PB), (0, PG)]
    assert all(type(b[0]) is int for b in bound)


@pytest.mark.parametrize("seed", [1, 11])
def test_depth_two_extends_the_depth_one_optimum(solver, seed):
    np.random.seed(seed)
    params, bound = solver.beta_gamma_params_bound_init(
        p=2, period_beta=0.5, period_gamma=2.0, beta_opt_1=np.array([0.11]), gamma_opt_1=[0.22], beta_opt=[],
        gamma_opt=[])
    np.random.seed(seed)
    r1 = np.random.uniform(0, 0.5, 1)[0]
    r2 = np.random.uniform(0, 2.0, 1)[0]
    assert params == [0.11, r1, 0.22, r2]
    assert bound == [(0, 0.5), (0, 0.5), (0, 2.0), (0, 2.0)]


def test_depth_two_without_a_depth_one_optimum_is_short(solver):
    params, bound = solver.beta_gamma_params_bound_init(2, PB, PG, [], [], [], [])
    assert (len(params), len(bound)) == (2, 4)


@pytest.mark.parametrize("p,beta_opt,gamma_opt", [
    (3, [0.1, 0.3], [1.0, 2.0]), (4, np.array([0.1, 0.2, 0.3]), np.array([1.0, 2.0, 3.0])),
])
def test_deeper_starts_interpolate_and_draw_nothing(solver, p, beta_opt, gamma_opt):
    np.random.seed(5)
    first = solver.beta_gamma_params_bound_init(p, PB, PG, [9.0], [9.0], beta_opt, gamma_opt)
    second = solver.beta_gamma_params_bound_init(p, PB, PG, [9.0], [9.0], beta_opt, gamma_opt)
    after = np.random.uniform()
    np.random.seed(5)
    assert after == np.random.uniform()  # the generator did not move
    params, bound = first
    assert first == second
    assert params == INTERP(beta_opt, gamma_opt)
    assert bound == [(0, PB)] * p + [(0, 2 * PG)] * p
