"""QGANAPI construction, its optimizers and the training loop."""
import re

import numpy as np
import pytest

from zazezad import _core
from zazezad.optim import Adam
from zazezad.qnn.qgan import gan_toolkit
from zazezad.qnn.qgan.gan_toolkit import QGANAPI, qgenrator_cir
from qgan_doubles import RecordingOptimizer, files_under

SAMPLES = np.array([0, 1, 1, 2, 2, 2, 3, 3, 1, 0, 2, 1, 3, 2, 2, 1, 0], dtype=np.float64)


@pytest.mark.parametrize("data, message", [
    (SAMPLES.tolist(), "^data should be numpy.array$"),
    (SAMPLES.reshape(-1, 1), "^ true data to generated should be 1 dim$"),
    (SAMPLES[:8], "^ data not enough for train$"),
    (np.concatenate([SAMPLES[:8], [99.0]]), "^ data not enough for train$"),
])
def test_refused_samples(data, message):
    with pytest.raises(ValueError, match=message):
        QGANAPI(data, num_qubits=2, batch_size=8)


def test_one_sample_more_than_a_batch_is_enough(in_tmp):
    api = QGANAPI(SAMPLES[:9], num_qubits=2, batch_size=8)
    assert api._data.shape == (9, 1) and api._data.dtype == np.float32
    assert files_under(in_tmp) == []


def test_defaults():
    data = np.arange(2001) % 8 + 0.2
    api = QGANAPI(data)
    assert api._bounds.tolist() == [0, 7] and api._bounds.dtype.kind == "i"
    assert api._grid_elements.tolist() == list(range(8)) and api._data_grid.tolist() == list(range(8))
    assert api._num_qubits == [3] and api._rep == 1 and api._metric == "kl" and api._tol_rel_ent == 0.001
    assert (api._batch_size, api._num_epochs, api._save_dir) == (2000, 2000, "tmp")
    assert api._raw_data.dtype == np.float32 and np.array_equal(api._raw_data, data.astype(np.float32))
    assert api._data[:8, 0].tolist() == list(range(8))
    assert api._ret == {} and api._d_loss == [] and api._g_loss == []
    assert api._use_default_cir is True and api._q_g_cir is qgenrator_cir
    assert api._generator.qgenrator.m_para.shape == [6]
    assert re.fullmatch(r"_\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d_", api._start_time)


@pytest.mark.parametrize("kwargs, grid", [
    ({"num_qubits": 2}, [0, 1, 2, 3]),
    ({"num_qubits": 3, "bounds": [-1, 1]}, list(np.linspace(-1, 1, 8))),
    ({"num_qubits": 3, "bounds": [[0, 7]]}, list(range(8))),
    ({"num_qubits": 2, "bounds": np.array([[0.0, 1.5]])}, [0.0, 0.5, 1.0, 1.5]),
])
def test_bounds_give_the_grid(kwargs, grid):
    api = QGANAPI(np.zeros(20) + 0.1, batch_size=4, **kwargs)
    assert np.allclose(api._grid_elements, grid) and np.allclose(api._data_grid.tolist(), grid)
    assert api._generator.qgenrator._data_grid is api._data_grid


def test_a_user_circuit_and_an_unknown_metric_are_stored():
    def circuit(x, param, num_of_qubits, rep):
        return qgenrator_cir(x, param, num_of_qubits, rep)
    api = QGANAPI(SAMPLES, num_qubits=2, batch_size=8, q_g_cir=circuit, metric="js", reps=2)
    assert api._use_default_cir is False and api._q_g_cir is circuit
    assert api._generator.qgenrator.m_prog_func is circuit and api._generator.qgenrator._rep == 2
    assert api._metric == "js"


