"""The trained-parameter file, its readers and the rebuilt generator circuit."""
import os
import pickle
import pickletools

import numpy as np
import pytest

import verazara.veRazara as pm
from zazezad.qnn.qgan.gan_toolkit import _parse_dict_fun, qgenrator_cir
from qgan_doubles import files_under
from qgan_reference import generator_probabilities

NOT_DEFAULT = ("CAN NOT GET CIRCUITS WITH NOT DEFAULT CIRCUITS!!!                "
               "PLEASE GET PARAMETERS AND CREATE CIRCUITS YOURSELF!!")
FAILED = "run created quantum circuits for generator error!\n\n"


def path_of(api):
    return api._save_dir + "/" + api._start_time + "trained_qgan_param.pickle"


def read(path):
    with open(path, "rb") as f:
        return pickle.load(f)


class SystemCall:
    """Unpickles to a call of os.system."""

    def __init__(self, command):
        self.command = command

    def __reduce__(self):
        return os.system, (self.command,)


def qubits(n):
    machine = pm.CPUQVM()
    machine.init_qvm()
    return machine, machine.qAlloc_many(n)


def test_default_folder_holds_the_record_of_the_last_keeping_update(make_api, in_tmp):
    api = make_api(num_qubits=2, if_save_param_dir="tmp", num_epochs=2)
    api.train()
    assert files_under(in_tmp) == ["tmp/" + api._start_time + "trained_qgan_param.pickle"]
    saved = read(path_of(api))
    assert list(saved) == ["d_loss", "g_loss", "num_of_qubits", "reps", "metric", "quantum_parameters"]
    got = api.get_trained_quantum_parameters()
    assert np.array_equal(got, saved["quantum_parameters"]) and got.dtype == np.float32


def test_the_file_has_the_default_protocol(make_api, in_tmp):
    api = make_api(if_save_param_dir="tmp")
    api._ret = {"quantum_parameters": np.arange(4.0)}
    api._save_quantum_cir_parameters()
    with open(path_of(api), "rb") as f:
        first = next(pickletools.genops(f))
    assert first[0].name == "PROTO" and first[1] == pickle.DEFAULT_PROTOCOL


def test_without_a_folder_the_record_serves(make_api, in_tmp, capsys):
    api = make_api(if_save_param_dir=None)
    api.train()
    capsys.readouterr()
    assert api.get_trained_quantum_parameters() is api._ret["quantum_parameters"]
    assert capsys.readouterr().out == "" and files_under(in_tmp) == []


def test_a_failing_trial_run_is_reported_and_the_parameters_returned(make_api, capsys):
    api = make_api(q_g_cir=lambda x, param, num_of_qubits, rep: qgenrator_cir(x, param, num_of_qubits, rep))
    api._ret = {"quantum_parameters": np.zeros(4)}
    api._q_g_cir = lambda x, param, n: None
    assert api.get_trained_quantum_parameters() is api._ret["quantum_parameters"]
    assert capsys.readouterr().out == "try to run quantum generator circuits function error.\n"


def test_before_training(make_api, in_tmp, capsys):
    with_folder = make_api(if_save_param_dir="tmp")
    with pytest.raises(FileNotFoundError):
        with_folder.get_trained_quantum_parameters()
    assert capsys.readouterr().out == ""
    without = make_api(if_save_param_dir=None)
    with pytest.raises(KeyError, match="quantum_parameters"):
        without.get_trained_quantum_parameters()
    assert capsys.readouterr().out == "try to run quantum generator circuits function error.\n"


def test_another_stamp_reads_another_file(make_api, in_tmp):
    api = make_api(if_save_param_dir="tmp")
    api._ret = {"quantum_parameters": np.zeros(4)}
    api._save_quantum_cir_parameters()
    api._start_time = "_2000-01-01_00_00_00_"
    with pytest.raises(FileNotFoundError):
        api.get_trained_quantum_parameters()


def test_a_record_without_parameters(make_api, in_tmp, capsys):
    api = make_api(if_save_param_dir="tmp")
    api._save_quantum_cir_parameters()
    assert read(path_of(api)) == {}
    with pytest.raises(KeyError):
        api.get_trained_quantum_parameters()
    assert capsys.readouterr().out == "try to run quantum generator circuits function error.\n"
    assert api.get_circuits_with_trained_param(qubits(2)[1]) is None
    assert capsys.readouterr().out == ("use QGAN default circuits of number of qubits:[2],rep:1\n"
                                       "use qgan parameters saved in " + path_of(api) + "\n" + FAILED)


