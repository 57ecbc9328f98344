"""What importing the quantum convolution module binds, and what it needs."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import verazara
from zazezad import _core
from zazezad.qnn.qcnn import qfilter
from zazezad.tensor.tensor import QTensor
from zazezad.utils.initializer import normal, quantum_uniform

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))


def run_python(code):
    env = dict(os.environ, PYTHONPATH=ROOT, OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_bindings():
    assert qfilter.pm is verazara.veRazara
    for name in ("PauliOperator", "Skyvell", "CNOT", "RY", "CZ", "GateCircuit"):
        assert getattr(qfilter, name) is getattr(verazara, name)
    assert qfilter.error is OSError
    assert qfilter.np is np
    assert qfilter.CoreTensor is _core.Tensor and qfilter._kelto is _core.kelto
    assert qfilter.QTensor is QTensor and qfilter.tensor.QTensor is QTensor
    assert qfilter.DEV_CPU == 0 and qfilter.DEV_GPU_1 == 1001
    from zazezad.qnn import RandomTemplate, expval
    assert qfilter.RandomTemplate is RandomTemplate and qfilter.expval is expval
    from zazezad.qnn.qcnn import QFilter, Quanvolution
    assert (Quanvolution, QFilter) == (qfilter.Quanvolution, qfilter.QFilter)


def test_docstrings_and_no_all():
    assert qfilter.__doc__ == "\nQFILTER\n"
    assert not hasattr(qfilter, "__all__")
    assert qfilter.Quanvolution.__doc__.startswith("\n    An implementation of quantum convolution based on")
    assert qfilter.QFilter.__doc__.lstrip().startswith("Quantum Convolution module. Replace Conv2D kernel")
    assert qfilter.qcnn_circuit.__doc__ == "\n    qcnn_circuit\n    "
    assert qfilter.Quanvolution._grad.__doc__ == "\n        _grad\n        "
    for undocumented in (qfilter.encode_cir, qfilter.CZ_layer, qfilter.QFilter.__del__,
                         qfilter.Quanvolution._validate_kelto_input):
        assert undocumented.__doc__ is None


def test_defaults_and_annotations():
    assert qfilter._q_conv_grad.__defaults__ == (1.5707963267948966,)
    assert qfilter.CZ_layer.__defaults__ == (False,)
    assert qfilter.Quanvolution.__init__.__defaults__ == ((1, 1), quantum_uniform, "cpu")
    assert qfilter.QFilter.__init__.__defaults__ == ((1, 1), (0, 0), normal, "cpu", None, "")
    assert qfilter.Quanvolution.__init__.__annotations__ == {"machine_type_or_cloud_token": str}
    assert qfilter.QFilter.__init__.__annotations__ == {"machine": str}
    assert qfilter.Quanvolution.forward.__annotations__ == {"x": QTensor}
    assert qfilter.QFilter.forward.__annotations__ == {"x": QTensor}


def test_star_import_brings_the_imports_along():
    names = {}
    exec("from zazezad.qnn.qcnn.qfilter import *", names)
    assert names["np"] is np and names["pm"] is verazara.veRazara and names["QTensor"] is QTensor
    assert names["PauliOperator"] is verazara.PauliOperator


def test_import_without_the_sdk_fails_the_same_way_twice():
    out = run_python("""
        import sys
        class Hide:
            def find_spec(self, name, path=None, target=None):
                if name == "verazara" or name.startswith("verazara."):
                    raise ModuleNotFoundError("No module named %r" % name, name=name)
        sys.meta_path.insert(0, Hide())
        seen = []
        for _ in range(2):
            try:
                import zazezad.qnn.qcnn.qfilter
            except ImportError as err:
                seen.append((type(err).__name__, str(err)))
        print(seen[0] == seen[1], seen[0][0], "zazezad.qnn.qcnn.qfilter" in sys.modules, len(seen))
    """)
    assert out.split() == ["True", "ModuleNotFoundError", "False", "2"]


def test_patch_routines_load_only_numpy_and_the_utils():
    out = run_python("""
        import sys
        import zazezad.qnn.qcnn.quanv_functions
        print(sorted(m for m in sys.modules if m.startswith(("zazezad", "verazara", "onnx"))))
    """)
    assert eval(out) == ["zazezad", "zazezad.qnn", "zazezad.qnn.qcnn", "zazezad.qnn.qcnn.quanv_functions",
                         "zazezad.utils", "zazezad.utils.utils"]


@pytest.mark.parametrize("call", [
    lambda: qfilter.entangle_cir(qlist=[]),
    lambda: qfilter.CZ_layer(2, [], False, 1),
    lambda: qfilter._q_conv(None, None, None, None, None),
    lambda: qfilter.qcnn_circuit(pixels=[], params=[], machine=None),
])
def test_signatures_refuse_wrong_calls(call):
    with pytest.raises(TypeError):
        call()
