import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

from zazezad.dtype import get_default_dtype
from zazezad.nn.parameter import Parameter
from zazezad.qnn.utils.adapter_layer import Adapterlayer
from zazezad.utils.initializer import get_random_seed, set_random_seed

NOT_RUNNABLE = ("circuits should define a quantum circuit from other framework,"
                + " " * 20 + "and it should have a function define circuit's calculation simulation.")
NO_PARAMETERS = "this circuits has no trainable parameters , Kelto only changes the input."
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))


class Runnable:
    def run(self, **keywords):
        return 0.0


class NoRun:
    pass


class NumberRun:
    run = 3


class RaisingRun:
    @property
    def run(self):
        raise KeyError("backend gone")


def test_no_parameters_warns_once():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        layer = Adapterlayer(Runnable(), 0)
    assert layer.m_para is None and layer.para_num == 0
    assert [str(w.message) for w in caught] == [NO_PARAMETERS]
    assert caught[0].category is UserWarning


@pytest.fixture
def unseeded_engine():
    """Every fill draws fresh values (a fixed engine seed repeats each fill)."""
    previous = get_random_seed()
    set_random_seed(0)
    yield
    set_random_seed(previous)


def test_weights_are_uniform_parameters_of_the_default_dtype(unseeded_engine):
    a, b = Adapterlayer(Runnable(), 3), Adapterlayer(Runnable(), 3)
    assert isinstance(a.m_para, Parameter) and a.m_para.shape == [3]
    assert a.m_para.dtype == get_default_dtype() and a.m_para.requires_grad
    values = a.m_para.to_numpy()
    assert np.all((values >= 0) & (values < 2 * np.pi))
    assert not np.array_equal(values, b.m_para.to_numpy())
    assert list(a.parameters()) == [a.m_para]


def test_negative_count_is_refused_without_a_warning():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError, match="^para_num should >=0$"):
            Adapterlayer(Runnable(), -1)
    assert caught == []


@pytest.mark.parametrize("circuits, para_num", [(NoRun(), 2), (NumberRun(), 2), (RaisingRun(), 2), (NoRun(), -1)])
def test_unrunnable_circuits_are_refused_first(circuits, para_num):
    with pytest.raises(ValueError) as info:
        Adapterlayer(circuits, para_num)
    assert str(info.value) == NOT_RUNNABLE
    if isinstance(circuits, RaisingRun):
        assert isinstance(info.value.__context__, KeyError)


def test_base_forward_is_abstract():
    with pytest.raises(NotImplementedError):
        Adapterlayer(Runnable(), 1).forward(None)


@pytest.mark.parametrize("module", ["zazezad.qnn.utils.adapter_layer", "zazezad.qnn.utils.qiskitbridge",
                                    "zazezad.qnn.utils.cirqbridge"])
def test_import_reseeds_the_standard_generator(module):
    code = ("import random\nrandom.random()\nimport %s\nfirst = random.random()\n"
            "random.seed(1234)\nprint(first == random.random())" % module)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=ROOT,
                         env=dict(os.environ, PYTHONPATH=ROOT))
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"


def test_utils_package_alone_imports_nothing_else():
    code = ("import random, sys\nrandom.seed(5)\nexpected = random.random()\nrandom.seed(5)\n"
            "import zazezad.qnn.utils\n"
            "print(random.random() == expected, 'zazezad.qnn.utils.adapter_layer' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=ROOT,
                         env=dict(os.environ, PYTHONPATH=ROOT))
    assert out.stdout.strip() == "True False", out.stderr
