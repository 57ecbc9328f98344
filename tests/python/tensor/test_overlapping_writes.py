"""A write whose value shares its elements with the tensor written reads the whole value
before any element is written, as NumPy does, on the host and a GPU alike."""
import numpy as np
import pytest

from zazezad.tensor import QTensor, tensor as T

DEVICES = [0, 1000]
REVERSED = slice(None, None, -1)

# Keys that select every element of a [3, 6] tensor in another order: read by the engine
# from the key itself, by select texts (an ellipsis), or through an index list.
KEYS = [(REVERSED,), (slice(None), REVERSED), (Ellipsis, REVERSED), ([1, 2, 0],), ([2, 0, 1], REVERSED)]
# The value: the tensor itself, or a tensor sharing its elements.
VALUES = {"itself": lambda x: x, "detached": lambda x: x.detach()}


def _numpy_written(a, key):
    # Written from a copy: the installed NumPy writes a list-indexed value that shares the
    # target in place, element by element.
    written = a.copy()
    written[key] = a
    return written


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("value", list(VALUES))
@pytest.mark.parametrize("key", KEYS, ids=[str(k) for k in KEYS])
def test_a_value_sharing_the_target_is_read_before_the_write(key, value, device):
    a = np.arange(18, dtype=np.float32).reshape(3, 6)
    x = QTensor(a, device=device)
    x[key] = VALUES[value](x)
    np.testing.assert_array_equal(x.to_numpy(), _numpy_written(a, key))


# The engine's writes called directly with the tensor's own native tensor.
ENGINE_WRITES = {
    "set_select_plain": lambda n: n.set_select_plain((REVERSED, slice(None)), n),
    "set_select": lambda n: n.set_select(["2:-4:-1", "5:-7:-1"], n),
    "set_select of an alias": lambda n: n.set_select(["2:-4:-1", "5:-7:-1"], n.alias()),
}


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("write", list(ENGINE_WRITES))
def test_the_engine_writes_read_a_shared_value_whole(write, device):
    a = np.arange(18, dtype=np.float32).reshape(3, 6)
    x = QTensor(a, device=device)
    ENGINE_WRITES[write](x.data)
    expected = a[::-1].copy() if write == "set_select_plain" else a[::-1, ::-1].copy()
    np.testing.assert_array_equal(x.to_numpy(), expected)


@pytest.mark.parametrize("device", DEVICES)
def test_a_shared_value_larger_than_one_thread_moves_is_read_whole(device):
    # 8 MiB: the write moves in pieces on the engine's team.
    a = np.random.default_rng(0).normal(size=(2, 1 << 20)).astype(np.float32)
    x = QTensor(a, device=device)
    x[REVERSED, REVERSED] = x
    np.testing.assert_array_equal(x.to_numpy(), a[::-1, ::-1])


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("key", [REVERSED, [1, 2, 3, 4, 5, 0]], ids=["reversed", "listed"])
def test_a_recorded_write_of_its_own_tensor_gives_values_and_gradients_of_numpy(key, device):
    a = np.arange(6, dtype=np.float32)
    w = np.array([1, 10, 100, 1000, 10000, 100000], np.float32)
    x = QTensor(a, requires_grad=True, device=device)
    y = x * 1
    y[key] = y
    np.testing.assert_array_equal(y.to_numpy(), _numpy_written(a, key))
    T.sums(y * QTensor(w, device=device)).backward()
    # y[key[i]] holds x[i]: the gradient of x[i] is w[key[i]].
    np.testing.assert_array_equal(x.grad.to_numpy(), w[key])
