"""Construction of the circuit layers and the release of their machines."""
import gc
import sys
import warnings

import numpy as np
import pytest

import verazara
from zazezad.nn.parameter import Parameter
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor
from qnn_doubles import reachable_strings


def circuit(input, param, qubits, cubits, machine):
    return [float(np.sum(param))]


def _cloud_message(head):
    brk = "\\\n" + " " * 32
    return (head + " supports verazara CPUQVM with machine_type_or_cloud_token == 'CPU' or 'cpu', " + brk
            + "supports verazara GPUQVM with machine_type_or_cloud_token == 'GPU' or 'gpu'. " + brk
            + "and Skyvell() with machine_type_or_cloud_token == api token,can not initialize Skyvell() "
            + brk + "with api token ." + brk + "Please vertify api token ")


MACHINE_LAYERS = [hl.HybridLayer, hl.HybridLayerWithQProg]


@pytest.mark.parametrize("cls", MACHINE_LAYERS)
@pytest.mark.parametrize("text,machine", [("cpu", verazara.CPUQVM), ("CPU", verazara.CPUQVM),
                                          ("gpu", verazara.GPUQVM), ("GPU", verazara.GPUQVM)])
def test_simulator_names_start_their_machine(cls, text, machine):
    layer = cls(circuit, 3, text, 2)
    assert type(layer.m_machine) is machine
    assert len(layer.m_qubits) == 2 and len(layer.m_cubits) == 1
    assert layer._attr == {"machine_type": text, "qubits_num": 2}
    assert layer.history_expectation == [] and layer._jacobian is None and layer._x_jacobian is None
    assert layer._normal_output_shape is None and layer.backend == 0 and layer.name == ""
    assert isinstance(layer.m_para, Parameter) and layer.m_para.shape == [3]
    values = layer.m_para.to_numpy()
    assert ((values >= 0) & (values < 2 * np.pi)).all()
    assert layer.m_para.dtype == hl.get_default_dtype() and layer.m_para.device == 0


@pytest.mark.parametrize("cls", MACHINE_LAYERS)
@pytest.mark.parametrize("text", ["Cpu", " cpu", "not-a-registered-token"])
def test_other_text_is_a_cloud_token_and_a_refusal_names_no_token(cls, text):
    with pytest.raises(ValueError) as err:
        cls(circuit, 3, text, 2)
    assert str(err.value) == _cloud_message(cls.__name__)


@pytest.mark.parametrize("cls", MACHINE_LAYERS)
def test_a_registered_token_gives_the_cloud_machine_and_is_kept_nowhere(cls, cloud_token):
    layer = cls(circuit, 3, cloud_token, 2)
    assert type(layer.m_machine) is verazara.Skyvell
    assert layer._attr["machine_type"] == "Skyvell"
    assert not any(cloud_token in text for text in reachable_strings(layer))


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_unhashable_machine_argument_is_a_type_error():
    with pytest.raises(TypeError):
        hl.HybridLayer(circuit, 3, ["cpu"], 2)
    gc.collect()


LAYERS_WITH_ARGS = [
    (hl.HybridLayer, (circuit, 2, "cpu", 1)),
    (hl.HybridLayerWithQProg, (circuit, 2, "cpu", 1)),
    (hl.NoiseHybridLayer, (circuit, 2, "noise", 1, 1)),
    (hl.HybridLayerV2, (circuit, 2)),
]


@pytest.mark.parametrize("cls,args", LAYERS_WITH_ARGS, ids=lambda v: getattr(v, "__name__", ""))
@pytest.mark.parametrize("method", [None, "Finite_diff", "parameter shift"])
def test_unknown_method_is_refused_after_the_weights_exist(cls, args, method):
    kwargs = {"diff_method": method}
    if cls is hl.NoiseHybridLayer:
        kwargs["noise_set_config"] = lambda machine, qubits: None
    with pytest.raises(ValueError, match="^diff method should be 'finite_diff' or 'parameter_shift'$"):
        cls(*args, **kwargs)


