"""Reads and writes by index traced through export_model: the models run in onnxruntime
equal to the engine."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.dtype import kfloat64
from zazezad.nn.module import Module
from zazezad.onnx.export import export_model

from onnx_harness import check, run


class Model(Module):
    def __init__(self, forward):
        super().__init__()
        self._fn = forward

    def forward(self, x):
        return self._fn(x)


def _engine_and_onnx(forward, x):
    x = T.QTensor(x)
    expected = forward(x).to_numpy()
    model = check(export_model(Model(forward), x))
    [graph_input] = model.graph.input
    [got] = run(model, {graph_input.name: x.to_numpy()}).values()
    return got, expected


READS = {
    "int then slice": lambda x: x[1, 0:3],
    "last": lambda x: x[-1],
    "reversed": lambda x: x[::-1],
    "every second": lambda x: x[:, ::2],
    "inner": lambda x: x[1:-1],
    "array": lambda x: x[[2, 0]],
    "2-D array": lambda x: x[np.array([[1], [0]])],
    "array after a slice, negative entries": lambda x: x[:, [3, -1, 0]],
    "slice, array, int": lambda x: x[1:, np.array([3, -4]), 2],
    "int, slice, array": lambda x: x[0, :, np.array([4, -1, 1])],
    "array, slice, int": lambda x: x[np.array([[2], [0]]), 1:3, -1],
}


@pytest.mark.parametrize("read", list(READS.values()), ids=list(READS))
def test_traced_read(read):
    got, expected = _engine_and_onnx(read, np.arange(60, dtype=np.float32).reshape(3, 4, 5))
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def _rows_then_scalar(x):
    y = x.abs()
    y[0:2] = 1
    return y


def _buffer_written_from_the_input(x):
    out = T.zeros([3, 4, 5], dtype=x.dtype)
    out[:, 1] = x[:, 2]
    out[np.array([0, 2])] = x[1].neg()
    return out


def _writes_reading_the_target(x):
    y = x.abs()
    z = y.neg()
    y[0] = y[1]
    y[::-1] = y.neg()
    y[:, np.array([1, 3])] = z[:, np.array([0, 0])]
    return y


def _broadcast_into_array_rows(x):
    y = x.neg()
    y[np.array([2, 0]), 1:3] = x[0, 0:2]
    return y


def _array_apart_from_an_integer(x):
    y = x.neg()
    y[0, :, np.array([1, -1, 2])] = x[1, 0:3, 0:4]
    return y


def _numpy_values(x):
    y = x.abs()
    y[1, :, 4] = np.arange(4)
    return y


WRITES = [_rows_then_scalar, _buffer_written_from_the_input, _writes_reading_the_target,
          _broadcast_into_array_rows, _array_apart_from_an_integer, _numpy_values]


@pytest.mark.parametrize("dtype", [np.float32, np.int64])
@pytest.mark.parametrize("write", WRITES, ids=[w.__name__ for w in WRITES])
def test_traced_write(write, dtype):
    got, expected = _engine_and_onnx(write, (np.arange(60).reshape(3, 4, 5) - 30).astype(dtype))
    assert got.dtype == expected.dtype
    np.testing.assert_array_equal(got, expected)


def test_write_of_values_in_another_dtype():
    def forward(x):
        y = x.abs()
        y[1] = x[0].astype(kfloat64)
        return y
    got, expected = _engine_and_onnx(forward, np.arange(6, dtype=np.float32).reshape(2, 3) - 3.5)
    assert got.dtype == np.float32
    np.testing.assert_array_equal(got, expected)


# An ellipsis that stands for no axis still parts an index array from an integer, so
# NumPy puts the array's axes first; each key with a part of the input of its shape.
PARTED_KEYS = [((slice(None), [1, 0], Ellipsis, 0), (0, slice(0, 2), slice(0, 3))),
               ((slice(None), 0, Ellipsis, np.array([[4, 1, 0]])), (slice(0, 1), slice(0, 3), slice(2, 5)))]


@pytest.mark.parametrize("key, part", PARTED_KEYS, ids=["array, int", "int, array"])
def test_traced_read_and_write_of_an_array_parted_by_an_ellipsis_follow_numpy(key, part):
    a = np.arange(60, dtype=np.float32).reshape(3, 4, 5)
    got, _ = _engine_and_onnx(lambda x: x[key], a)
    np.testing.assert_array_equal(got, a[key])

    def write(x):
        y = x.neg()
        y[key] = x[part]
        return y
    got, _ = _engine_and_onnx(write, a)
    expected = -a
    expected[key] = a[part]
    np.testing.assert_array_equal(got, expected)