def test_default_optimizers():
    api = QGANAPI(SAMPLES, num_qubits=2, batch_size=8)
    gen, dis = api._optimizer_gen, api._optimizer_dis
    assert type(gen) is Adam and type(dis) is Adam
    assert (gen.lr, gen.beta1, gen.beta2, gen.epsilon, gen.amsgrad, gen.t) == (0.001, 0.7, 0.99, 1e-6, True, 0)
    assert (dis.lr, dis.beta1, dis.beta2, dis.epsilon, dis.amsgrad, dis.t) == (0.0001, 0.9, 0.999, 1e-8, True, 0)
    assert [id(p) for p in gen.params] == [id(api._generator.qgenrator.m_para)]
    assert [id(p) for p in dis.params] == [id(p) for p in api._discriminator.parameters()]


def test_supplied_optimizers_are_used_as_given(make_api):
    log = []
    gen = RecordingOptimizer([], "G", log)
    dis = RecordingOptimizer([], "D", log)
    api = make_api(opt_g=gen, opt_d=dis)
    assert api._optimizer_gen is gen and api._optimizer_dis is dis
    api.train()
    assert log == [("D", "zero_grad"), ("D", "_step"), ("G", "zero_grad"), ("G", "_step")] * 2


# ---- training

@pytest.fixture
def recorded(make_api):
    """An API whose optimizers record and do not update, over the networks' parameters."""
    def build(**kwargs):
        api = make_api(**kwargs)
        log = []
        api._optimizer_gen = RecordingOptimizer(api._generator.parameters(), "G", log)
        api._optimizer_dis = RecordingOptimizer(api._discriminator.parameters(), "D", log)
        return api, log
    return build


def scripted_metric(api, values):
    calls = []

    def eval_metric(param, metric):
        calls.append((param, metric))
        return values[len(calls) - 1]
    api.eval_metric = eval_metric
    return calls


def test_each_update_drives_the_optimizers_around_the_backward_passes(recorded):
    api, log = recorded()
    api.train()
    assert log == [("D", "zero_grad"), ("D", "_step"), ("G", "zero_grad"), ("G", "_step")] * 2
    d_grads = api._optimizer_dis.step_grads[0]
    assert all(np.any(g != 0) for g in d_grads[:-1])
    # The generator steps on the gradient of its own loss only, at unchanged networks:
    # d/dw of -sum_k p_k(w) log D(x_k).
    layer = api._generator.qgenrator
    probs, samples = api._generator.forward(gan_toolkit.QTensor([[1]]))
    log_d = np.log(api._discriminator.forward(np.array(samples, dtype=np.float32)).to_numpy()[:, 0])
    probs.backward(np.ones((1, 4)))
    jacobian = layer.w_jacobian[0]
    expected = -(log_d @ jacobian)
    assert np.allclose(api._optimizer_gen.step_grads[0][0], expected, rtol=1e-4, atol=1e-6)


@pytest.mark.parametrize("epochs, updates", [(1, 2), (3, 6), (0, 0), (-2, 0)])
def test_updates_per_epoch_use_full_batches(recorded, epochs, updates, capsys):
    api, log = recorded(num_epochs=epochs)
    calls = scripted_metric(api, [1.0] * 10)
    before = api._data.copy()
    assert api.train() is None
    assert len(calls) == updates and log.count(("G", "_step")) == updates
    out = capsys.readouterr().out
    assert out.count("batch ") == max(epochs, 0)
    if epochs <= 0:
        assert out == "" and np.array_equal(api._data, before) and api._ret == {}
    else:
        assert sorted(api._data[:, 0].tolist()) == sorted(before[:, 0].tolist())
        assert len(api._d_loss) == epochs and api._d_loss[-1] == api._ret["d_loss"]


def test_parameters_are_kept_when_the_metric_did_not_grow(recorded, in_tmp):
    api, log = recorded(num_epochs=3, if_save_param_dir="saved")
    calls = scripted_metric(api, [0.5, 0.5, 0.7, 0.6, 0.65, 0.65])
    layer = api._generator.qgenrator
    steps = []

    def mark(opt):
        steps.append(len(steps) + 1)
        layer.m_para.data = _core.Tensor(np.full(4, float(len(steps)), dtype=np.float32))
    api._optimizer_gen.on_step = mark
    saves = []
    api._save_quantum_cir_parameters = lambda: saves.append(api._ret["quantum_parameters"][0])
    api.train()
    assert len(calls) == 6 and all(c == (None, "kl") for c in calls)
    # Updates 1 (first), 2 (equal), 4 (0.6 <= 0.7) and 6 (equal) keep and save.
    assert saves == [1.0, 2.0, 4.0, 6.0]
    assert api._ret["quantum_parameters"].tolist() == [6.0] * 4 and api._ret["metric"] == 0.65