@pytest.mark.parametrize("cls,args", LAYERS_WITH_ARGS, ids=lambda v: getattr(v, "__name__", ""))
def test_step_and_dtype_arguments(cls, args):
    kwargs = {"noise_set_config": lambda m, q: None} if cls is hl.NoiseHybridLayer else {}
    layer = cls(*args, diff_method="finite_diff", delta=1, dtype=7, name="q", **kwargs)
    assert layer.delta == 1.0 and type(layer.delta) is float
    assert layer._diff_method == "finite_diff" and layer.m_para.dtype == 7 and layer.name == "q"
    assert cls(*args, **kwargs).delta == 0.01


@pytest.mark.parametrize("cls,args", LAYERS_WITH_ARGS, ids=lambda v: getattr(v, "__name__", ""))
@pytest.mark.parametrize("para_num", [0, 0.0])
def test_no_parameters_give_an_untrained_placeholder(cls, args, para_num):
    kwargs = {"noise_set_config": lambda m, q: None} if cls is hl.NoiseHybridLayer else {}
    args = (args[0], para_num) + args[2:]
    layer = cls(*args, **kwargs)
    assert layer._non_param_cir is True
    assert type(layer.m_para) is QTensor and not layer.m_para.requires_grad
    assert layer.m_para.to_numpy().tolist() == [1] and layer.m_para.dtype == hl.get_default_dtype()


def test_v2_has_no_machine_and_user_defined_attributes():
    layer = hl.HybridLayerV2(circuit, 2)
    assert layer._attr == {"machine_type": "Defined by user's VQC", "qubits_num": "Defined by user's VQC"}
    for absent in ("m_machine", "m_qubits", "m_cubits", "_normal_output_shape"):
        assert not hasattr(layer, absent)


NOISE_WARNING = ("No noise config set,use default noise model,which apply BITFLIP_KRAUS_OPERATOR"
                 + " " * 29 + "on X,Y,Z,RX,RY,RZ,CNOT with p = 0.01")


@pytest.mark.parametrize("qubits", [1, 2, 3])
def test_noise_layer_default_model_warns_once_and_is_applied(monkeypatch, qubits):
    calls = []
    real = hl.default_noise_config
    monkeypatch.setattr(hl, "default_noise_config", lambda m, q: calls.append((m, q)) or real(m, q))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        layer = hl.NoiseHybridLayer(circuit, 2, "noise", qubits)
    assert [str(w.message) for w in caught] == [NOISE_WARNING]
    assert calls == [(layer.m_machine, layer.m_qubits)]
    assert type(layer.m_machine) is verazara.NoiseQVM
    assert not hasattr(layer, "_attr") and not hasattr(layer, "_normal_output_shape")


def test_noise_layer_calls_a_given_model_once_after_allocation():
    seen = []

    def noise(machine, qubits):
        seen.append((machine, list(qubits), machine.allocated_qubit_count()))
        return "ignored"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        layer = hl.NoiseHybridLayer(circuit, 2, "noise", 3, noise_set_config=noise)
    assert seen == [(layer.m_machine, list(layer.m_qubits), 3)]


@pytest.mark.parametrize("machine_type", ["cpu", "NOISE", "noise ", None])
def test_noise_layer_refuses_other_machines_before_making_one(machine_type, monkeypatch):
    monkeypatch.setattr(hl.pm, "NoiseQVM", lambda: pytest.fail("no machine may be made"))
    with pytest.raises(ValueError, match="^machine only tested on noise simulation$"):
        hl.NoiseHybridLayer(circuit, 2, machine_type, 1)


class _Unreleasable:
    def finalize(self):
        raise RuntimeError("busy")


@pytest.mark.parametrize("cls", MACHINE_LAYERS)
def test_a_failing_release_reaches_the_unraisable_hook(cls, monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    layer = cls(circuit, 1, "cpu", 1)
    layer.m_machine = _Unreleasable()
    del layer
    gc.collect()
    assert [(type(r.exc_value), str(r.exc_value)) for r in reports] == \
        [(ValueError, "self.m_machine can not be destroyed")]


def test_release_finalizes_the_machine_and_tolerates_none(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    layer = hl.HybridLayer(circuit, 1, "cpu", 1)
    machine = layer.m_machine
    del layer
    gc.collect()
    assert machine.finalized
    layer = hl.HybridLayer(circuit, 1, "cpu", 1)
    layer.m_machine = None
    del layer
    gc.collect()
    assert reports == []
