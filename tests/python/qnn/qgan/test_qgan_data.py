"""Discretisation of the samples, the data grid and the distribution metrics."""
import types

import numpy as np
import pytest

from zazezad.qnn.qgan.gan_toolkit import QGANAPI, _discretize_and_truncate
from qgan_doubles import RecordingCircuit
from qgan_reference import generator_probabilities


def test_samples_are_truncated_and_snapped_to_the_integers():
    data = np.array([-0.5, 0.2, 2.5, 2.51, 6.6, 7.5, -0.51, 7.51], dtype=np.float32)
    kept = data.copy()
    snapped, data_grid, elements, prob = _discretize_and_truncate(data, np.array([0, 7]), [3])
    assert np.array_equal(data, kept)
    assert snapped.dtype == np.float64 and snapped.shape == (6, 1)
    assert snapped[:, 0].tolist() == [0, 0, 2, 3, 7, 7]
    assert data_grid.dtype == object and data_grid.tolist() == list(range(8))
    assert elements.dtype == np.float64 and elements.tolist() == list(range(8))
    assert prob == pytest.approx([2 / 6, 1e-10, 1 / 6, 1 / 6, 1e-10, 1e-10, 1e-10, 2 / 6], abs=1e-15)
    assert prob[1] == 1e-10 and type(prob) is list and all(type(p) is float for p in prob)


def test_counts_are_repeated_additions_of_one_over_m():
    data = np.zeros(7)
    _, _, _, prob = _discretize_and_truncate(data, np.array([0, 3]), [2])
    total = 0.0
    for _ in range(7):
        total += 1 / 7
    assert prob[0] == total


def test_values_on_the_truncation_edges_survive():
    lo, hi, n = 0.3, 1.2, 2
    half = 0.5 / (2 ** n - 1) * (hi - lo)
    data = np.array([lo - half, hi + half, lo - half - 1e-9, hi + half + 1e-9])
    snapped, *_ = _discretize_and_truncate(data, np.array([lo, hi]), [n])
    assert snapped[:, 0].tolist() == [lo, hi]


def test_a_value_rounded_one_past_the_last_point_goes_to_the_last_point():
    # Here the half bin of the truncation test exceeds the snapping shift by rounding.
    lo, hi = -0.3, 2.9
    grid = np.linspace(lo, hi, 2)
    value = hi + 0.5 / (2 ** 1 - 1) * (hi - lo)
    assert np.searchsorted(grid, value - (grid[1] - grid[0]) * 0.5) == 2
    snapped, *_ = _discretize_and_truncate(np.array([value, lo]), np.array([lo, hi]), [1])
    assert snapped[:, 0].tolist() == [hi, lo]


def test_two_dimensions():
    data = np.array([[0.0, 5.0], [1.0, 7.9], [1.0, 8.0]])
    snapped, data_grid, elements, prob = _discretize_and_truncate(data, np.array([[0, 1], [5, 8]]), [1, 2])
    assert snapped.tolist() == [[0.0, 5.0], [1.0, 8.0], [1.0, 8.0]]
    assert [list(g) for g in data_grid] == [[0, 1], [5, 6, 7, 8]]
    assert elements == [[a, b] for a in (0.0, 1.0) for b in (5.0, 6.0, 7.0, 8.0)]
    assert prob == pytest.approx([1 / 3, 1e-10, 1e-10, 1e-10, 1e-10, 1e-10, 1e-10, 2 / 3])


def test_equal_bounds_count_every_sample_at_every_point():
    _, _, _, prob = _discretize_and_truncate(np.array([2.0, 2.0, 2.5]), np.array([2, 2]), [2])
    assert prob == pytest.approx([1.0] * 4)


@pytest.mark.parametrize("data, bounds, qubits, error", [
    (np.array([np.nan, 1.0]), np.array([0, 7]), [3], IndexError),
    (np.array([9.0, 10.0]), np.array([0, 7]), [3], IndexError),
    (np.array([1.0]), np.array([0, 7]), [0], ZeroDivisionError),
    (np.arange(5.0), np.array([[0, 7], [0, 7]]), [3, 3], ValueError),
])
def test_discretisation_failures(data, bounds, qubits, error):
    with pytest.raises(error):
        _discretize_and_truncate(data, bounds, qubits)


# ---- the data grid

def bare_api(num_qubits):
    api = QGANAPI.__new__(QGANAPI)
    api._num_qubits = num_qubits
    return api


@pytest.mark.parametrize("num_qubits, bounds, elements, data_grid", [
    ([3], [[0, 7]], [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]),
    ([2], [[-1, 1]], [-1, -1 / 3, 1 / 3, 1], [-1, -1 / 3, 1 / 3, 1]),
    ([1, 1], [[0, 1], [2, 3]], [[0.0, 2.0], [0.0, 3.0], [1.0, 2.0], [1.0, 3.0]], [[0.0, 1.0], [2.0, 3.0]]),
    ([1, 1, 1], [[0, 1], [0, 1], [0, 1]], [[a, b, c] for a in (0, 1) for b in (0, 1) for c in (0, 1)],
     [[0, 1], [0, 1], [0, 1]]),
    ([1], [[0, 1], [5, 9]], [0.0, 1.0], [0.0, 1.0]),
])
def test_grids(num_qubits, bounds, elements, data_grid):
    api = bare_api(num_qubits)
    assert api._set_data_grid(np.array(bounds)) is None
    assert api._data_grid.dtype == object
    assert np.allclose(np.array(api._data_grid.tolist(), dtype=float), data_grid)
    if len(num_qubits) == 1:
        assert api._grid_elements.dtype == np.float64
        assert all(type(v) is float for v in api._data_grid)
    assert np.allclose(np.array(api._grid_elements, dtype=float), elements)


