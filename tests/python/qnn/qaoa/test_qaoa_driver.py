import numpy as np
import pytest
import scipy.optimize

from zazezad.qnn.qaoa import qaoa
from zazezad.qnn.qaoa.qaoa import QAOA, Hamiltonian_MaxCut
from qaoa_reference import maxcut_spectrum, qaoa_energy

K4 = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
NOT_BETTER = "!!! 第 2 层的结果没有好于 1 层，很有可能是初参随机次数不够 !!!"


@pytest.fixture
def k4(capsys):
    obj = QAOA(4, Hamiltonian_MaxCut(K4, [1] * 6))
    capsys.readouterr()
    return obj


@pytest.fixture
def one_edge(capsys):
    obj = QAOA(2, Hamiltonian_MaxCut([(0, 1)], [1]))
    capsys.readouterr()
    return obj


@pytest.fixture
def minimize_calls(monkeypatch):
    calls = []

    def recorder(fun, x0, **kwargs):
        calls.append(dict(kwargs, x0=list(x0)))
        return scipy.optimize.minimize(fun, x0, **kwargs)

    monkeypatch.setattr(qaoa, "minimize", recorder)
    return calls


def test_three_layers_with_the_defaults(k4, capsys, minimize_calls):
    np.random.seed(0)
    info, params_info, exp_list = k4.run(layer=3)
    out = capsys.readouterr().out
    assert len(minimize_calls) == 20 + 20 + 1
    assert out.count("\n\nlayer: ") == 41
    assert [len(c["x0"]) for c in minimize_calls] == [2] * 20 + [4] * 20 + [6]
    for c in minimize_calls:
        assert (c["jac"], c["method"], c["tol"], c["callback"]) == (False, "L-BFGS-B", 0.00001, k4.verb_func)
        assert c["options"] == {"eps": 0.001}
        assert c["options"] is minimize_calls[0]["options"]
    assert minimize_calls[-1]["bounds"] == [(0, 0.25 * np.pi)] * 3 + [(0, 2 * np.pi)] * 3
    assert exp_list is k4.exp_list
    assert info.shape == (4, 3) and info.dtype == np.float64
    assert [len(p) for p in params_info] == [2, 4, 6]
    assert info[3, -1] == len(k4.iter_exp)
    first = out.split("n_random=0 exp_opt=", 1)[1].split(" ", 1)[0]
    assert float(first) == pytest.approx(np.mean(k4.exp_list), abs=1e-12)  # the energy at [0, 0]
    assert out.count("Iteration : ") == k4.iter > 0


