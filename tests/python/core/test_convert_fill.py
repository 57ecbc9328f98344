import numpy as np
import pytest

from zazezad import _core


@pytest.mark.parametrize("value,dtype,expected", [
    (1, np.int32, 1), (1.0, np.complex64, 1 + 0j), (2.7, np.int16, 2), (-2.7, np.int16, -2),
    (300.5, np.uint8, 44), (255, np.uint8, 255), (3.0, np.bool_, True), (0.0, np.bool_, False),
    (-128, np.int8, -128), (0.5, np.float64, 0.5), (np.float32(0.5), np.float32, 0.5), (5, np.bool_, True),
])
def test_fill_converts_the_value_to_the_tensor_dtype(value, dtype, expected):
    t = _core.Tensor(np.zeros(3, dtype=dtype))
    t.fill_(value)
    np.testing.assert_array_equal(np.asarray(t), np.full(3, expected, dtype=dtype))


@pytest.mark.parametrize("value,dtype,name", [(-1, np.uint8, "kuint8"), (1000, np.int8, "kint8"),
                                              (2 ** 40, np.int32, "kint32"), (np.uint64(2 ** 63), np.int64, "kint64")])
def test_fill_refuses_an_integer_the_dtype_cannot_hold(value, dtype, name):
    t = _core.Tensor(np.zeros(3, dtype=dtype))
    with pytest.raises(OverflowError, match=r"^integer %d out of bounds for %s$" % (int(value), name)):
        t.fill_(value)
    np.testing.assert_array_equal(np.asarray(t), np.zeros(3, dtype=dtype))


def test_complex_fill_keeps_the_precision_of_the_tensor():
    z = _core.Tensor(np.zeros(2, dtype=np.complex128))
    z.fill_(0.1 + 0.2j)
    assert np.asarray(z)[0] == 0.1 + 0.2j
    z = _core.Tensor(np.zeros(2, dtype=np.complex64))
    z.fill_(0.1 + 0.2j)
    assert np.asarray(z)[0] == np.complex64(0.1 + 0.2j)
    f = _core.Tensor(np.zeros(2, dtype=np.float32))
    with pytest.raises(RuntimeError, match="Fill complex value with non-complex tensor."):
        f.fill_(1j)


def test_to_dtype_returns_the_same_object_only_without_copy():
    t = _core.Tensor(np.arange(3, dtype=np.int16))
    assert t.toDtype(3) is t
    same = t.toDtype(3, True)
    assert same is not t and np.array_equal(np.asarray(same), np.asarray(t))
    assert t.astype(3) is not t


@pytest.mark.parametrize("src,dtype,expected", [
    (np.array([300.7, -1.0], np.float32), 1, np.array([44, 255], np.uint8)),
    (np.array([np.nan, 1e10]), 4, np.array([-2147483648, -2147483648], np.int32)),
    (np.array([0.0, np.nan]), 0, np.array([False, True])),
    (np.array([1.5 - 2.5j], np.complex128), 8, np.array([1.5 - 2.5j], np.complex64)),
    (np.array([7], np.int64), 9, np.array([7 + 0j])),
])
def test_astype_follows_the_engine_casting_rules(src, dtype, expected):
    out = np.asarray(_core.Tensor(src).astype(dtype))
    assert out.dtype == expected.dtype
    np.testing.assert_array_equal(out, expected)
