import os
import subprocess
import sys

import pytest

import zazezad

ROOT = os.path.dirname(os.path.dirname(zazezad.__file__))


def run(code, *flags):
    env = dict(os.environ, PYTHONPATH=ROOT)
    return subprocess.run([sys.executable, *flags, "-c", code], env=env, capture_output=True, text=True,
                          check=True).stdout


def test_importing_the_simulator_loads_neither_onnx_nor_the_sdk():
    out = run("import sys, zazezad.qnn.vqc as v; v.SimMachine(2); "
              "print(sorted(m for m in sys.modules if m.split('.')[0] in ('onnx', 'verazara')))")
    assert out.strip() == "[]"


@pytest.mark.parametrize("flags", [(), ("-O",)])
def test_trainable_switch_does_not_depend_on_assertions(flags):
    out = run("import warnings; warnings.simplefilter('ignore'); from zazezad.qnn.vqc import RX; "
              "g = RX(trainable=True); print(g.has_params, g.params.shape)", *flags)
    assert out.strip() == "True [1, 1]"