def test_options_are_fresh_per_call_and_a_callers_dict_is_passed_unchanged(k4, minimize_calls):
    np.random.seed(2)
    k4.run(layer=2, N_random=2)
    k4.run(layer=2, N_random=2)
    assert minimize_calls[0]["options"] is minimize_calls[3]["options"]
    assert minimize_calls[3]["options"] is not minimize_calls[4]["options"]
    assert minimize_calls[4]["options"] == {"eps": 0.001}
    mine = {"maxiter": 50}
    k4.run(2, 2, "SLSQP", 1e-3, mine, 0.5, 2.0)
    assert len(minimize_calls) == 12
    for c in minimize_calls[8:]:
        assert c["options"] is mine and (c["method"], c["tol"]) == ("SLSQP", 1e-3)
        assert c["bounds"] == [(0, 0.5)] * (len(c["x0"]) // 2) + [(0, 2.0)] * (len(c["x0"]) // 2)
    assert mine == {"maxiter": 50}


def test_counters_are_never_reset(k4):
    np.random.seed(4)
    first, _, _ = k4.run(layer=2, N_random=2)
    evaluations, iterations = len(k4.iter_exp), k4.iter
    assert first[3, 0] < first[3, 1] == evaluations
    second, _, _ = k4.run(layer=2, N_random=2)
    assert evaluations < second[3, 0] < second[3, 1] == len(k4.iter_exp)
    assert k4.iter > iterations > 0


@pytest.mark.parametrize("n_random", [0, -1])
def test_no_random_start_raises_and_the_caller_goes_on(one_edge, capsys, n_random):
    with pytest.raises(RuntimeError) as err:
        one_edge.run(layer=3, N_random=n_random)
    assert str(err.value) == NOT_BETTER
    assert NOT_BETTER not in capsys.readouterr().out


def test_assert_beta_opt():
    obj = QAOA.__new__(QAOA)
    for beta_opt, p in (([0.1, 0.2], 2), ([], 1), ([], 3), ([0.1], 3)):
        assert obj.assert_beta_opt(beta_opt, p) is None
    with pytest.raises(RuntimeError, match="^!!! 第 2 层"):
        obj.assert_beta_opt(beta_opt=[0.1], p=2)


@pytest.mark.parametrize("layer,error", [(None, TypeError), (1, IndexError), (0, IndexError)])
def test_layer_must_be_given_and_at_least_two(one_edge, layer, error):
    with pytest.raises(error):
        one_edge.run(layer=layer)
    assert one_edge.iter_exp == []


def test_ground_energy_zero_divides(capsys):
    obj = QAOA(2, Hamiltonian_MaxCut([(0, 1)], [0]))
    with pytest.raises(ZeroDivisionError):
        obj.run(layer=2, N_random=1)


def test_no_depth_one_improvement_fails_in_scipy_at_depth_two(one_edge, minimize_calls):
    def flat(params):
        one_edge.iter_exp.append(-0.5)
        return -0.5

    one_edge.expectation = flat
    with pytest.raises(ValueError):
        one_edge.run(layer=2, N_random=2)
    assert [len(c["x0"]) for c in minimize_calls] == [2, 2, 2]


def test_verb_func(one_edge, capsys):
    one_edge.iter_exp.extend([-0.25, -0.75])
    assert one_edge.verb_func(np.array([0.5, 1.5])) is False
    assert one_edge.iter == 1
    assert capsys.readouterr().out == "Iteration :  1  exp =  -0.75 len of exp =  2\nparams =  [0.5 1.5]\n"


def numpy_replay(seed, layer=2, n_random=5):
    """The driver's loop on a NumPy energy: the same draws, starts, bounds and acceptance."""
    spectrum = maxcut_spectrum(K4, [1] * 6, 4)
    energy = lambda x: qaoa_energy(spectrum, 4, x)
    np.random.seed(seed)
    best = energy([0, 0])
    beta1 = gamma1 = []
    rows = []
    for p in range(1, layer + 1):
        for _ in range(n_random):
            b = np.random.uniform(0, np.pi / 4, 1)
            g = np.random.uniform(0, np.pi, 1)
            x0 = list(b) + list(g) if p == 1 else list(beta1) + list(b) + list(gamma1) + list(g)
            x = scipy.optimize.minimize(energy, x0, jac=False, bounds=[(0, np.pi / 4)] * p + [(0, np.pi)] * p,
                                        method="L-BFGS-B", tol=1e-5, options={"eps": 0.001}).x
            e = energy(x)
            if e < best:
                best = e
                if p == 1:
                    beta1, gamma1 = x[:1], x[1:]
        rows.append(best)
    return rows


@pytest.mark.parametrize("seed", range(10))
def test_end_to_end_on_the_complete_graph(capsys, seed):
    np.random.seed(seed)
    # random_regular_graph(3, 4) is the complete graph on four vertices
    edges = list(qaoa.random_regular_graph(3, 4).edges)
    assert sorted(map(sorted, edges)) == [list(e) for e in K4]
    obj = QAOA(4, Hamiltonian_MaxCut(edge_list=edges, j_list=[1] * len(edges)))
    assert capsys.readouterr().out.splitlines() == ["min value =  -4.0", "number of opt:  6",
                                                    "gap_list =  [-4.0, -3.0]"]
    np.random.seed(seed)
    info, params_info, _ = obj.run(layer=2, N_random=5)
    out = capsys.readouterr().out
    assert info.shape == (4, 2)
    assert info[0, 0] == pytest.approx(-3.6975, abs=1e-3)
    assert info[0, 1] < -3.99
    np.testing.assert_allclose(info[1], 1 - info[0] / -4.0, rtol=0, atol=1e-15)
    np.testing.assert_array_equal(info[2], [0, 0])
    assert [len(p) for p in params_info] == [2, 4]
    depth_two = out.split("\n\nlayer:  2 ", 1)[1]
    assert float(depth_two.rsplit("poss of opt =  ", 1)[1].split()[0]) > 0.99
    replay = numpy_replay(seed)
    assert replay[0] == pytest.approx(-3.6975, abs=1e-3) and replay[1] < -3.99
    np.testing.assert_allclose(info[0], replay, atol=1e-4)
