"""The evaluation figures of the trained generator and their files."""
import matplotlib.pyplot as plt
import numpy as np
import pytest

from zazezad.tensor import QTensor
from qgan_doubles import files_under


@pytest.fixture
def trained(make_api):
    """A generator with a record as training leaves it."""
    def build(samples=None, **kwargs):
        api = make_api(samples, **kwargs)
        api._ret = {"quantum_parameters": np.array([0.3, -0.2, 0.5, 0.1], dtype=np.float32), "metric": 1.5}
        api._g_loss = [0.9, 0.8, 0.7]
        api._d_loss = [0.6, 0.65, 0.7]
        return api
    return build


def new_figures(before):
    return [plt.figure(n) for n in plt.get_fignums() if n not in before]


@pytest.mark.parametrize("args", [(), (None,)])
def test_eval_without_samples_draws_nothing(trained, in_tmp, capsys, args):
    api = trained(if_save_param_dir=str(in_tmp))
    weights = api._generator.qgenrator.m_para.data
    assert api.eval(*args) is None
    assert plt.get_fignums() == [] and files_under(in_tmp) == [] and capsys.readouterr().out == ""
    assert api._generator.qgenrator.m_para.data is weights


def test_eval_draws_both_figures_against_the_reference(trained, capsys):
    api = trained()
    weights = api._generator.qgenrator.m_para.data
    assert api.eval([0.4, 0.5, 1.5, 2.5]) is None
    dist, loss = new_figures([])
    axes = dist.axes[0]
    assert axes.get_title() == "Kelto QGan eval PDF " and axes.get_xlabel() == "x" and axes.get_ylabel() == "p(x)"
    assert axes.lines[0].get_ydata().tolist() == [0.5, 0, 0.5, 0]
    assert axes.lines[0].get_label() == "real distribution"
    centres = [p.get_x() + p.get_width() / 2 for p in axes.patches]
    assert centres == pytest.approx([0, 1, 2, 3])
    assert api._generator.qgenrator.m_para.data is weights
    assert list(axes.get_xticks()) == [0, 1, 2, 3]
    laxes = loss.axes[0]
    assert laxes.get_title() == "Progress in the loss function"
    assert [line.get_ydata().tolist() for line in laxes.lines] == [[0.9, 0.8, 0.7], [0.6, 0.65, 0.7]]
    assert capsys.readouterr().out == ""


def test_evaluated_probabilities_are_those_of_the_record(trained):
    api = trained()
    api.eval([1.0])
    bars = [p.get_height() for p in new_figures([])[0].axes[0].patches]
    api._generator.qgenrator.m_para.data = QTensor(api._ret["quantum_parameters"]).data
    assert bars == pytest.approx(api._generator(QTensor([[1]]))[0].to_numpy()[0].tolist())


@pytest.mark.parametrize("samples, reference", [
    ([3.0, 3.0, 0.0, 3.4], [0.25, 0, 0, 0.75]),
    ([3.6, 1.0], [0, 1.0, 0, 0]),
])
def test_the_upper_bound_counts_and_values_rounded_above_it_are_dropped(trained, samples, reference):
    trained().eval(samples)
    assert new_figures([])[0].axes[0].lines[0].get_ydata().tolist() == reference


def test_bounds_above_zero(make_api):
    data = np.array([2, 3, 3, 4, 5, 9, 9, 8, 7, 6, 2, 3], dtype=np.float64)
    api = make_api(data, num_qubits=3, bounds=[2, 9], batch_size=4)
    api._ret = {"quantum_parameters": np.zeros(6, dtype=np.float32), "metric": 0.1}
    api.eval(data)
    dist = new_figures([])[0]
    assert len(dist.axes[0].lines[0].get_ydata()) == 8
    assert sorted(p.get_x() + p.get_width() / 2 for p in dist.axes[0].patches) == pytest.approx(list(range(2, 10)))
    plt.close("all")
    probs = api.load_param_and_eval(np.zeros(6, dtype=np.float32))
    reference = new_figures([])[0].axes[0].lines[0].get_ydata()
    assert len(reference) == 10 and reference[:2].tolist() == [0, 0]
    assert reference[2:] == pytest.approx([2 / 12, 3 / 12, 1 / 12, 1 / 12, 1 / 12, 1 / 12, 1 / 12, 2 / 12])
    assert probs.shape == (8,) and probs.sum() == pytest.approx(1, abs=1e-6)


def test_saved_files_and_no_figure_left_open(trained, in_tmp, capsys):
    api = trained(if_save_param_dir=str(in_tmp))
    api.eval([0.0, 1.0])
    stem = "Kelto" + api._start_time + "q_[2]_metric_1.500000"
    assert files_under(in_tmp) == [stem + "_PDF.png", stem + "_loss_curve.png"]
    assert plt.get_fignums() == [] and capsys.readouterr().out == ""


def test_a_missing_folder_is_reported(trained, in_tmp, capsys):
    api = trained(if_save_param_dir=str(in_tmp / "absent"))
    assert api.eval([0.0, 1.0]) is None
    assert capsys.readouterr().out == "try to plot result error.\n"
    assert plt.get_fignums() == [] and files_under(in_tmp) == []


def test_a_failing_forward_keeps_the_generators_weights(trained):
    api = trained()
    layer = api._generator.qgenrator
    weights = layer.m_para.data

    def broken(x, param, num_of_qubits, rep):
        raise RuntimeError("no machine")
    layer.m_prog_func = broken
    with pytest.raises(RuntimeError, match="no machine"):
        api.eval([1.0])
    assert layer.m_para.data is weights


def test_eval_before_training(make_api):
    api = make_api()
    weights = api._generator.qgenrator.m_para.data
    with pytest.raises(KeyError):
        api.eval([1.0])
    assert api._generator.qgenrator.m_para.data is weights


def test_load_param_and_eval_keeps_the_parameters(make_api, capsys):
    api = make_api()
    param = np.array([0.3, -0.2, 0.5, 0.1], dtype=np.float32)
    probs = api.load_param_and_eval(param)
    assert isinstance(probs, np.ndarray) and probs.shape == (4,) and probs.sum() == pytest.approx(1, abs=1e-6)
    assert np.array_equal(api._generator.qgenrator.m_para.to_numpy(), param)
    (dist,) = new_figures([])
    assert dist.axes[0].get_title() == "Kelto QGan load_param PDF "
    assert capsys.readouterr().out == ""
    api._raw_data = None
    plt.close("all")
    out = api.load_param_and_eval(param * 2)
    assert isinstance(out, QTensor) and out.shape == [1, 4] and plt.get_fignums() == []
    assert np.array_equal(api._generator.qgenrator.m_para.to_numpy(), param * 2)


def test_without_a_folder_no_metric_is_needed(trained, capsys):
    api = trained()
    del api._ret["metric"]
    api.eval([0.0, 1.0])
    assert len(plt.get_fignums()) == 2 and capsys.readouterr().out == ""
