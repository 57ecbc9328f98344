"""A seeded quantum GAN from samples to trained parameters, figures and a rebuilt circuit."""
import pickle

import numpy as np

import verazara.veRazara as pm
from zazezad.qnn.qgan.gan_toolkit import QGANAPI, _parse_dict_fun
from zazezad.tensor import QTensor
from zazezad.utils import initializer
from qgan_doubles import files_under

SAMPLES = np.array([0, 1, 1, 2, 2, 2, 3, 3, 1, 0, 2, 1, 3, 2, 2, 1, 0], dtype=np.float64)


def build(folder, **kwargs):
    initializer.set_random_seed(21)
    np.random.seed(5)
    return QGANAPI(SAMPLES, num_qubits=2, batch_size=8, num_epochs=3, if_save_param_dir=str(folder), **kwargs)


def test_train_keep_evaluate_and_rebuild(tmp_path, capsys):
    folder = tmp_path / "run"
    api = build(folder)
    api.train()
    lines = capsys.readouterr().out.splitlines()
    assert [line.split(",")[0].split(":")[0] for line in lines] == ["batch 0", "d_loss", "batch 1", "d_loss",
                                                                   "batch 2", "d_loss"]
    assert lines[1].startswith("d_loss: %s,    g_loss: %s kl " % (api._d_loss[0], api._g_loss[0]))
    path = str(folder) + "/" + api._start_time + "trained_qgan_param.pickle"
    assert files_under(folder) == [api._start_time + "trained_qgan_param.pickle"]
    with open(path, "rb") as f:
        saved = pickle.load(f)

    params = api.get_trained_quantum_parameters()
    assert np.array_equal(params, saved["quantum_parameters"]) and params.shape == (4,)
    assert api.eval_metric(params, "kl") == saved["metric"]

    capsys.readouterr()
    api.eval(SAMPLES)
    stem = "Kelto" + api._start_time + "q_[2]_metric_" + "{:4f}".format(api._ret["metric"])
    assert sorted(files_under(folder))[:2] == sorted([stem + "_PDF.png", stem + "_loss_curve.png"])
    assert capsys.readouterr().out == ""

    machine = pm.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(2)
    circuit = api.get_circuits_with_trained_param(qubits)
    prog = pm.QProg()
    prog.insert(circuit)
    machine.directly_run(prog)
    probs, _ = _parse_dict_fun(machine.get_prob_dict(qubits), 2)
    layer = api._generator.qgenrator
    layer.m_para.data = QTensor(params).data
    expected = api._generator(QTensor([[1]]))[0].to_numpy()[0]
    assert np.allclose(probs, expected, atol=1e-6)


def test_a_loose_tolerance_stops_at_the_first_update(tmp_path, capsys):
    api = build(tmp_path / "loose", tol_rel_ent=10)
    api.train()
    assert capsys.readouterr().out == "Reach tolerence, end train function!\n\n"
    assert api._d_loss == [] and "quantum_parameters" in api._ret
    assert api._optimizer_gen.t == 1 and api._optimizer_dis.t == 1
