"""Sorting, top-k, extrema and medians place NaN (whatever its sign bit) and
the two zeros alike on the host and the GPU; top-k's values, positions and
gradient name the same elements."""
import numpy as np
import pytest

from zazezad.tensor import QTensor, tensor as T

with np.errstate(invalid="ignore"):
    SIGNED_NAN = np.float32(0) / np.float32(0)  # the sign bit is set

DEVICES = pytest.mark.parametrize("gpu", [False, True], ids=["host", "gpu"])


def placed(values, gpu, requires_grad=False):
    return QTensor(np.array(values, np.float32), requires_grad=requires_grad, device=1000 if gpu else 0)


def bits(t):
    return np.asarray(t.to_numpy(), np.float32).view(np.uint32)


@DEVICES
def test_a_signed_nan_sorts_last_and_topk_routes_its_gradient_to_the_values_it_returns(gpu):
    assert np.signbit(SIGNED_NAN)
    v = placed([SIGNED_NAN, 3, 1, 2], gpu, requires_grad=True)
    np.testing.assert_array_equal(T.sort(v).to_numpy(), [1, 2, 3, np.nan])
    top = T.topk(v, 2)
    positions = T.argtopk(v, 2).to_numpy()
    np.testing.assert_array_equal(positions, [0, 1])
    assert bits(top).tolist() == np.array([SIGNED_NAN, 3], np.float32).view(np.uint32).tolist()
    (top * placed([10, 20], gpu)).sum().backward()
    np.testing.assert_array_equal(v.grad.to_numpy(), [10, 20, 0, 0])


@DEVICES
@pytest.mark.parametrize("descending", [False, True])
def test_a_stable_sort_keeps_the_order_of_the_two_zeros(gpu, descending):
    values = [0.0, -0.0, 1.0, -0.0, 0.0, -1.0]
    got = T.sort(placed(values, gpu), descending=descending, stable=True)
    want = T.sort(placed(values, False), descending=descending, stable=True)
    assert bits(got).tolist() == bits(want).tolist()
    # The four zeros sit between -1 and 1 in their input order.
    assert np.signbit(got.to_numpy())[1:5].tolist() == [False, True, True, False]


@pytest.mark.parametrize("op", ["max", "min", "argmax", "argmin"])
def test_extrema_with_nans_equal_the_host(op):
    rows = [[1, SIGNED_NAN, 2], [np.nan, SIGNED_NAN, np.nan], [SIGNED_NAN, 5, 3], [np.nan, -4, 7]]
    fn = getattr(T, op)
    want = fn(placed(rows, False), 1).to_numpy()
    got = fn(placed(rows, True), 1).to_numpy()
    assert got.tobytes() == want.tobytes()
    assert not np.isnan(got).any()


@DEVICES
def test_median_sorts_a_signed_nan_last_keeps_the_zeros_in_order_and_halves_before_adding(gpu):
    def median(values, dtype=np.float32, axis=None):
        t = QTensor(np.array(values, dtype), device=1000 if gpu else 0).data
        m = t.median() if axis is None else t.median([axis], False)
        return np.asarray(m.CPU() if m.device else m)

    # [1, 2, 3, nan] and [1, 3, nan]: the middle values are numbers.
    assert median([SIGNED_NAN, 3, 1, 2]) == 2.5
    assert median([SIGNED_NAN, 3, 1]) == 3
    # The zeros keep their order: the middle of [-0, +0, -0] is +0, and the
    # mean of the pair [-0, +0] is +0.
    assert not np.signbit(median([-0.0, 0.0, -0.0]))
    assert not np.signbit(median([[-0.0, 0.0]], axis=1)[0])
    # The middle of NaNs is the first of them.
    assert np.signbit(median([SIGNED_NAN, np.nan])) and np.isnan(median([SIGNED_NAN, np.nan]))
    # Integers: each middle value is halved first, whole and along an axis.
    assert median([3, 5], np.int32) == 3
    np.testing.assert_array_equal(median([[3, 5], [-3, -3]], np.int64, axis=1), [3, -2])
