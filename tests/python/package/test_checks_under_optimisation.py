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

# name -> (code that must raise AssertionError, its message: the call and the argument)
CASES = {
    "rnn initial states of another shape": (
        "from zazezad.nn.rnn import RNN\n"
        "RNN(4, 6, 2, bidirectional=True)._check_init_states(3, QTensor(np.zeros([2, 3, 6], np.float32)))",
        "RNN.forward: init_states should be [num_layers * num_directions, batch, hidden_size] = [4, 3, 6], "
        "got [2, 3, 6]"),
    "spsa last_avg 0": (
        "from zazezad.qnn.opt import SPSA\n"
        "SPSA(last_avg=0)",
        "SPSA: last_avg should be at least 1, got 0"),
    "gradient pruning element count": (
        "from zazezad.qnn.opt import Gradient_Prune_Instance\n"
        "p = QTensor(np.ones(3), requires_grad=True); p.grad = QTensor(np.ones(3))\n"
        "Gradient_Prune_Instance(4).step([p])",
        "Gradient_Prune_Instance.step: cur_params should hold param_num = 4 elements, got 3"),
    "ansatz weight count": (
        "from zazezad.qnn.ansatz import HardwareEfficientAnsatz\n"
        "m = pm.CPUQVM(); m.init_qvm()\n"
        "HardwareEfficientAnsatz(4, ['rx', 'ry', 'rz'], m.qAlloc_many(4)).create_ansatz(np.ones(23))",
        "HardwareEfficientAnsatz.create_ansatz: weights should hold get_para_num() = 24 angles, got 23"),
    "ansatz rotation layer shape": (
        "from zazezad.qnn.ansatz import HardwareEfficientAnsatz\n"
        "m = pm.CPUQVM(); m.init_qvm()\n"
        "a = HardwareEfficientAnsatz(4, ['rx', 'ry', 'rz'], m.qAlloc_many(4))\n"
        "a._build_single_rot(np.ones([4, 2]), ['rx', 'ry'])",
        "HardwareEfficientAnsatz._build_single_rot: weights should be of shape (4, 3), got (4, 2)"),
    "stacked layer list lengths": (
        "from zazezad.qnn.ansatz import qnn_stack_layer\n"
        "qnn_stack_layer([2, 2], [1], [{'Z0': 1.0}, {'Z0': 1.0}])",
        "qnn_stack_layer: num_qubits_lst and depth_lst should have one entry per stage, got 2 and 1"),
    "svm probabilities of three classes": (
        "from zazezad.qnn.svm.circuit_svm import vqc_qsvm\n"
        "vqc_qsvm(maxiter=1)._ce_cost_fun(np.full([2, 3], 1 / 3), np.array([0, 1]))",
        "vqc_qsvm._ce_cost_fun: prob should be [batch, 2], got [2, 3]"),
    "export id met with two input shapes": (
        "from zazezad.onnx.export import find_input_output\n"
        "def rec(i, o, shape):\n"
        "    return SimpleNamespace(op_input_id_lists=[i], op_input_shape_lists=[shape], op_input_dtype_lists=[6],\n"
        "                           op_output_id_lists=[o], op_output_shape_list=[[1]], op_output_dtype_lists=[6])\n"
        "find_input_output(OrderedDict([(0, rec('a', 'b', [2])), (1, rec('a', 'c', [3]))]))",
        "find_input_output: operator_dict record 1 has input 'a' of shape [3], recorded before as [2]"),
    "export id met with two output shapes": (
        "from zazezad.onnx.export import find_input_output\n"
        "def rec(i, o, shape):\n"
        "    return SimpleNamespace(op_input_id_lists=[i], op_input_shape_lists=[[1]], op_input_dtype_lists=[6],\n"
        "                           op_output_id_lists=[o], op_output_shape_list=[shape], op_output_dtype_lists=[6])\n"
        "find_input_output(OrderedDict([(0, rec('a', 'c', [2])), (1, rec('b', 'c', [3]))]))",
        "find_input_output: operator_dict record 1 has output 'c' of shape [3], recorded before as [2]"),
}

CHILD = SETUP + """\
import json, sys
cases = json.loads(sys.argv[1])
raised = {}
for name, (code, _) in cases.items():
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
    assert raised_under_optimisation[name] == ["AssertionError", CASES[name][1]]


def _package_trees():
    import ast
    for package in ("zazezad", "verazara"):
        for folder, _, files in os.walk(os.path.join(ROOT, package)):
            for name in files:
                if name.endswith(".py"):
                    path = os.path.join(folder, name)
                    with open(path) as source:
                        yield os.path.relpath(path, ROOT), ast.parse(source.read())


def test_no_package_module_raises_an_assertion_error_without_a_message():
    # A check's refusal says which call and which argument it refused.
    import ast
    found = []
    for path, tree in _package_trees():
        for node in ast.walk(tree):
            exc = node.exc if isinstance(node, ast.Raise) else None
            if isinstance(exc, ast.Call) and not exc.args and not exc.keywords:
                exc = exc.func
            if isinstance(exc, ast.Name) and exc.id == "AssertionError":
                found.append("%s:%d" % (path, node.lineno))
    assert not found, "AssertionError without a message: " + ", ".join(found)


def test_no_package_module_checks_with_a_bare_assert():
    # `python -O` drops assert statements, so a check written as one would vanish there.
    import ast
    found = ["%s:%d" % (path, node.lineno) for path, tree in _package_trees()
             for node in ast.walk(tree) if isinstance(node, ast.Assert)]
    assert not found, "bare assert statements: " + ", ".join(found)
