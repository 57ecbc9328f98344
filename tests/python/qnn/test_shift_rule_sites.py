"""Every circuit gradient evaluates its shifted runs through the one circuit-gradient
module, and every module takes its helpers from that module itself."""
import ast
import os
from collections import Counter

import numpy as np
import pytest

import verazara.veRazara as pm
import zazezad
from zazezad import _core
from zazezad.qnn import _shift
from zazezad.qnn.ansatz import qnn_stack_layer
from zazezad.qnn.hybridlayer import grad
from zazezad.qnn.opt import get_var_grad, verazara_config_wrapper
from zazezad.qnn.qcnn import qfilter
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.qgan.gan_toolkit import QGANLayer, qgenrator_cir
from zazezad.qnn.qvc.varclassifier import Qvc
from zazezad.tensor import QTensor
from zazezad.utils.initializer import set_random_seed

PACKAGE = os.path.dirname(zazezad.__file__)
# The sites are imported above, before any rule is patched, so none binds a patched one.
RULES = ("shifted_difference", "one_sided_difference", "averaged_one_sided_sums")


@pytest.fixture
def rule_calls(monkeypatch):
    """Counts the calls of the shared rules; each still computes its own result."""
    calls = Counter()
    for name in RULES:
        rule = getattr(_shift, name)

        def counted(*args, _name=name, _rule=rule, **kwargs):
            calls[_name] += 1
            return _rule(*args, **kwargs)
        monkeypatch.setattr(_shift, name, counted)
    return calls


def two_angle_probabilities(x, params, qubits, cbits, machine):
    prog = pm.QProg()
    prog.insert(pm.RY(qubits[0], params[0]))
    prog.insert(pm.RX(qubits[0], params[1]))
    return machine.prob_run_list(prog, [qubits[0]])


def natural_gradient():
    get_var_grad(two_angle_probabilities, verazara_config_wrapper(1), np.array([0.3, 0.8]), None)


def convolution():
    layer = qfilter.QFilter(1, 1, 4)
    qfilter._q_conv_grad(np.ones((1, 1, 1, 1)), _core.Tensor(np.full((1, 1, 2, 2), 0.4)), layer.weights.data,
                         (1, 1), (0, 0), layer.machine, layer.qlist)


def classifier():
    layer = Qvc([1, 4, 3])
    layer(QTensor(np.array([[[0, 1, 0, 1]]], dtype=np.float32))).backward()


def reupload():
    layer = vmodel([3])
    layer(QTensor(np.array([[0.1, 0.2, 0.3]]))).backward()


def stacked_ansatz():
    layer = qnn_stack_layer([2], [1], [{"Z0": 1.0}])
    layer(QTensor(np.array([[0.2, 0.5]], dtype=np.float32))).backward()


def generator(diff_method):
    def run():
        layer = QGANLayer(qgenrator_cir, 4, np.array([0.0, 1.0, 2.0, 3.0], dtype=object), 2, diff_method=diff_method)
        probs, _ = layer(QTensor(np.array([[1.0]])))
        probs.backward()
    return run


def module_gradient():
    def circuit(params):
        machine = pm.CPUQVM()
        machine.init_qvm()
        return two_angle_probabilities(None, params, machine.qAlloc_many(1), None, machine)
    grad(circuit, np.array([0.3, 0.8]))


# (site, its gradient on a tiny circuit, the rule it must go through, how often)
SITES = [
    ("optimizer parameter shift", natural_gradient, "shifted_difference", 2),
    ("convolution weight shift", convolution, "shifted_difference", 4),
    ("classifier one-sided sums", classifier, "averaged_one_sided_sums", 1),
    ("re-upload one-sided sums", reupload, "averaged_one_sided_sums", 1),
    ("stacked ansatz shifts", stacked_ansatz, "shifted_difference", 6 + 2),
    ("generator parameter shift", generator("parameter_shift"), "shifted_difference", 4),
    ("generator one-sided step", generator("finite_diff"), "one_sided_difference", 4),
    ("module-level gradient", module_gradient, "shifted_difference", 2),
]


@pytest.mark.parametrize("site, run, rule, count", SITES, ids=[s[0] for s in SITES])
def test_gradient_sites_evaluate_through_the_shared_rule(rule_calls, site, run, rule, count):
    set_random_seed(5)
    run()
    assert rule_calls == Counter({rule: count})


def package_sources():
    for folder, _, files in os.walk(PACKAGE):
        for name in files:
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, PACKAGE), ast.parse(open(path, encoding="utf-8").read())


def absolute(module, level, here):
    """The absolute name of an import's module, written relative ``level`` steps up from ``here``."""
    if not level:
        return module
    parts = ["zazezad"] + os.path.splitext(here)[0].split(os.sep)
    base = parts[:len(parts) - level]
    return ".".join(base + ([module] if module else []))


def test_modules_take_the_circuit_gradient_helpers_from_their_own_module():
    helpers = {name for name, value in vars(_shift).items()
               if callable(value) and getattr(value, "__module__", None) == _shift.__name__}
    reached_elsewhere = []
    for here, tree in package_sources():
        aliases = {}
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom):
                module = absolute(node.module, node.level, here)
                for item in node.names:
                    if module != "zazezad.qnn._shift" and item.name in helpers:
                        reached_elsewhere.append((here, module, item.name))
                    aliases[item.asname or item.name] = module + "." + item.name
        for node in ast.walk(tree):
            if (isinstance(node, ast.Attribute) and node.attr in helpers and isinstance(node.value, ast.Name)
                    and aliases.get(node.value.id, "zazezad.qnn._shift") != "zazezad.qnn._shift"):
                reached_elsewhere.append((here, aliases[node.value.id], node.attr))
    assert reached_elsewhere == []
