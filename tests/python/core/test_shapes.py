import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor
K = _core.kelto


def arr(t):
    return np.asarray(t)


X = np.arange(60, dtype=np.float32).reshape(3, 4, 5)


@pytest.mark.parametrize("shape", [[60], [-1, 5], [5, 3, 4], [3, -1], [1, 60, 1]])
def test_reshape_equals_numpy(shape):
    t = T(X)
    r = t.reshape(shape)
    np.testing.assert_array_equal(arr(r), X.reshape(shape))
    assert t.shape == [3, 4, 5]
    t.reshape_(shape)
    np.testing.assert_array_equal(arr(t), X.reshape(shape))


@pytest.mark.parametrize("dims", [[0, 1, 2], [2, 0, 1], [1, 2, 0], [-1, 0, 1], [2, 1, 0]])
@pytest.mark.parametrize("dtype", [np.float32, np.int16, np.complex128, np.bool_])
def test_permute_equals_numpy_transpose(dims, dtype):
    x = (X % 7).astype(dtype)
    np.testing.assert_array_equal(arr(T(x).permute(dims)), np.transpose(x, dims))
    t = T(x)
    t.permute_(dims)
    np.testing.assert_array_equal(arr(t), np.transpose(x, dims))


def test_transpose_swapaxis_flatten_squeeze():
    t = T(X)
    np.testing.assert_array_equal(arr(t.transpose()), X.T)
    np.testing.assert_array_equal(arr(t.swapaxis(0, 2)), np.swapaxes(X, 0, 2))
    np.testing.assert_array_equal(arr(t.flatten(1, 2)), X.reshape(3, 20))
    np.testing.assert_array_equal(arr(t.flatten()), X.reshape(60))
    u = T(np.zeros((1, 3, 1), np.float32))
    assert u.squeeze().shape == [3]
    assert u.squeeze(2).shape == [1, 3]
    assert u.squeeze([0, 2]).shape == [3]
    assert u.unsqueeze(3).shape == [1, 3, 1, 1]
    with pytest.raises(RuntimeError, match="shape < 2, can not transpose."):
        T(np.zeros(3, np.float32)).transpose()


@pytest.mark.parametrize("texts,index", [
    (["1"], np.s_[1]),
    (["1", ":"], np.s_[1, :]),
    (["0:2", "1:4"], np.s_[0:2, 1:4]),
    (["-1", "0:4:2", "-2:"], np.s_[-1, 0:4:2, -2:]),
    (["2:0", "3:0:-2"], np.s_[2:0:-1, 3:0:-2]),
    ([":", "1", "4"], np.s_[:, 1, 4:5]),
    (["0,2", "3"], np.s_[[0, 2], 3]),
])
def test_select_equals_numpy_slicing(texts, index):
    got = arr(T(X).select(texts))
    want = X[index]
    np.testing.assert_array_equal(got.reshape(want.shape), want)
    assert got.size == want.size


def test_select_drops_single_index_axes_and_keeps_shape_one():
    assert T(X).select(["1", "2"]).shape == [5]
    assert T(X).select(["1", "2", "3"]).shape == [1]


def test_set_select_and_gradients():
    t = T(X.copy())
    t.set_select(["1", "0:2"], T(np.full((2, 5), -1, np.float32)))
    want = X.copy()
    want[1, 0:2] = -1
    np.testing.assert_array_equal(arr(t), want)
    g = arr(T(X).select_bp(["1", "0:2"], T(np.ones((2, 5), np.float32))))
    assert g.sum() == 10 and g[1, 0:2].all()
    with pytest.raises(RuntimeError, match="parse select index: 7 exceeds max input index 7 shape 3"):
        T(X).select(["7"])
    with pytest.raises(RuntimeError, match="same data type"):
        t.set_select(["1"], T(np.zeros((4, 5))))


