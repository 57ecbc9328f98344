"""Reads and writes through a key of Python ints and slices that record nothing are
read by the engine from the key itself (Tensor.select_plain / set_select_plain /
fill_select_plain);
every other key, value and tracked tensor keeps the package's own reading."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor, no_grad, tensor as T
from zazezad.tensor import _indexing

DEVICES = [0, 1000]
SHAPE = (5, 4, 6)
DTYPES = [np.float32, np.int8, np.complex64, np.bool_]

ENGINE_KEYS = [
    1,
    -5,
    (1, slice(None)),
    (slice(None), slice(None, None, 2)),
    (1, slice(-3, None), -1),
    (slice(None, None, -1), 3, slice(4, 0, -2)),
    (slice(-1, None, -2), slice(1, 3)),
    (slice(None, 99), slice(-99, 2)),
    (slice(np.int64(1), None), 0),
    (slice(2 ** 70), slice(-2 ** 70, None, 3)),
]

# Keys the engine leaves to the package: NumPy and bool integers, None, ellipsis,
# lists, keys to refuse, the empty key.
DECLINED_KEYS = [
    5,
    (0, -7),
    (0, 0, 0, 0),
    (0, slice(2, 2)),
    (0, slice(None, None, 0)),
    (slice(0.5),),
    (True, 0),
    (np.int64(1), slice(None)),
    (1, None),
    (Ellipsis, 1),
    ([0, 2], 1),
    2 ** 70,
    (),
]


def values(dtype=np.float32, seed=3):
    a = np.random.default_rng(seed).normal(size=SHAPE) * 50
    return (a + 1j * a[::-1] if np.dtype(dtype).kind == "c" else a).astype(dtype)


def refuse_the_package_reading(monkeypatch):
    def general(*args):
        raise AssertionError("the package's key reading ran")
    monkeypatch.setattr(_indexing, "_parsed", general)


# A number for each dtype, with the conversion NumPy makes of it there.
NUMBERS = {np.float32: 1e300, np.int8: np.float64(-7.75), np.complex64: 0.1 + 2j, np.bool_: 3}


def _fresh_tensor(dtype, key, device):
    fresh = values(dtype, seed=4)[key]
    return QTensor(fresh, device=device), fresh


# What is written: (the package's value, NumPy's value).
WRITTEN = {"tensor": _fresh_tensor, "number": lambda dtype, key, device: (NUMBERS[dtype],) * 2}


@pytest.mark.parametrize("written", list(WRITTEN))
@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("key", ENGINE_KEYS, ids=[str(k) for k in ENGINE_KEYS])
def test_untracked_reads_and_writes_take_the_engine_reading(key, dtype, device, written, monkeypatch):
    refuse_the_package_reading(monkeypatch)
    a = values(dtype)
    t = QTensor(a, device=device)
    got = t[key]
    assert got.dtype == t.dtype and got.device == device
    np.testing.assert_array_equal(got.to_numpy(), np.asarray(a[key]).reshape(got.shape))
    assert got.shape == (list(np.shape(a[key])) or [1])
    value, numpy_value = WRITTEN[written](dtype, key, device)
    before = t.data.version
    with np.errstate(over="ignore"):
        t[key] = value
        a[key] = numpy_value
    np.testing.assert_array_equal(t.to_numpy(), a)
    assert t.data.version > before


@pytest.mark.parametrize("device", DEVICES)
def test_a_leaf_written_through_the_engine_reading_refuses_the_backward_that_read_it(device, monkeypatch):
    leaf = QTensor(values(np.float32), requires_grad=True, device=device)
    loss = T.sums(leaf * leaf)
    refuse_the_package_reading(monkeypatch)
    leaf[1, :] = QTensor(np.zeros((4, 6), np.float32), device=device)  # a leaf's write is not recorded
    with pytest.raises(RuntimeError, match="changed in place after the forward"):
        loss.backward()


@pytest.mark.parametrize("device", DEVICES)
def test_tracked_reads_and_writes_keep_the_package_reading(device):
    # In the graph, the read and the write are nodes: the gradient passes through them.
    a = values(np.float32)
    leaf = QTensor(a, requires_grad=True, device=device)
    y = leaf * 2
    part = y[1, ::2]
    y[0, :] = QTensor(np.ones((4, 6), np.float32), device=device)
    (T.sums(part * 3) + T.sums(y)).backward()
    expected = np.full(SHAPE, 2.0, np.float32)
    expected[0] = 0
    expected[1, ::2] += 6
    np.testing.assert_array_equal(leaf.grad.to_numpy(), expected)
    with no_grad():
        assert not leaf[1, ::2].nodes


@pytest.mark.parametrize("key", DECLINED_KEYS, ids=[str(k) for k in DECLINED_KEYS])
def test_the_engine_declines_keys_it_does_not_take(key):
    a = values()
    x = QTensor(a).data
    value = QTensor(np.zeros(4, np.float32)).data
    assert x.select_plain(key) is None
    assert x.set_select_plain(key, value) is False
    assert x.fill_select_plain(key, 1.0) is False
    np.testing.assert_array_equal(QTensor(x).to_numpy(), a)


def test_declined_keys_still_read_as_numpy_reads_them():
    a = values()
    t = QTensor(a)
    for key in [(np.int64(1), slice(None)), (Ellipsis, 1), ([0, 2], 1), (1, Ellipsis, slice(None, None, -2))]:
        np.testing.assert_array_equal(t[key].to_numpy(), a[key])


@pytest.mark.parametrize("device", DEVICES)
def test_values_the_engine_declines_take_the_package_conversions(device):
    a = values(np.float32)
    t = QTensor(a, device=device)
    x = t.data
    other_device = 1000 if device == 0 else 0
    declined = [
        QTensor(np.ones((4, 6), np.float64), device=device),  # another dtype: cast
        QTensor(np.ones((4, 6), np.float32), device=other_device),  # another device: moved
        QTensor(np.ones(6, np.float32), device=device),  # fewer elements: broadcast
    ]
    for value in declined:
        assert x.set_select_plain((1, slice(None)), value.data) is False
    assert x.set_select_plain((1, slice(None)), 1.0) is False
    for k, value in enumerate(declined):
        t[k, :] = value
        a[k, :] = value.to_numpy()
    t[3, :] = 7
    a[3, :] = 7
    np.testing.assert_array_equal(t.to_numpy(), a)


@pytest.mark.parametrize("arguments", [(), (1,), (1, 2, 3)])
def test_the_engine_entries_refuse_wrong_calls(arguments):
    x = QTensor(values()).data
    with pytest.raises(TypeError, match=r"select_plain\(key\) takes one key"):
        x.select_plain(*arguments[:2] if len(arguments) != 1 else ())
    with pytest.raises(TypeError, match=r"set_select_plain\(key, value\)"):
        _core.Tensor.set_select_plain(5, 1, x)
    with pytest.raises(TypeError, match=r"select_plain\(key\) takes one key"):
        _core.Tensor.select_plain("not a tensor", 1)
    # Only a Python number fills: a NumPy number or a tensor takes the package's conversions.
    for number in (np.float32(1), x, "1"):
        with pytest.raises(TypeError, match=r"fill_select_plain\(key, value\) takes a key and a Python number"):
            x.fill_select_plain(1, number)


@pytest.mark.parametrize("arguments", [(), (0,), (0, (1,)), (0, [np.int64(1)]), (0.0, [1]), (0, [2 ** 70]), (0, [1], 2)])
def test_select_positions_refuses_what_is_not_an_int_and_a_list_of_ints(arguments):
    with pytest.raises(TypeError, match=r"select_positions\(axis, positions\) takes an int and a list of ints"):
        QTensor(values()).data.select_positions(*arguments)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("axis, positions", [
    (0, [1]), (0, [-1, 0, -1]), (1, [3, 2, 1, 0]), (2, [0, 2, 4]), (2, [5, 0, 3, 3]), (1, [2, 2]),
])
def test_select_positions_takes_what_numpy_takes(axis, positions, dtype, device):
    a = values(dtype)
    got = QTensor(a, device=device).data.select_positions(axis, positions)
    assert got.device == device
    np.testing.assert_array_equal(QTensor(got).to_numpy(), np.take(a, positions, axis=axis))


@pytest.mark.parametrize("axis, positions, message", [
    (3, [0], "axis 3 is not an axis of a tensor of 3 dimensions"),
    (-1, [0], "axis -1 is not an axis"),
    (0, [5], "a selection of axis 0 lies outside its extent 5"),
    (1, [-5], "a selection of axis 1 lies outside its extent 4"),
    (0, [], "a selection selects no element of axis 0"),
])
def test_select_positions_refuses_what_lies_outside(axis, positions, message):
    with pytest.raises(RuntimeError, match=message):
        QTensor(values()).data.select_positions(axis, positions)
