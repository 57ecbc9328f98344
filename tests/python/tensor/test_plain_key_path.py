"""Keys of Python ints and slices, and index_select by a list of Python ints, take a
short reading of their key; every other key, and every refusal, takes the general one."""
import numpy as np
import pytest

from zazezad.tensor import QTensor, no_grad, tensor as T
from zazezad.tensor import _indexing, _shape_ops

DEVICES = [0, 1000]
SHAPE = (5, 4, 6)

PLAIN_KEYS = [
    1,
    -5,
    (1, slice(None)),
    (slice(None), slice(None, None, 2)),
    (1, slice(-3, None)),
    (slice(None, None, -1), 3, slice(4, 0, -2)),
    (slice(-1, None, -2), slice(1, 3)),
    (slice(None, 99), slice(-99, 2)),
    (slice(np.int64(1), None), 0),
    (),
]


def values(dtype=np.float64):
    return (np.random.default_rng(3).normal(size=SHAPE) * 50).astype(dtype)


def refuse_general_paths(monkeypatch):
    def general(*args):
        raise AssertionError("the general reading ran")
    monkeypatch.setattr(_indexing, "_Key", general)
    monkeypatch.setattr(_shape_ops, "index_list", general)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("key", PLAIN_KEYS, ids=[str(k) for k in PLAIN_KEYS])
def test_plain_keys_read_write_and_differentiate_on_the_short_path(key, device, monkeypatch):
    refuse_general_paths(monkeypatch)
    a = values()
    t = QTensor(a, device=device)
    np.testing.assert_array_equal(t[key].to_numpy(), a[key])
    fresh = values()[::-1].copy()[key]
    t[key] = QTensor(fresh, device=device)
    a[key] = fresh
    np.testing.assert_array_equal(t.to_numpy(), a)
    # A computed tensor (no requires_grad of its own) still passes the gradient on.
    leaf = QTensor(a, requires_grad=True, device=device)
    weights = np.random.default_rng(4).normal(size=np.shape(a[key]))
    T.sums((leaf * 2)[key] * QTensor(weights, device=device)).backward()
    expected = np.zeros_like(a)
    np.add.at(expected, key, 2 * weights)
    np.testing.assert_array_equal(leaf.grad.to_numpy(), expected)


@pytest.mark.parametrize("key", PLAIN_KEYS, ids=[str(k) for k in PLAIN_KEYS])
def test_the_short_reading_gives_what_the_general_one_gives(key):
    shape = list(SHAPE)
    short, general = _indexing._parsed(shape, key), _indexing._Key(shape, key)
    assert isinstance(short, _indexing._PlainKey)
    for name in ("texts", "selected", "shape", "descriptors", "items", "arrays", "distinct", "order"):
        assert getattr(short, name) == getattr(general, name), name


@pytest.mark.parametrize("key, error, message", [
    (5, IndexError, "index 5 is out of bounds for axis 0 with size 5"),
    ((0, 0, 0, 0), IndexError, "too many indices for a tensor of 3 dimensions: 4 were indexed"),
    ((0, slice(2, 2)), IndexError, r"slice slice\(2, 2, None\) selects no element of axis 1"),
    ((0, slice(None, None, 0)), ValueError, "slice step cannot be zero"),
    # The general reading looks at every ellipsis before any slice.
    ((slice(0.5), Ellipsis, Ellipsis), IndexError, r"an index can only have a single ellipsis \('...'\)"),
    ((True, 0), IndexError, "only integers, slices, ellipsis"),
])
def test_refusals_of_keys_near_plain_ones_keep_their_messages(key, error, message):
    t = QTensor(values())
    with pytest.raises(error, match=message):
        t[key]
    with pytest.raises(error, match=message):
        t[key] = 1.0
    np.testing.assert_array_equal(t.to_numpy(), values())


def test_keys_past_the_short_reading_take_the_general_one():
    a = values()
    t = QTensor(a)
    for key in [(Ellipsis, 1), (np.int64(1), slice(None)), ([0, 2], 1)]:
        assert isinstance(_indexing._parsed(list(SHAPE), key), _indexing._Key)
        np.testing.assert_array_equal(t[key].to_numpy(), a[key])


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("axis, index", [(0, [1]), (1, [-1, 0, -1]), (2, [5, 0, 3, 3])])
def test_index_select_by_a_list_of_ints_takes_the_short_path(axis, index, device, monkeypatch):
    refuse_general_paths(monkeypatch)
    a = values()
    leaf = QTensor(a, requires_grad=True, device=device)
    got = T.index_select(leaf, axis, index)
    np.testing.assert_array_equal(got.to_numpy(), np.take(a, index, axis=axis))
    weights = np.random.default_rng(5).normal(size=got.shape)
    T.sums(got * QTensor(weights, device=device)).backward()
    expected = np.zeros_like(a)
    np.add.at(np.moveaxis(expected, axis, 0), index, np.moveaxis(weights, axis, 0))
    np.testing.assert_array_equal(leaf.grad.to_numpy(), expected)
    with no_grad():
        assert not T.index_select(leaf, axis, index).nodes


@pytest.mark.parametrize("index, message", [
    ([4, 9], "index 9 is out of bounds for an axis of size 5"),
    ([2 ** 70], "index of type object is not an integer index"),
    ([True], "index of type bool is not an integer index"),
    ([], r"index_select\(\) needs at least one index"),
])
def test_index_select_refusals_of_lists_keep_their_messages(index, message):
    with pytest.raises(IndexError, match=message):
        T.index_select(QTensor(values()), 0, index)