@pytest.mark.parametrize("reader", ["get_trained_quantum_parameters", "get_circuits_with_trained_param"])
def test_a_pickle_naming_a_callable_is_refused_and_runs_nothing(make_api, in_tmp, reader):
    api = make_api(if_save_param_dir="tmp")
    os.mkdir("tmp")
    marker = in_tmp / "ran"
    with open(path_of(api), "wb") as f:
        pickle.dump({"quantum_parameters": SystemCall("touch " + str(marker))}, f)
    args = (qubits(2)[1],) if reader == "get_circuits_with_trained_param" else ()
    with pytest.raises(pickle.UnpicklingError):
        getattr(api, reader)(*args)
    assert not marker.exists()


def test_saving(make_api, in_tmp):
    api = make_api(if_save_param_dir="tmp")
    api._ret = {"quantum_parameters": np.arange(4.0)}
    api._save_quantum_cir_parameters()
    api._ret = {"quantum_parameters": np.ones(4)}
    api._save_quantum_cir_parameters()
    assert np.array_equal(read(path_of(api))["quantum_parameters"], np.ones(4))
    assert files_under(in_tmp) == ["tmp/" + api._start_time + "trained_qgan_param.pickle"]


def test_a_failing_save_keeps_the_previous_file(make_api, in_tmp):
    api = make_api(if_save_param_dir="tmp")
    api._ret = {"quantum_parameters": np.arange(4.0)}
    api._save_quantum_cir_parameters()
    api._ret["unpicklable"] = lambda: None
    with pytest.raises((pickle.PicklingError, AttributeError)):
        api._save_quantum_cir_parameters()
    assert np.array_equal(read(path_of(api))["quantum_parameters"], np.arange(4.0))
    assert files_under(in_tmp) == ["tmp/" + api._start_time + "trained_qgan_param.pickle"]


@pytest.mark.parametrize("folder, error", [("missing/deeper", FileNotFoundError), ("plain_file", NotADirectoryError)])
def test_save_folder_failures(make_api, in_tmp, folder, error):
    (in_tmp / "plain_file").write_text("x")
    api = make_api(if_save_param_dir=folder)
    with pytest.raises(error):
        api._save_quantum_cir_parameters()
    assert (in_tmp / "plain_file").read_text() == "x"


def test_circuit_refusals(make_api, capsys):
    user = make_api(q_g_cir=lambda x, param, num_of_qubits, rep: qgenrator_cir(x, param, num_of_qubits, rep))
    with pytest.raises(RuntimeError) as info:
        user.get_circuits_with_trained_param(qubits(2)[1])
    assert str(info.value) == NOT_DEFAULT
    api = make_api(num_qubits=3, batch_size=8)
    with pytest.raises(ValueError) as info:
        api.get_circuits_with_trained_param(qubits(2)[1])
    assert str(info.value) == "[3] and input qubits length 2 not same!"
    with pytest.raises(ValueError):
        api.get_circuits_with_trained_param(None)
    assert capsys.readouterr().out == ""


def test_circuit_from_the_record_before_training(make_api, capsys):
    api = make_api(if_save_param_dir=None)
    assert api.get_circuits_with_trained_param(qubits(2)[1]) is None
    assert capsys.readouterr().out == "use QGAN default circuits of number of qubits:[2],rep:1\n" + FAILED


def test_circuit_with_a_folder_but_no_file(make_api, in_tmp, capsys):
    api = make_api(if_save_param_dir="tmp")
    with pytest.raises(FileNotFoundError):
        api.get_circuits_with_trained_param(qubits(2)[1])
    assert capsys.readouterr().out.splitlines()[1] == "use qgan parameters saved in " + path_of(api)


@pytest.mark.parametrize("reps, count, ok", [(1, 4, True), (1, 6, True), (1, 3, False), (0, 2, True)])
def test_circuit_from_the_record(make_api, capsys, reps, count, ok):
    api = make_api(if_save_param_dir=None, reps=reps)
    params = np.linspace(0.1, 0.9, count)
    api._ret = {"quantum_parameters": params}
    machine, qs = qubits(2)
    circuit = api.get_circuits_with_trained_param(qs)
    out = capsys.readouterr().out
    head = "use QGAN default circuits of number of qubits:[2],rep:%d\n" % reps
    if not ok:
        assert circuit is None and out == head + FAILED
        return
    assert isinstance(circuit, pm.GateCircuit)
    assert out == head + "Created quantum circuits for generator!\n\n" + str(circuit) + "\n"
    assert ("CZ" in str(circuit)) is (reps > 0)
    prog = pm.QProg()
    prog.insert(circuit)
    machine.directly_run(prog)
    probs, _ = _parse_dict_fun(machine.get_prob_dict(qs), 2)
    assert np.allclose(probs, generator_probabilities(params, 2, reps), atol=1e-12)
