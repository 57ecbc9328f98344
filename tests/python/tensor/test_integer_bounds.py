"""Python integers written into a tensor: a value the integer dtype cannot hold is refused,
a float target takes any integer's value, and fill_ never reads a number as a bool."""
import math

import numpy as np
import pytest

from zazezad.dtype import (kbool, kuint8, kint8, kint16, kint32, kint64, kfloat32, kfloat64, kcomplex64,
                           kcomplex128)
from zazezad.tensor import QTensor, tensor


def _index_write(value, dtype, device):
    t = QTensor(np.zeros(2), dtype=dtype, device=device)
    t[1] = value
    return t


def _list_write(value, dtype, device):
    t = QTensor(np.zeros(2), dtype=dtype, device=device)
    t[:] = [1, value]
    return t


def _fill(value, dtype, device):
    return QTensor(np.zeros(2), dtype=dtype, device=device).fill_(value)


def _engine_fill(value, dtype, device):
    t = QTensor(np.zeros(2), dtype=dtype, device=device)
    t.data.fill_(value)
    return t


def _one_value_copy(value, dtype, device):
    return QTensor(np.zeros(1), dtype=dtype, device=device).copy_value_from(value)


# Every way a number reaches the elements of a tensor; each gives the written value last.
WRITES = {
    "list": lambda v, dt, dev: QTensor([1, v], dtype=dt, device=dev),
    "value alone in a list": lambda v, dt, dev: QTensor([v], dtype=dt, device=dev),
    "nested list": lambda v, dt, dev: QTensor([[1], [v]], dtype=dt, device=dev),
    "number": lambda v, dt, dev: QTensor(v, dtype=dt, device=dev),
    "index write": _index_write,
    "list write": _list_write,
    "fill_": _fill,
    "engine fill_": _engine_fill,
    "full": lambda v, dt, dev: tensor.full([2], v, dev, dt),
    "copy_value_from": _one_value_copy,
    "masked_fill": lambda v, dt, dev: tensor.masked_fill(QTensor(np.zeros(2), dtype=dt, device=dev),
                                                         QTensor(np.array([False, True]), device=dev), v),
}

OUT_OF_BOUNDS = [
    (2 ** 63, kint64, "kint64"), (-2 ** 63 - 1, kint64, "kint64"), (2 ** 70, kint64, "kint64"),
    (2 ** 40, kint32, "kint32"), (2 ** 31, kint32, "kint32"), (40000, kint16, "kint16"),
    (128, kint8, "kint8"), (-1, kuint8, "kuint8"), (256, kuint8, "kuint8"),
    (np.uint64(2 ** 63), kint64, "kint64"),
]


@pytest.fixture(params=["host", "gpu"])
def device(request):
    return 0 if request.param == "host" else request.getfixturevalue("gpu")


@pytest.mark.parametrize("write", list(WRITES), ids=list(WRITES))
@pytest.mark.parametrize("value,dtype,name", OUT_OF_BOUNDS)
def test_an_integer_the_dtype_cannot_hold_is_refused(write, value, dtype, name, device):
    with pytest.raises(OverflowError, match=r"^integer %d out of bounds for %s$" % (int(value), name)):
        WRITES[write](value, dtype, device)


@pytest.mark.parametrize("write", list(WRITES), ids=list(WRITES))
@pytest.mark.parametrize("value,dtype", [
    (2 ** 63 - 1, kint64), (-2 ** 63, kint64), (2 ** 31 - 1, kint32), (-2 ** 31, kint32), (127, kint8),
    (-128, kint8), (255, kuint8), (0, kuint8), (np.uint64(2 ** 63 - 1), kint64), (2 ** 70, kbool),
])
def test_an_integer_at_the_ends_of_the_dtype_is_kept_exactly(write, value, dtype, device):
    got = WRITES[write](value, dtype, device).to_numpy().reshape(-1)[-1]
    assert got == (bool(value) if dtype == kbool else int(value))


@pytest.mark.parametrize("write", list(WRITES), ids=list(WRITES))
@pytest.mark.parametrize("value,dtype", [
    (2 ** 70, kfloat32), (2 ** 70, kfloat64), (-3 ** 50, kfloat64), (2 ** 63, kfloat64), (2 ** 64 + 1, kcomplex128),
    (np.uint64(2 ** 63), kfloat32), (2 ** 100, kcomplex64),
])
def test_a_float_target_takes_the_value_of_any_integer(write, value, dtype, device):
    got = WRITES[write](value, dtype, device).to_numpy().reshape(-1)[-1]
    element = np.array([float(value)]).astype(np.complex128 if dtype in (kcomplex64, kcomplex128) else np.float64)
    if dtype in (kfloat32, kcomplex64):
        element = element.astype(np.complex64 if dtype == kcomplex64 else np.float32)
    assert got == element[0]


def test_an_integer_past_the_float_range_is_refused():
    with pytest.raises(OverflowError, match=r"^integer %d out of bounds for kfloat64$" % 10 ** 400):
        QTensor([10 ** 400], dtype=kfloat64)
    with pytest.raises(OverflowError, match="out of bounds for kfloat32"):
        QTensor(np.zeros(2), dtype=kfloat32).fill_(-10 ** 400)


def _engine_fill_of(t, value):
    t.data.fill_(value)
    return t


@pytest.mark.parametrize("fill", [QTensor.fill_, _engine_fill_of], ids=["fill_", "engine fill_"])
@pytest.mark.parametrize("value,dtype,expected", [
    (np.float32(0.5), kfloat32, 0.5), (np.float64(-2.25), kfloat64, -2.25), (np.int8(-3), kint32, -3),
    (np.uint64(5), kint32, 5), (2 ** 70, kfloat64, 2.0 ** 70), (np.uint64(2 ** 63), kfloat64, 2.0 ** 63),
    (np.float16(-1.5), kfloat32, -1.5), (np.float32(2.5), kint32, 2), (np.bool_(False), kfloat32, 0.0), (np.complex64(1 + 2j), kcomplex64, 1 + 2j), (0, kbool, False),
])
def test_fill_takes_numbers_by_value_never_by_truth(fill, value, dtype, expected, device):
    t = QTensor(np.ones(3), dtype=dtype, device=device)
    assert fill(t, value) is t
    assert t.to_numpy().tolist() == [expected] * 3


@pytest.mark.parametrize("value", [None, "1", [1.0], QTensor([1.0])])
def test_fill_refuses_what_is_not_a_number(value):
    t = QTensor(np.zeros(2))
    with pytest.raises(TypeError, match="fill_"):
        t.fill_(value)
    assert t.to_numpy().tolist() == [0.0, 0.0]


def test_the_engine_fill_reads_only_bools_as_bools(device):
    t = QTensor(np.zeros(2), dtype=kfloat64, device=device)
    t.data.fill_(2 ** 70)
    assert t.to_numpy().tolist() == [2.0 ** 70] * 2
    t.data.fill_(2 ** 64)
    assert t.to_numpy().tolist() == [2.0 ** 64] * 2
    t.data.fill_(True)
    assert t.to_numpy().tolist() == [1.0] * 2
    assert math.isnan(QTensor(np.zeros(1)).fill_(float("nan")).item())
