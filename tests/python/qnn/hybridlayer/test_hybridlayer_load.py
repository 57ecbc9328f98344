"""What loading zazezad.qnn.hybridlayer binds, in which order, and the call-time checks."""
import gc
import inspect
import os
import subprocess
import sys
from collections import OrderedDict

import pytest

import verazara
from zazezad.qnn import hybridlayer as hl

EXPORTED = ["NoiseHybridLayer", "HybridLayer", "HybridLayerV2", "VQCLayer", "VQC_wrapper",
            "QuantumVariableLayer", "HybridLayerMultiProcess"]

DEFINITIONS = [
    "NoiseHybridLayer", "HybridLayer", "HybridLayerWithQProg", "HybridLayerV2", "VQCLayer",
    "VQC_wrapper", "QuantumVariableLayer", "HybridLayerMultiProcess",
    "_fun_of_mp_forward_circuit", "_fun_of_mp_x_grad_ps", "_fun_of_mp_x_grad_fd",
    "_fun_of_mp_w_grad_ps", "_fun_of_mp_w_grad_fd", "_fun_of_mp_forward",
    "_fun_of_calc_x_grad", "_fun_of_calc_w_grad", "_fun_of_calc_x_grad_paralled",
    "_fun_of_calc_w_grad_paralled", "_fun_of_calc_x_grad_multiprocess",
    "_fun_of_calc_w_grad_multiprocess", "_fun_of_calc_x_grad_v2", "_fun_of_calc_w_grad_v2",
    "_validate_kelto_grad", "_validate_kelto_weights", "_validate_kelto_output",
    "_validate_kelto_input", "_validate_kelto_batchsize", "_array2var", "_var2array",
    "updatevar", "grad", "HybridLayer_WITH_GRAD_DATA_PARALLED",
]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))


def test_star_import_gives_exactly_the_exported_names():
    namespace = {}
    exec("from zazezad.qnn.hybridlayer import *", namespace)
    namespace.pop("__builtins__")
    assert hl.__all__ == EXPORTED
    assert sorted(namespace) == sorted(EXPORTED)


def test_definitions_follow_the_tables_order_and_belong_to_the_module():
    defined = [name for name, value in vars(hl).items()
               if (inspect.isclass(value) or inspect.isfunction(value))
               and value.__module__ == hl.__name__]
    assert defined == DEFINITIONS
    assert hl.__doc__ == "\nhybridlayer\n"


def test_only_vqc_wrapper_has_no_module_base():
    for name in DEFINITIONS:
        value = getattr(hl, name)
        if inspect.isclass(value):
            assert value.__bases__ == ((object,) if name == "VQC_wrapper" else (hl.Module,)), name


def test_import_steps_bind_the_sdk_and_the_package_helpers():
    for name in verazara.__all__:
        assert getattr(hl, name) is getattr(verazara, name)
    assert hl.pm is verazara.veRazara
    for name in ("CoreTensor", "quantum_uniform", "math", "get_default_dtype", "Parameter", "tensor",
                 "dtype_map", "get_readable_dtype_str", "default_noise_config", "OPNodesInfo",
                 "get_onnx_convert_config", "DEV_CPU", "DEV_GPU_0", "Parallel", "delayed", "time"):
        assert hasattr(hl, name), name
    assert hl._kelto.DEV_CPU == 0


def test_package_namespace_reaches_hybrid_layer_v2():
    from zazezad.qnn import HybridLayerV2
    assert HybridLayerV2 is hl.HybridLayerV2


