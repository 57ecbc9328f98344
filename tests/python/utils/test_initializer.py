import math

import numpy as np
import pytest

from zazezad import _core
from zazezad.utils import initializer as init


@pytest.mark.parametrize("shape,fans", [([16, 8, 3, 3], (72, 144)), ([5, 7], (7, 5))])
def test_fans(shape, fans):
    assert init._calculate_fan_in_and_fan_out(shape) == fans


@pytest.mark.parametrize("args,gain", [
    (("linear",), 1), (("conv_transpose3d",), 1), (("sigmoid",), 1), (("tanh",), 1.6666666666666667),
    (("relu", "anything"), 1.4142135623730951), (("leaky_relu",), 1.4141428569978354),
    (("leaky_relu", 0), 1.4142135623730951),
])
def test_gains(args, gain):
    assert init.calculate_gain(*args) == gain


@pytest.mark.parametrize("call,message", [
    (lambda: init.calculate_gain("ReLU"), "Unsupported nonlinearity ReLU"),
    (lambda: init.calculate_gain("leaky_relu", True), "negative_slope True not a valid number"),
    (lambda: init._calculate_correct_fan([3], "fan_avg"),
     "Mode fan_avg not supported, please use one of \\['fan_in', 'fan_out'\\]"),
    (lambda: init._calculate_correct_fan([3], "fan_in"), "Fan in and fan out can not be computed"),
    (lambda: init.he_normal([3], mode="fan_avg"), "Mode fan_avg"),
    (lambda: init.he_uniform([3]), "Fan in and fan out"),
    (lambda: init.xavier_normal([3]), "Fan in and fan out"),
])
def test_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("shape", [[0, 0], [4, 4, 0]])
def test_xavier_zero_fan_sum(shape):
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        init.xavier_uniform(shape)


def test_he_uniform_default_slope():
    assert init.he_uniform.__defaults__ == (math.sqrt(5), "fan_in", "leaky_relu")
    assert init._calculate_correct_fan([8, 4], "FAN_OUT") == 8


class TestNative:
    def test_results_are_host_tensors_of_the_default_dtype(self, default_float64):
        for f in (init.ones, init.zeros, init.uniform, init.normal, init.quantum_uniform):
            t = f([3])
            assert isinstance(t, _core.Tensor) and t.dtype == 7 and t.device == 0 and t.shape == [3]

    def test_ranges(self):
        q = np.asarray(init.quantum_uniform([1000]))
        assert q.min() >= 0 and q.max() < 2 * np.pi
        h = np.asarray(init.he_uniform([8, 4]))
        assert h.shape == (8, 4) and np.abs(h).max() <= 0.5

    def test_seed_restarts_the_stream_and_zero_means_entropy(self):
        init.set_random_seed(42)
        assert init.get_random_seed() == 42
        np.testing.assert_array_equal(np.asarray(init.uniform([2, 3])), np.asarray(init.uniform([2, 3])))
        init.set_random_seed(0)
        assert not np.array_equal(np.asarray(init.uniform([2, 3])), np.asarray(init.uniform([2, 3])))