def test_grid_needs_two_index_access_and_keeps_finished_dimensions():
    api = bare_api([2])
    with pytest.raises(TypeError):
        api._set_data_grid([[0, 3]])
    api = bare_api([1, 2])
    with pytest.raises(IndexError):
        api._set_data_grid(np.array([[0, 1]]))
    assert np.array_equal(api._grid_elements, [0.0, 1.0])


# ---- metrics

def nested(name):
    """The scoring function that eval_metric defines inside itself."""
    code = next(c for c in QGANAPI.eval_metric.__code__.co_consts if getattr(c, "co_name", None) == name)
    assert code.co_qualname == "QGANAPI.eval_metric.<locals>." + name
    return types.FunctionType(code, QGANAPI.eval_metric.__globals__, name)


@pytest.mark.parametrize("pk, qk, kl, ce", [
    ([1, 1], [1, 3], 0.5 * np.log(2) + 0.5 * np.log(2 / 3), -(0.5 * np.log(0.25) + 0.5 * np.log(0.75))),
    ([2, 2], [10, 30], 0.5 * np.log(2) + 0.5 * np.log(2 / 3), -(0.5 * np.log(0.25) + 0.5 * np.log(0.75))),
    ([1, 2], [1, 2], 0.0, 0.636514168294813),
])
def test_metric_values(pk, qk, kl, ce):
    assert nested("_kl")(pk, qk) == pytest.approx(kl, abs=1e-12)
    assert nested("_ce")(pk=pk, qk=qk) == pytest.approx(ce, abs=1e-12)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_zeros_follow_ieee_arithmetic():
    kl, ce = nested("_kl"), nested("_ce")
    assert np.isnan(kl([0, 1], [1, 1])) and np.isfinite(ce([0, 1], [1, 1]))
    assert kl([1, 1], [0, 1]) == np.inf and ce([1, 1], [0, 1]) == np.inf


def test_metrics_of_two_dimensions_score_each_column():
    pk = np.array([[1.0, 2.0], [1.0, 2.0]])
    qk = np.array([[1.0, 1.0], [3.0, 1.0]])
    out = nested("_kl")(pk, qk)
    assert out.shape == (2,)
    assert out[0] == pytest.approx(nested("_kl")([1, 1], [1, 3])) and out[1] == pytest.approx(0.0)


def test_metrics_refuse_shapes_that_do_not_broadcast():
    with pytest.raises(ValueError):
        nested("_kl")([1, 2, 3], [1, 2])


# ---- eval_metric

@pytest.fixture
def one_qubit(make_api):
    """One qubit, no block: RY(0) after H gives [0.5, 0.5]."""
    circuit = RecordingCircuit()
    api = make_api(np.array([0.0] * 6 + [1.0] * 4), num_qubits=1, batch_size=4, reps=0, q_g_cir=circuit)
    api._prob_data = [1, 3]
    return api, circuit


@pytest.mark.parametrize("metric, expected", [("kl", 0.143841), ("KL", 0.143841), ("ce", 0.836988),
                                              ("CE", 0.836988)])
def test_eval_metric_scores_a_parameter_array(one_qubit, metric, expected):
    api, circuit = one_qubit
    weights = api._generator.qgenrator.m_para.data
    score = api.eval_metric(np.array([0.0], dtype=np.float32), metric)
    assert type(score) is np.float64 and round(float(score), 6) == expected
    assert api._generator.qgenrator.m_para.data is weights and len(circuit.calls) == 1
    assert circuit.calls[0][1].tolist() == [0.0]


def test_eval_metric_of_none_scores_the_current_weights_with_kl(one_qubit, capsys):
    api, circuit = one_qubit
    w = api._generator.qgenrator.m_para.to_numpy()
    probs = generator_probabilities(w, 1, 0)
    expected = nested("_kl")(probs, [1, 3])
    assert api.eval_metric(None, None) == pytest.approx(expected, abs=1e-7)
    assert capsys.readouterr().out == "use KL metric\n"
    assert api.eval_metric(None, None) == api.eval_metric(None, "kl")
    assert circuit.calls[0][1].tolist() == w.tolist()


def test_a_grid_point_without_probability_counts_one_in_a_hundred_million(one_qubit):
    api, _ = one_qubit
    # RY(pi/2) after H leaves |1> only: the first point gets 1e-8 before normalising.
    score = api.eval_metric(np.array([np.pi / 2]), "kl")
    p = np.array([1e-8, 1.0]) / (1 + 1e-8)
    assert np.isfinite(score) and score == pytest.approx(np.sum(p * np.log(p / np.array([0.25, 0.75]))))


@pytest.mark.parametrize("metric, error, calls", [
    ("Kl", ValueError, 1), ("cE", ValueError, 1), (1, TypeError, 0), (type("Text", (str,), {})("kl"), TypeError, 0),
])
def test_eval_metric_refusals(one_qubit, metric, error, calls):
    api, circuit = one_qubit
    with pytest.raises(error) as info:
        api.eval_metric(None, metric)
    assert len(circuit.calls) == calls
    if error is ValueError:
        assert str(info.value) == "use 'kl' or 'ce'"
    else:
        assert str(info.value) == ("Argument 'metric' has incorrect type (expected str, got %s)"
                                   % type(metric).__name__)


def test_a_parameter_array_too_short_fails_with_the_weights_restored(make_api):
    api = make_api()
    weights = api._generator.qgenrator.m_para.data
    with pytest.raises(IndexError):
        api.eval_metric(np.array([0.1, 0.2]), "kl")
    assert api._generator.qgenrator.m_para.data is weights