def test_another_onnx_version_fails_the_import(tmp_path):
    fake = tmp_path / "onnx"
    fake.mkdir()
    (fake / "__init__.py").write_text("__version__ = '1.13.0'\n")
    code = ("import zazezad.qnn.hybridlayer\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path), ROOT]))
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert run.returncode != 0
    assert "ImportError: Kelto requires onnx==1.12.0" in run.stderr


SIGNATURES = [
    ("NoiseHybridLayer.__init__", "self qprog_with_measure para_num machine_type num_of_qubits "
     "num_of_cbits=1 diff_method='parameter_shift' delta=0.01 noise_set_config=None dtype=None name=''"),
    ("HybridLayer.__init__", "self qprog_with_measure para_num machine_type_or_cloud_token num_of_qubits "
     "num_of_cbits=1 diff_method='parameter_shift' delta=0.01 dtype=None name=''"),
    ("HybridLayerWithQProg.__init__", "self qprog_with_measure para_num machine_type_or_cloud_token "
     "num_of_qubits num_of_cbits=1 diff_method='parameter_shift' delta=0.01 dtype=None name=''"),
    ("HybridLayerV2.__init__", "self qprog_with_measure para_num diff_method='parameter_shift' "
     "delta=0.01 dtype=None name=''"),
    ("VQCLayer.__init__", "self vqc_wrapper para_num machine_type_or_cloud_token num_of_qubits "
     "num_of_cbits=1 diff_method='parameter_shift' delta=0.01 dtype=None name=''"),
    ("HybridLayerMultiProcess.__init__", "self qprog_with_measure para_num num_of_qubits num_of_cbits=1 "
     "diff_method='parameter_shift' delta=0.01 dtype=None name=''"),
    ("HybridLayer_WITH_GRAD_DATA_PARALLED.__init__", "self qprog_with_measure vornak_function para_num "
     "diff_method='parameter_shift' delta=0.01 dtype=None name=''"),
    ("QuantumVariableLayer.forward", "self x select_para_keys circuits func"),
    ("HybridLayer._grad", "self g prog_func xdata param diff_method delta qubits cubits machine "
     "history_expectation _jacobian=None call=None"),
    ("HybridLayerV2._grad_x", "self g prog_func xdata param diff_method delta history_expectation "
     "_x_jacobian=None call=None"),
    ("_fun_of_calc_x_grad", "prog_func qubits cubits machine x_ idx b param history_expectation delta "
     "diff_method"),
    ("_fun_of_calc_w_grad_v2", "prog_func x_ idx b param history_expectation delta diff_method"),
    ("_validate_kelto_output", "output_data dtype batch_or_not"),
    ("grad", "quantum_prog_func input_params *args"),
]


def _signature_text(func):
    parts = []
    for p in inspect.signature(func).parameters.values():
        if p.kind is p.VAR_POSITIONAL:
            parts.append("*" + p.name)
        elif p.default is p.empty:
            parts.append(p.name)
        else:
            parts.append("%s=%r" % (p.name, p.default))
    return " ".join(parts)


@pytest.mark.parametrize("qualname,expected", SIGNATURES)
def test_signatures_and_defaults(qualname, expected):
    owner, _, attr = qualname.partition(".")
    func = getattr(getattr(hl, owner), attr) if attr else getattr(hl, owner)
    assert _signature_text(func) == expected


def test_annotations_mark_counts_method_step_and_input():
    ann = hl.HybridLayer.__init__.__annotations__
    assert ann == {"num_of_qubits": int, "num_of_cbits": int, "diff_method": str, "delta": float}
    assert hl.HybridLayerV2.forward.__annotations__ == {"x": hl.QTensor}
    assert hl.QuantumVariableLayer.forward.__annotations__["select_para_keys"] is dict


def _circuit(*args):
    return [0.0]


# Positional arguments up to (excluding) diff_method, for each constructor that takes one.
CONSTRUCTORS = [
    (hl.NoiseHybridLayer, (_circuit, 1, "noise", 1, 1)),
    (hl.HybridLayer, (_circuit, 1, "cpu", 1, 1)),
    (hl.HybridLayerWithQProg, (_circuit, 1, "cpu", 1, 1)),
    (hl.HybridLayerV2, (_circuit, 1)),
    (hl.VQCLayer, (object(), 1, "cpu", 1, 1)),
    (hl.HybridLayerMultiProcess, (_circuit, 1, 1, 1)),
    (hl.HybridLayer_WITH_GRAD_DATA_PARALLED, (_circuit, _circuit, 1)),
]


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
@pytest.mark.parametrize("cls,leading", CONSTRUCTORS, ids=lambda v: getattr(v, "__name__", ""))
@pytest.mark.parametrize("diff_method,delta,message", [
    (5, 0.01, "Argument 'diff_method' has incorrect type (expected str, got int)"),
    (b"finite_diff", 0.01, "Argument 'diff_method' has incorrect type (expected str, got bytes)"),
    (type("Text", (str,), {})("finite_diff"), 0.01,
     "Argument 'diff_method' has incorrect type (expected str, got Text)"),
    ("finite_diff", "0.5", "must be real number, not str"),
    ("finite_diff", [0.5], "must be real number, not list"),
])
def test_constructors_check_method_type_and_step_before_the_body(cls, leading, diff_method, delta, message):
    with pytest.raises(TypeError) as err:
        cls(*leading, diff_method, delta)
    assert str(err.value) == message
    # A half-built layer with a release step reports its missing machine when collected.
    del err
    gc.collect()


@pytest.mark.parametrize("keys,message", [
    (OrderedDict(a=1), "Argument 'select_para_keys' has incorrect type (expected dict, got OrderedDict)"),
    ([("a", 1)], "Argument 'select_para_keys' has incorrect type (expected dict, got list)"),
])
def test_variable_layer_forward_takes_an_exact_dict(keys, message):
    layer = object.__new__(hl.QuantumVariableLayer)
    with pytest.raises(TypeError) as err:
        layer.forward(None, keys, None, None)
    assert str(err.value) == message
