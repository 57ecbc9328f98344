"""Reads and writes whose array stands apart from an integer (by a slice, or by an ellipsis even
where it stands for no axis) put the array's axes first, as NumPy does; side by side, they keep
the array's axes in place."""
import numpy as np
import pytest

from zazezad.tensor import QTensor

X = np.arange(120, dtype=np.float32).reshape(4, 5, 6)
KEYS = [(0, slice(None), np.array([2, 0, -1])), (np.array([[1], [3]]), slice(1, 4), 2),
        (1, slice(None, None, -1), np.array([5])), (np.array([2, 0]), 1, slice(None)),
        (slice(None), np.array([1, 0]), Ellipsis, 0), (slice(None), 0, Ellipsis, np.array([[1, 0, 2]])),
        (0, Ellipsis, np.array([1, 0])), (Ellipsis, 0, np.array([[1], [3]])), (slice(None), 0, np.array([4, 1]), Ellipsis)]


@pytest.mark.parametrize("key", KEYS)
def test_read_write_and_gradient_follow_numpy(key):
    t = QTensor(X, requires_grad=True)
    read = t[key]
    np.testing.assert_array_equal(read.to_numpy(), X[key])
    weights = np.random.default_rng(0).normal(size=X[key].shape).astype(np.float32)
    (read * QTensor(weights)).sum().backward()
    expected = np.zeros_like(X)
    np.add.at(expected, key, weights)
    np.testing.assert_allclose(t.grad.to_numpy(), expected)
    target, written = QTensor(X.copy()), X.copy()
    target[key] = QTensor(weights)
    written[key] = weights
    np.testing.assert_array_equal(target.to_numpy(), written)
