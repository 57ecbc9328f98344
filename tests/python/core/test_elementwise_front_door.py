"""The broadcasting arithmetic bindings and the direct entry of Tensor.add,
sub, mult and div: same results, overloads and errors as the bound forms."""
import math

import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
kelto = _core.kelto

# NumPy's vectorised power can differ from the C library's in the last bit,
# depending on the processor; the engine computes the C library's.
c_library_power = np.vectorize(math.pow, otypes=[np.float64])

BROADCAST = [
    ("broadcast_add", np.add),
    ("broadcast_sub", np.subtract),
    ("broadcast_mult", np.multiply),
    ("broadcast_div", np.true_divide),
    ("broadcast_maximum", np.maximum),
    ("broadcast_minimum", np.minimum),
    ("broadcast_pow", c_library_power),
]


@pytest.mark.parametrize("name, numpy_op", BROADCAST)
@pytest.mark.parametrize("left, right", [((3, 4), (4,)), ((3, 1), (1, 5)), ((2, 1, 4), (3, 1)), ((1,), (2, 2))])
def test_broadcasting_bindings_equal_numpy(name, numpy_op, left, right):
    rng = np.random.default_rng(0)
    a = rng.uniform(0.5, 3, left).astype(np.float32)
    b = rng.uniform(0.5, 3, right).astype(np.float64)
    r = getattr(kelto, name)(T(a), T(b))
    want = numpy_op(a.astype(np.float64), b)
    assert r.shape == list(want.shape) and r.dtype == 7
    np.testing.assert_array_equal(np.asarray(r), want)


def test_broadcasting_refusals():
    with pytest.raises(RuntimeError, match="cannot broadcast!"):
        kelto.broadcast_add(T(np.ones((2, 3), np.float32)), T(np.ones((4, 3), np.float32)))
    with pytest.raises(RuntimeError, match="with a bool tensor is not supported"):
        kelto.broadcast_sub(T(np.ones(3, np.float32)), T(np.ones(3, np.bool_)))


def test_integer_division_broadcasts_in_float32():
    r = kelto.broadcast_div(T(np.array([[3], [0]], np.int32)), T(np.array([2, 0], np.int32)))
    assert r.dtype == 6
    np.testing.assert_array_equal(np.asarray(r), np.array([[1.5, np.inf], [0.0, np.nan]], np.float32))


@pytest.mark.parametrize("method", ["add", "sub", "mult", "div"])
def test_direct_entry_keeps_every_form(method):
    a = np.array([1.0, 2.0, 4.0], np.float32)
    t = T(a)
    numpy_op = {"add": np.add, "sub": np.subtract, "mult": np.multiply, "div": np.true_divide}[method]
    f = getattr(t, method)
    np.testing.assert_array_equal(np.asarray(f(t)), numpy_op(a, a))
    np.testing.assert_array_equal(np.asarray(f(A=t)), numpy_op(a, a))
    np.testing.assert_array_equal(np.asarray(getattr(T, method)(t, t)), numpy_op(a, a))
    np.testing.assert_array_equal(np.asarray(f(2)), numpy_op(a, np.float32(2)))
    np.testing.assert_array_equal(np.asarray(f(0.5)), numpy_op(a, np.float32(0.5)))
    assert f(1j).dtype == 8
    with pytest.raises(TypeError, match=r"incompatible function arguments.*\n    1\. \(self: zazezad\._core\.Tensor, "
                                        r"arg0: bool\)"):
        f("x")
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: Incompatible"):
        f(T(np.ones(2, np.float32)))
    assert getattr(T, method).__doc__.startswith(f"{method}(*args, **kwargs)\nOverloaded function.")
