"""The import statements the rest of the package and user programs write."""
import os
import subprocess
import sys

import pytest

import zazezad

ROOT = os.path.dirname(os.path.dirname(zazezad.__file__))

IMPORTS = [
    "from zazezad.tensor import QTensor",
    "from zazezad.tensor import tensor, QTensor; assert tensor.__name__ == 'zazezad.tensor.tensor'",
    "from zazezad.tensor import tensor as fn; fn.to_tensor",
    "from zazezad.tensor.tensor import QTensor",
    "from zazezad import tensor; tensor.QTensor; tensor.to_tensor; tensor.zeros",
    "import zazezad; zazezad.tensor.QTensor([1.0]); zazezad._core.Tensor",
    "from zazezad.nn.module import Module, Parameter",
    "from zazezad.nn.module import Module",
    "from zazezad.nn.parameter import Parameter; import zazezad.nn.module as m; assert m.Parameter is Parameter",
    "from zazezad.nn import Module, ModuleList",
    "from zazezad.nn import Module, Parameter",
    "from zazezad.optim.optimizer import Optimizer",
    "from zazezad.device import DEV_CPU, DEV_GPU_0",
    "from zazezad.device import DEV_CPU, DEV_GPU_1",
    "from zazezad.utils.utils import default_noise_config",
    "from zazezad.utils.utils import pair, get_conv_outsize, unwrap_padding",
    "from zazezad.utils.utils import validate_compatible_input, validate_compatible_grad, "
    "validate_compatible_output, get_circuit_symbols, bind_cirq_symbol, merge_cirq_paramsolver",
    "from zazezad.qnn.measure import expval, generate_basis_states, unique_wires",
    "from zazezad.qnn.vqc.utils import C_DTYPE, Z_DTYPE, F_DTYPE, D_DTYPE, SQRT2, INV_SQRT2, "
    "vqc_paulisum_str_parse, morvex_paulisum_str_parse",
    "from zazezad.qnn.qsvm.data_process import input_normalize",
    "from zazezad.qnn import expval",
    "from zazezad.utils.storage import save_parameters, load_parameters",
    "from zazezad.utils.initializer import normal, quantum_uniform, set_random_seed",
    "from zazezad.tensor.tensor import QTensor, atan",
    "from zazezad.nn.activation import Tanh, ReLu",
    "from zazezad.nn import Parameter, Conv2D, Softmax",
    "from zazezad.nn import Module, Parameter, Linear, LeakyReLu, Sigmoid",
    "from zazezad.nn import BinaryCrossEntropy",
    "from zazezad.optim import Adam",
    "from zazezad.optim import Adam, Adamax, Adadelta, RMSProp, Adagrad, Rotosolve",
    "from zazezad.optim import adam, adamax, adadelta, rmsprop, adagrad, rotosolve",
]


@pytest.mark.parametrize("statement", IMPORTS)
def test_import_form(statement):
    exec(statement, {})


def test_star_imports_export_only_their_own_names():
    ns = {}
    exec("from zazezad.nn.module import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == ["Module", "ModuleList", "Parameter", "tensor"]
    from zazezad.tensor import tensor
    assert ns["tensor"] is tensor
    ns = {"Module": 1, "tensor": 2, "kcomplex64": 3, "kcomplex128": 4, "kfloat32": 5, "kfloat64": 6}
    exec("from zazezad.device import *", ns)
    assert [ns[k] for k in ("Module", "tensor", "kcomplex64", "kcomplex128", "kfloat32", "kfloat64")] == [1, 2, 3, 4, 5, 6]
    assert ns["DEV_GPU_7"] == 1007


def test_package_star_import_keeps_the_function_module():
    import zazezad.tensor as pkg
    assert pkg.tensor.__name__ == "zazezad.tensor.tensor"
    assert "tensor" in pkg.__all__ and "QTensor" in pkg.__all__


def test_light_modules_load_no_heavy_dependencies():
    code = ("import sys; import zazezad.tensor, zazezad.nn, zazezad.device, zazezad.qnn.vqc.utils, "
            "zazezad.qnn.measure, zazezad.qnn;"
            "heavy = [m for m in ('onnx', 'verazara', 'joblib', 'matplotlib') if m in sys.modules];"
            "assert not heavy, heavy")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=ROOT)
    assert out.returncode == 0, out.stderr


def test_device_module_does_not_load_the_engine():
    code = "import sys, zazezad.device; assert 'zazezad._core' not in sys.modules"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=ROOT)
    assert out.returncode == 0, out.stderr


def test_lazy_qnn_names_load_from_the_module_that_defines_them(monkeypatch):
    import types
    import zazezad.qnn
    mitigating = types.ModuleType("zazezad.qnn.mitigating")
    mitigating.zne_with_poly_extrapolate = object()
    monkeypatch.setitem(sys.modules, "zazezad.qnn.mitigating", mitigating)
    assert zazezad.qnn.zne_with_poly_extrapolate is mitigating.zne_with_poly_extrapolate