def test_advanced_indexing_equals_numpy_fancy_indexing():
    x = np.arange(12, dtype=np.float64).reshape(4, 3)
    rows = T(np.array([[-1, 0, 2]], np.int64))
    out = T(x).adv_indexing(3, 1, 3, [4], [3], rows, [3, 3])
    np.testing.assert_array_equal(arr(out), x[[-1, 0, 2]])
    pairs = T(np.array([[1, 0], [2, -1]], np.int32))
    out2 = T(x).adv_indexing(2, 2, 1, [4, 3], [3, 1], pairs, [2])
    np.testing.assert_array_equal(arr(out2), x[[1, 0], [2, -1]])
    t = T(x.copy())
    t.set_adv_indexing(1, 1, 3, [4], [3], T(np.array([[1]], np.int64)), T(np.full((1, 3), 9.0)))
    want = x.copy()
    want[1] = 9
    np.testing.assert_array_equal(arr(t), want)
    with pytest.raises(RuntimeError, match="index 4 out of bounds."):
        T(x).adv_indexing(1, 1, 3, [4], [3], T(np.array([[4]], np.int64)), [1, 3])
    with pytest.raises(RuntimeError, match="Not valid advance index"):
        T(x).adv_indexing(1, 1, 3, [4], [3], T(np.array([[1.0]], np.float32)), [1, 3])


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_concat_and_stack_equal_numpy(axis):
    a, b = X, X + 100
    np.testing.assert_array_equal(arr(K.concat([T(a), T(b)], axis)), np.concatenate([a, b], axis))
    np.testing.assert_array_equal(arr(K.concat(A=[T(a), T(b)], shape=axis)), np.concatenate([a, b], axis))
    np.testing.assert_array_equal(arr(K.stack([T(a), T(b)], axis)), np.stack([a, b], axis))


def test_concat_and_stack_refusals():
    with pytest.raises(TypeError):
        K.concat([T(X), T(X)], -1)
    with pytest.raises(RuntimeError, match="Concat requires a minimum of one tensors"):
        K.concat([], 0)
    with pytest.raises(RuntimeError, match="Stack requires a minimum of two tensors"):
        K.stack([T(X)], 0)



@pytest.mark.parametrize("call", [
    lambda: K.concat([T(X), None], 0),
    lambda: K.stack([None, T(X)], 0),
    lambda: K.pad_sequence([T(X), None]),
    lambda: T(X).add_tensor_list([None]),
], ids=["concat", "stack", "pad_sequence", "add_tensor_list"])
def test_tensor_lists_refuse_none_entries(call):
    with pytest.raises(TypeError, match="takes a list of Tensors, not None"):
        call()


@pytest.mark.parametrize("shape,reps", [((2, 3), [2]), ((3,), [2, 2]), ((2, 3), [1, 1]), ((2, 1, 3), [2, 3, 1])])
def test_tile_equals_numpy_and_tilegrad_sums_back(shape, reps):
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape)
    tiled = arr(K.tile(T(x), reps))
    np.testing.assert_array_equal(tiled, np.tile(x, reps))
    g = K.TileGrad(T(np.ones_like(tiled)), list(shape), reps)
    np.testing.assert_array_equal(arr(g), np.full(shape, tiled.size // x.size, np.float32))


def test_broadcast_returns_operands_or_new_tensors():
    a, b = T(np.ones((2, 1), np.float32)), T(np.arange(3, dtype=np.float32).reshape(1, 3))
    pa, pb = T.broadcast(a, b)
    np.testing.assert_array_equal(arr(pb), np.broadcast_to(arr(b), (2, 3)))
    same = T.broadcast(a, a)
    assert same[0] is a and same[1] is a
    np.testing.assert_array_equal(arr(T.broadcast_to(b, [4, 3])), np.broadcast_to(arr(b), (4, 3)))
    with pytest.raises(RuntimeError, match="cannot broadcast!"):
        T.broadcast(T(np.ones((2, 3))), T(np.ones((4, 3))))


def test_gather_scatter_equal_numpy():
    x = np.array([[1, 2], [3, 4]], np.float32)
    idx = np.array([[0, 0], [1, 0]], np.int64)
    np.testing.assert_array_equal(arr(K.gather(T(x), T(idx), 1)), np.take_along_axis(x, idx, 1))
    z = np.zeros((3, 2), np.float32)
    sidx = np.array([[0, 1], [0, 2]], np.int64)
    got = arr(K.scatter(T(z), T(x), T(sidx), 0))
    np.testing.assert_array_equal(got, [[3, 0], [0, 2], [0, 4]])
    with pytest.raises(RuntimeError, match="Not valid index value for gather axis."):
        K.gather(T(x), T(np.array([[2, 0], [0, 0]], np.int64)), 1)


def test_pack_and_pad_round_trip():
    padded = np.arange(18, dtype=np.float32).reshape(3, 3, 2)
    data, sizes = K.pack_padded_sequence(T(padded), [3, 2, 2])
    assert sizes == [3, 3, 1]
    back, lengths = K.pad_packed_sequence(data, sizes, False, -1.0, 0)
    assert lengths == [3, 2, 2]
    b = arr(back)
    np.testing.assert_array_equal(b[:2], padded[:2])
    np.testing.assert_array_equal(b[2, 1:], -1)
    seqs = [T(np.ones((2, 4), np.float32)), T(np.ones((3, 4), np.float32))]
    assert K.pad_sequence(seqs).shape == [3, 2, 4]
    assert K.pad_sequence(seqs, True).shape == [2, 3, 4]
