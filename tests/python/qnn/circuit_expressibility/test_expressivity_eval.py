import matplotlib.pyplot as plt
import numpy as np
import pytest

pytest.importorskip("zazezad.qnn.ansatz")
from zazezad.qnn.ansatz import HardwareEfficientAnsatz  # noqa: E402
from zazezad.qnn.circuit_expressibility import expressivity_eval as ev  # noqa: E402

plt.switch_backend("agg")


def pure(v):
    v = np.asarray(v, dtype=complex)
    v = v / np.linalg.norm(v)
    return np.outer(v, v.conj())


def test_module_bindings():
    order = ["np", "plt", "FuncFormatter", "integrate", "sqrtm", "pm", "HardwareEfficientAnsatz", "tensor",
             "num_qubit", "num_sample", "outputs_y", "plot_hist", "haar_unitary", "state_fidelity",
             "fidelity_harr_sample", "get_state", "fidelity_of_cir"]
    assert [n for n in vars(ev) if n in order] == order
    assert (ev.num_qubit, ev.num_sample, ev.outputs_y) == (1, 2000, [])


@pytest.mark.parametrize("k", [0, 1, 2, 3])
def test_haar_unitary_is_unitary(k):
    u = ev.haar_unitary(k)
    assert u.shape == (2 ** k, 2 ** k)
    np.testing.assert_allclose(u.conj().T @ u, np.eye(2 ** k), atol=1e-12)


def test_haar_unitary_first_entry_is_uniform():
    np.random.seed(11)
    values = [abs(ev.haar_unitary(1)[0, 0]) ** 2 for _ in range(4000)]
    assert abs(np.mean(values) - 0.5) < 0.02


@pytest.mark.parametrize("a, b, expected", [
    ([1, 0], [1, 0], 1.0), ([1, 0], [0, 1], 0.0), ([1, 0], [0.6, 0.8], 0.6),
    ([0.5, 0.5j, 0.5, -0.5], [0.5, 0.5j, 0.5, -0.5], 1.0)])
def test_state_fidelity(a, b, expected):
    assert ev.state_fidelity(pure(a), pure(b)) == pytest.approx(expected, abs=1e-6)


def test_state_fidelity_is_accurate_on_random_pure_states():
    rng = np.random.default_rng(4)
    for _ in range(20):
        a, b = rng.normal(size=(2, 4)) + 1j * rng.normal(size=(2, 4))
        overlap = abs(np.vdot(a / np.linalg.norm(a), b / np.linalg.norm(b)))
        assert ev.state_fidelity(pure(a), pure(b)) == pytest.approx(overlap, abs=1e-7)


@pytest.mark.parametrize("n, b", [(1, 50), (2, 50), (3, 50), (2, 5)])
def test_theory_masses(n, b):
    np.random.seed(0)
    samples, distribution, theory = ev.fidelity_harr_sample(n, 20, b)
    assert samples.shape == (20,) and distribution.shape == theory.shape == (b - 1,)
    assert theory.sum() == pytest.approx(1.0, abs=1e-9)
    if n == 1:
        np.testing.assert_allclose(theory, 1 / (b - 1))
    if (n, b) == (2, 5):
        np.testing.assert_allclose(theory, [37 / 64, 19 / 64, 7 / 64, 1 / 64], atol=1e-9)


def test_empty_sample_gives_nan_distribution():
    samples, distribution, _ = ev.fidelity_harr_sample(1, 0, 4)
    assert samples.size == 0 and np.isnan(distribution).all()


def test_get_state_pairs():
    np.random.seed(5)
    a, b = ev.get_state(HardwareEfficientAnsatz, 1, 1)
    assert a.shape == (2,) and np.linalg.norm(a) == pytest.approx(1) and not np.allclose(a, b)
    np.random.seed(5)
    again = ev.get_state(HardwareEfficientAnsatz, 1, 1)
    np.testing.assert_array_equal(again[0], a)
    a[0] = 7
    assert again[1][0] != 7
    assert ev.get_state(HardwareEfficientAnsatz, 3, 2)[0].shape == (8,)
    state = np.random.get_state()
    with pytest.raises(ValueError, match="depth requires a positive int, but get 0"):
        ev.get_state(HardwareEfficientAnsatz, 1, 0)
    assert np.array_equal(np.random.get_state()[1], state[1])


@pytest.mark.parametrize("s, samples, lines", [(0, 0, 0), (1, 0, 0), (5.0, 2, 1), (401, 200, 1), (402, 201, 2)])
def test_fidelity_of_cir_sampling_and_progress(capsys, s, samples, lines):
    values, distribution = ev.fidelity_of_cir(HardwareEfficientAnsatz, 1, 1, s, 50)
    out = capsys.readouterr().out.splitlines()
    assert len(values) == samples and distribution.shape == (49,)
    assert out[-1] == " Samples Done" and len(out) == lines + 1
    assert out[:lines] == [" Sample %d th samples..." % (400 * i) for i in range(lines)]


def test_one_qubit_expressibility_matches_haar():
    np.random.seed(1)
    values, distribution = ev.fidelity_of_cir(HardwareEfficientAnsatz, 1, 1, 2000)
    assert len(values) == 1000 and abs(values.mean() - 0.5) < 0.03
    _, _, theory = ev.fidelity_harr_sample(1, 10)
    p = distribution / 49
    kl = np.sum(np.where(p > 0, p * np.log(np.where(p > 0, p, 1) / theory), 0))
    assert kl < 0.1


def test_plot_hist_bars_and_percent_labels(monkeypatch):
    monkeypatch.setattr(plt, "show", lambda: None)
    plt.figure()
    try:
        ev.plot_hist([0.1, 0.1, 0.6, 1.0], 3, "t")
        ax = plt.gca()
        assert [round(p.get_height(), 12) for p in ax.patches] == [0.5, 0.5]
        formatter = ax.yaxis.get_major_formatter()
        assert [formatter(v, 0) for v in (0.25, 0.1234, 0, 0.5)] == ["25.0%", "12.34%", "0.0%", "50.0%"]
        with pytest.raises(ZeroDivisionError):
            ev.plot_hist([], 3, "empty")
    finally:
        plt.close("all")