def test_a_second_training_compares_with_the_last_stored_metric(recorded):
    api, _ = recorded()
    scripted_metric(api, [0.5, 0.4])
    api.train()
    kept = api._ret["quantum_parameters"]
    scripted_metric(api, [0.45, 0.9])
    api.train()
    # 0.45 is compared with the 0.4 of the first call, not with a fresh start: nothing is kept.
    assert api._ret["quantum_parameters"] is kept and api._ret["metric"] == 0.9


def test_training_stops_at_the_tolerance(recorded, capsys):
    api, log = recorded(num_epochs=5, tol_rel_ent=0.001)
    scripted_metric(api, [0.5, 0.2, 0.3, 0.001, 0.0])
    api.train()
    out = capsys.readouterr().out
    assert out.endswith("Reach tolerence, end train function!\n\n")
    assert out.count("batch ") == 1 and len(api._d_loss) == 1 and len(api._g_loss) == 1
    assert log.count(("G", "_step")) == 4


def test_without_a_save_folder_nothing_is_written(recorded, in_tmp):
    api, _ = recorded(num_epochs=2)
    scripted_metric(api, [0.5, 0.4, 0.3, 0.2])
    api.train()
    assert files_under(in_tmp) == [] and "quantum_parameters" in api._ret


def test_the_loss_line(recorded, capsys):
    api, _ = recorded(num_epochs=2)
    # Two updates per epoch; the summary shows the last one.
    values = iter([(0.1, 0.1, 0.5), (0.6931, 0.7012, 0.0153), (0.2, 0.2, 0.5), (0.7, 0.7, 0.0153)])

    def update(rel_entr_old):
        d, g, m = next(values)
        api._ret.update({"d_loss": d, "g_loss": g, "metric": m})
        return m, rel_entr_old
    api._fun_of_update_results = update
    api.train()
    assert capsys.readouterr().out == ("batch 0\nd_loss: 0.6931,    g_loss: 0.7012 kl 0.0153\n"
                                       "batch 1\nd_loss: 0.7,    g_loss: 0.7 kl 0.0153\n")
    assert api._d_loss == [0.6931, 0.7] and api._g_loss == [0.7012, 0.7]


def test_the_record_holds_rounded_losses(recorded):
    api, _ = recorded()
    api.train()
    ret = api._ret
    assert list(ret) == ["d_loss", "g_loss", "num_of_qubits", "reps", "metric", "quantum_parameters"]
    assert type(ret["d_loss"]) is np.float64 and ret["d_loss"] == round(float(ret["d_loss"]), 4)
    assert ret["num_of_qubits"] == 2 and ret["reps"] == 1
    assert ret["quantum_parameters"].dtype == np.float32 and ret["quantum_parameters"].shape == (4,)


def test_a_metric_of_none_scores_with_kl(recorded, capsys):
    api, _ = recorded(metric=None)
    api.train()
    out = capsys.readouterr().out
    assert out.count("use KL metric\n") == 2
    assert out.splitlines()[-1].endswith(" None " + str(api._ret["metric"]))
    assert api._ret["metric"] == api.eval_metric(None, "kl")


def test_a_failed_epoch_summary_is_swallowed(recorded, capsys):
    api, log = recorded(num_epochs=2)
    api._d_loss = None
    api.train()
    assert log.count(("G", "_step")) == 4 and "batch " not in capsys.readouterr().out


def test_errors_inside_an_update_end_the_training(recorded):
    api, log = recorded(num_epochs=2, metric="Kl")
    with pytest.raises(ValueError, match="^use 'kl' or 'ce'$"):
        api.train()
    assert log.count(("G", "_step")) == 1 and "d_loss" in api._ret and "metric" not in api._ret
