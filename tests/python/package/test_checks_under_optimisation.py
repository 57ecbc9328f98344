"""Argument and consistency checks outside the simulator raise under `python -O` as they do
without it: each case runs in one optimised child interpreter."""
import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

SETUP = """\
import numpy as np
from types import SimpleNamespace
from collections import OrderedDict
import verazara as pm
from zazezad.tensor import QTensor
"""

# name -> code that must raise AssertionError
CASES = {
    "rnn initial states of another shape": (
        "from zazezad.nn.rnn import RNN\n"
        "RNN(4, 6, 2, bidirectional=True)._check_init_states(3, QTensor(np.zeros([2, 3, 6], np.float32)))"),
    "spsa last_avg 0": (
        "from zazezad.qnn.opt import SPSA\n"
        "SPSA(last_avg=0)"),
    "ansatz weight count": (
        "from zazezad.qnn.ansatz import HardwareEfficientAnsatz\n"
        "m = pm.CPUQVM(); m.init_qvm()\n"
        "HardwareEfficientAnsatz(4, ['rx', 'ry', 'rz'], m.qAlloc_many(4)).create_ansatz(np.ones(23))"),
    "ansatz rotation layer shape": (
        "from zazezad.qnn.ansatz import HardwareEfficientAnsatz\n"
        "m = pm.CPUQVM(); m.init_qvm()\n"
        "a = HardwareEfficientAnsatz(4, ['rx', 'ry', 'rz'], m.qAlloc_many(4))\n"
        "a._build_single_rot(np.ones([4, 2]), ['rx', 'ry'])"),
    "stacked layer list lengths": (
        "from zazezad.qnn.ansatz import qnn_stack_layer\n"
        "qnn_stack_layer([2, 2], [1], [{'Z0': 1.0}, {'Z0': 1.0}])"),
    "svm probabilities of three classes": (
        "from zazezad.qnn.svm.circuit_svm import vqc_qsvm\n"
        "vqc_qsvm(maxiter=1)._ce_cost_fun(np.full([2, 3], 1 / 3), np.array([0, 1]))"),
    "export id met with two input shapes": (
        "from zazezad.onnx.export import find_input_output\n"
        "def rec(i, o, shape):\n"
        "    return SimpleNamespace(op_input_id_lists=[i], op_input_shape_lists=[shape], op_input_dtype_lists=[6],\n"
        "                           op_output_id_lists=[o], op_output_shape_list=[[1]], op_output_dtype_lists=[6])\n"
        "find_input_output(OrderedDict([(0, rec('a', 'b', [2])), (1, rec('a', 'c', [3]))]))"),
    "export id met with two output shapes": (
        "from zazezad.onnx.export import find_input_output\n"
        "def rec(i, o, shape):\n"
        "    return SimpleNamespace(op_input_id_lists=[i], op_input_shape_lists=[[1]], op_input_dtype_lists=[6],\n"
        "                           op_output_id_lists=[o], op_output_shape_list=[shape], op_output_dtype_lists=[6])\n"
        "find_input_output(OrderedDict([(0, rec('a', 'c', [2])), (1, rec('b', 'c', [3]))]))"),
}

CHILD = SETUP + """\
import json, sys
cases = json.loads(sys.argv[1])
raised = {}
for name, code in cases.items():
    try:
        exec(code, {k: v for k, v in globals().items()})
        raised[name] = None
    except Exception as exc:
        raised[name] = [type(exc).__name__, str(exc)]
print(json.dumps(raised))
"""


@pytest.fixture(scope="module")
def raised_under_optimisation():
    out = subprocess.run([sys.executable, "-O", "-c", CHILD, json.dumps(CASES)], cwd=ROOT, capture_output=True,
                         text=True, env=dict(os.environ, PYTHONPATH=ROOT), timeout=600)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_check_raises_with_assertions_disabled(raised_under_optimisation, name):
    assert raised_under_optimisation[name] == ["AssertionError", ""]



def test_no_package_module_checks_with_a_bare_assert():
    # `python -O` drops assert statements, so a check written as one would vanish there.
    import ast
    found = []
    for package in ("zazezad", "verazara"):
        for folder, _, files in os.walk(os.path.join(ROOT, package)):
            for name in files:
                if name.endswith(".py"):
                    path = os.path.join(folder, name)
                    with open(path) as source:
                        tree = ast.parse(source.read())
                    found += ["%s:%d" % (os.path.relpath(path, ROOT), node.lineno)
                              for node in ast.walk(tree) if isinstance(node, ast.Assert)]
    assert not found, "bare assert statements: " + ", ".join(found)
