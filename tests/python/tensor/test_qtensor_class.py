"""QTensor's methods and operators come from the mixins of its class statement: any
module of the tensor layer may be imported first, and each method is its function."""
import os
import subprocess
import sys

import pytest

import zazezad
from zazezad.tensor import QTensor, tensor

ROOT = os.path.dirname(os.path.dirname(zazezad.__file__))

FIRST_IMPORTS = ["_elementwise", "_op", "_graph", "_native", "_qtensor", "_tensor_methods", "_shape_ops",
                 "_reduce_ops", "_indexing", "_linalg_ops", "_copy_ops", "_record"]


@pytest.mark.parametrize("module", FIRST_IMPORTS)
def test_any_tensor_module_imported_first_gives_a_working_class(module):
    program = ("import zazezad.tensor.%s\n"
               "from zazezad.tensor import QTensor\n"
               "t = QTensor([1.0, 2.0], requires_grad=True)\n"
               "y = (t * 2.0 + 1.0).exp().sum()\n"
               "y.backward()\n"
               "assert t.grad.shape == [2] and (t > 1.5).to_numpy().tolist() == [False, True]\n" % module)
    env = dict(os.environ, PYTHONPATH=ROOT)
    done = subprocess.run([sys.executable, "-c", program], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("method, function", [
    ("exp", tensor.exp), ("reshape", tensor.reshape), ("sum", tensor.sums), ("astype", tensor.astype),
    ("clone", tensor.clone), ("to_device", tensor.to_device), ("max", tensor.max), ("imag", tensor.imag),
])
def test_a_method_is_the_tensor_function_of_its_name(method, function):
    assert getattr(QTensor, method) is function


def test_operators_live_in_the_class_hierarchy_and_tensors_stay_hashable():
    owners = {name: next(c for c in QTensor.__mro__ if name in c.__dict__)
              for name in ("__add__", "__radd__", "__eq__", "__getitem__", "__iter__", "exp", "reshape_")}
    assert all(owner is not object for owner in owners.values())
    t = QTensor([1.0])
    assert {t: 1}[t] == 1
    assert QTensor.__add__.__name__ == "__add__"
