"""A wrong argument to a tensor function ends in a TypeError or ValueError that names the
argument, where it once ended in an attribute lookup or an overflow deep inside; integer
arguments given as whole floats, NumPy integers or one-element tensors still serve."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor, tensor as T

inf, nan = float("inf"), float("nan")


def x23():
    return QTensor(np.arange(6.0).reshape(2, 3))


REFUSED = {
    "ones_like of a number": (lambda: T.ones_like(0), TypeError, "^t must be a tensor, got int$"),
    "zeros_like of a list": (lambda: T.zeros_like([[1], [2]]), TypeError, "^t must be a tensor, got list$"),
    "full_like of a text": (lambda: T.full_like("1:", 1), TypeError, "^t must be a tensor, got str$"),
    "eye of -inf rows": (lambda: T.eye(-inf), ValueError, "^n must be a whole number, got -inf$"),
    "eye of a NaN offset": (lambda: T.eye(3, nan), ValueError, "^k must be a whole number, got nan$"),
    "eye of 2.5 rows": (lambda: T.eye(2.5), ValueError, "^n must be a whole number, got 2.5$"),
    "eye of a text": (lambda: T.eye("3"), TypeError, "^n must be an integer, got str$"),
    "zeros of an infinite shape": (lambda: T.zeros(inf), TypeError, "^shape must be an integer or a sequence"),
    "ones with an infinite extent": (lambda: T.ones([2, inf]), ValueError, "^shape must be a whole number, got inf$"),
    "reshape to a tensor of -inf": (lambda: T.reshape(x23(), QTensor([-inf])), ValueError,
                                    "^shape must be a whole number, got -inf$"),
    "swapaxis of axis inf": (lambda: T.swapaxis(x23(), inf, 0), ValueError, "^axis must be a whole number, got inf$"),
    "unsqueeze at axis inf": (lambda: T.unsqueeze(x23(), inf), ValueError, "^axis must be a whole number"),
    "var along -inf": (lambda: x23().var(-inf, 0), ValueError, "^axis must be a whole number, got -inf$"),
    "sums along a tensor of -inf": (lambda: T.sums(x23(), QTensor([-inf])), ValueError, "^axis must be a whole"),
    "argmin along inf": (lambda: T.argmin(x23(), inf), ValueError, "^axis must be a whole number, got inf$"),
    "softmax along -inf": (lambda: T.softmax(x23(), -inf), ValueError, "^axis must be a whole number"),
    "sort along inf": (lambda: T.sort(x23(), inf), ValueError, "^axis must be a whole number"),
    "cat along inf": (lambda: T.cat([x23(), x23()], inf), ValueError, "^axis must be a whole number"),
    "permute with NaN": (lambda: T.permute(x23(), [1, nan]), ValueError, "^axis must be a whole number, got nan$"),
    "flip of a text axis": (lambda: T.flip(x23(), ["0"]), TypeError, "^axis must be an integer, got str$"),
    "linspace of inf steps": (lambda: T.linspace(0, 1, inf), ValueError, "^steps must be a whole number"),
    "multinomial of NaN draws": (lambda: T.multinomial(QTensor([1.0, 2.0]), nan), ValueError, "^k must be a whole"),
    "pad_packed_sequence of a number": (lambda: T.pad_packed_sequence(9, [2, 3]), TypeError,
                                        "^sequence must be a PackedSequence, got int$"),
    "pack_padded_sequence of inf lengths": (lambda: T.pack_padded_sequence(x23(), [inf, 1]), ValueError,
                                            "^lengths must be a whole number"),
    # A sequence of no steps would drop out of the packed batch; one longer than the
    # padded axis would read past it.
    "pack_padded_sequence of a zero length": (
        lambda: T.pack_padded_sequence(QTensor(np.ones((4, 3, 2))), [4, 2, 0]), ValueError,
        "^pack_padded_sequence: every entry of lengths must be at least 1, got 0 at entry 2$"),
    "pack_padded_sequence of a negative length, batch first": (
        lambda: T.pack_padded_sequence(QTensor(np.ones((2, 3))), [2, -1], batch_first=True), ValueError,
        "^pack_padded_sequence: every entry of lengths must be at least 1, got -1 at entry 1$"),
    "pack_padded_sequence of a length past the padded axis": (
        lambda: T.pack_padded_sequence(QTensor(np.ones((4, 3, 2))), [5, 2, 1]), ValueError,
        "^pack_padded_sequence: lengths may not exceed the padded time axis of 4 steps, got 5 at entry 0$"),
    "pack_padded_sequence of a length past the padded axis, batch first": (
        lambda: T.pack_padded_sequence(QTensor(np.ones((3, 4, 2))), [5, 4, 4], batch_first=True), ValueError,
        "^pack_padded_sequence: lengths may not exceed the padded time axis of 4 steps, got 5 at entry 0$"),
    "add of an int beyond 64 bits": (lambda: T.add(QTensor(np.zeros(3, np.uint8)), 2 ** 64), ValueError,
                                     "^the scalar operand 18446744073709551616 is out of the range of a uint8"),
    "logical_xor of an int beyond 64 bits": (
        lambda: T.logical_xor(2 ** 64, _core.Tensor(np.zeros(3, np.int16))), ValueError,
        "^the scalar operand 18446744073709551616 is out of the range of a int16"),
    "full with a dtype code that names none": (lambda: T.full([2], np.float32(1.5), dtype=11), ValueError,
                                                "^dtype must be one of the dtype codes 0 to 9, got 11$"),
    "maximum of a bool tensor and 10**30": (lambda: T.maximum(10 ** 30, QTensor(np.zeros(3, bool))), ValueError,
                                            "out of the range of a int64 tensor"),
}


@pytest.mark.parametrize("call, error, message", REFUSED.values(), ids=REFUSED.keys())
def test_a_wrong_argument_is_refused_naming_it(call, error, message):
    with pytest.raises(error, match=message):
        call()


ACCEPTED = {
    "eye of 3.0 rows": (lambda: T.eye(3.0), [3, 3]),
    "eye of NumPy ints": (lambda: T.eye(np.int64(3), np.int32(1)), [3, 3]),
    "reshape to whole floats": (lambda: T.reshape(x23(), [3.0, 2]), [3, 2]),
    "unsqueeze at a NumPy int": (lambda: T.unsqueeze(x23(), np.int64(0)), [1, 2, 3]),
    "sums along an int tensor": (lambda: T.sums(x23(), QTensor(np.array([1]))), [2]),
    "sums along a tuple": (lambda: T.sums(x23(), (0, 1)), [1]),
    "mean along a float tensor of a whole value": (lambda: T.mean(x23(), QTensor([0.0])), [3]),
    "sort with a float for its flag": (lambda: T.sort(x23(), -1, -inf), [2, 3]),
    "full from a one-element tensor": (lambda: T.full([2, 2], QTensor([2.0])), [2, 2]),
    "full from a row": (lambda: T.full([2, 3], np.arange(3)), [2, 3]),
}


@pytest.mark.parametrize("call, shape", ACCEPTED.values(), ids=ACCEPTED.keys())
def test_integer_arguments_of_any_integral_form_serve(call, shape):
    assert call().shape == shape


def test_a_fill_value_that_cannot_fill_the_shape_is_refused_before_the_shape_is_made():
    import tracemalloc
    tracemalloc.start()
    try:
        with pytest.raises(ValueError, match="could not be broadcast"):
            T.full([2 ** 24], np.zeros(2))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 2 ** 20
