"""The package's docstrings: no example calls a private method, the optimizers' examples
run and move their parameter, and the misspellings once found in them stay out."""
import importlib
import inspect
import pkgutil
import re

import numpy as np
import pytest

import zazezad
from zazezad import optim

from docstring_examples import examples_of


def _documented_objects():
    """Every module of the package with its public classes, functions and methods."""
    for info in pkgutil.walk_packages(zazezad.__path__, "zazezad."):
        module = importlib.import_module(info.name)
        yield module
        for name, value in vars(module).items():
            if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
                continue
            if inspect.isfunction(value):
                yield value
            elif inspect.isclass(value):
                yield value
                yield from (v for k, v in vars(value).items() if not k.startswith("_") and inspect.isfunction(v))


def test_no_example_calls_a_private_method():
    private_calls = [(getattr(obj, "__qualname__", obj.__name__), line.strip())
                     for obj in _documented_objects() for example in examples_of(obj)
                     for line in example.splitlines() if re.search(r"\w\._[a-z]\w*\(", line)]
    assert private_calls == []


OPTIMIZERS = [optim.Adam, optim.Adamax, optim.Adadelta, optim.RMSProp, optim.Adagrad]


@pytest.mark.parametrize("cls", OPTIMIZERS, ids=lambda c: c.__name__)
def test_the_optimizer_example_runs_and_updates_its_parameter(cls):
    (example,) = examples_of(cls)
    scope = {}
    exec(example, scope)
    start = np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64)
    assert not np.array_equal(scope["param"].to_numpy(), start)


# Misspellings once found in the package's docstrings (the fixed public names that hold
# some of them, such as paramterized_quautum_circuits, are not among these words).
MISSPELLINGS = ["paramters", "parmeters", "qunatum", "varational", "circutis", "nerual", "aritifical",
                "kernal", "splited", "onyl", "optimzer", "seperates", "calcualtion", "hamiltion"]


def test_docstrings_hold_none_of_the_known_misspellings():
    found = [(getattr(obj, "__qualname__", obj.__name__), word) for obj in _documented_objects()
             for word in MISSPELLINGS if word in (inspect.getdoc(obj) or "").lower()]
    assert found == []


def test_the_utils_package_and_its_storage_module_say_what_they_offer():
    from zazezad import utils
    from zazezad.utils import storage
    for name in ("storage", "initializer", "utils", "safe_pickle", "arguments", "save_parameters"):
        assert name in utils.__doc__
    assert "save_parameters" in storage.__doc__ and "load_parameters" in storage.__doc__


@pytest.mark.parametrize("name", ["argmax", "argmin"])
def test_the_index_functions_name_the_dtypes_they_return(name):
    from zazezad.dtype import get_readable_dtype_str
    from zazezad.tensor import QTensor, tensor
    fn = getattr(tensor, name)
    t = QTensor(np.array([[1.0, 5.0, 5.0], [9.0, 0.0, 9.0]]))
    returned = [get_readable_dtype_str(out.dtype)[1:] for out in (fn(t), fn(t, 1))]
    # The docstring speaks of the whole-tensor form first, then of the form along an axis.
    assert re.findall(r"\bu?int\d+\b", fn.__doc__) == returned


def test_adagrad_says_its_epsilon_sits_under_the_square_root_as_its_step_does():
    from zazezad.tensor import QTensor
    doc = inspect.getdoc(optim.Adagrad)
    epsilon = re.search(r":param epsilon:(.*?)(?=\n:|\n\n)", doc, re.S).group(1)
    assert "under the square root" in epsilon
    # With epsilon 3 and a first gradient of 1: 0.01 / sqrt(1 + 3), not 0.01 / (1 + 3).
    param = QTensor(np.zeros(1))
    param.grad = QTensor(np.ones(1))
    optim.Adagrad([param], epsilon=3.0).step()
    np.testing.assert_allclose(param.to_numpy(), [-0.005], rtol=1e-6)
