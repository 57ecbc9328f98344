"""Permutes, reshapes, squeezes, tiles and broadcasts of the engine against NumPy,
on the host and on both emulated GPUs, for every dtype: elements move bit for bit,
whatever the rank, the odd extents, or the size (small tensors stay on the calling
thread, large ones are cut into pieces), and the thread count changes no byte."""
import hashlib

import numpy as np
import pytest

from zazezad import _core
from zazezad._core import Tensor, kelto

from thread_probe import assert_same_on_one_and_four_threads

DTYPES = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64, np.float32, np.float64, np.complex64,
          np.complex128]


def gpu_count():
    try:
        return kelto.GetGPUDeviceCount()
    except RuntimeError:
        return 0


@pytest.fixture(params=[0, 1000, 1001], ids=["host", "gpu0", "gpu1"])
def device(request):
    if request.param and gpu_count() < request.param - 999:
        pytest.skip("needs ZAZEZAD_EMULATED_GPUS=2")
    return request.param


def values(shape, dtype, seed=0):
    """Distinct-looking elements of every dtype (complex ones with imaginary parts)."""
    rng = np.random.default_rng(seed)
    if dtype is np.bool_:
        return rng.integers(0, 2, shape).astype(bool)
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)
    x = rng.standard_normal(shape)
    if np.issubdtype(dtype, np.complexfloating):
        x = x + 1j * rng.standard_normal(shape)
    return x.astype(dtype)


def on(device, x):
    t = Tensor(x)
    return t if device == 0 else t.GPU(device)


def host(t):
    return np.asarray(t if t.device == 0 else t.CPU())


def assert_same(t, device, expected):
    assert t.device == device
    got = host(t)
    assert got.dtype == expected.dtype and got.shape == expected.shape
    assert got.tobytes() == np.ascontiguousarray(expected).tobytes()


PERMUTES = [
    ((7,), [0]),
    ((3, 5), [1, 0]),
    ((2, 1, 3), [2, 1, 0]),
    ((4, 3, 5), [0, 2, 1]),
    ((1, 1, 1, 1), [3, 1, 0, 2]),
    ((2, 3, 1, 5, 2), [4, 0, 3, 1, 2]),
    ((3, 2, 2, 3, 2, 1), [5, 4, 3, 2, 1, 0]),
    ((2,) * 8, [0, 5, 1, 2, 3, 4, 6, 7]),
    ((1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2), [10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5]),
    ((3,) + (2,) * 11, [0, 11] + list(range(1, 11))),
]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,order", PERMUTES, ids=[str(len(s)) + "d" + str(i) for i, (s, _) in
                                                        enumerate(PERMUTES)])
def test_permute_equals_numpy_transpose(shape, order, dtype, device):
    x = values(shape, dtype)
    t = on(device, x)
    assert_same(t.permute(order), device, np.transpose(x, order))
    assert host(t).tobytes() == x.tobytes()


# Large enough for the threaded pieces: transposing innermost axes with partial tiles, long
# contiguous runs, runs longer than a piece, and the gate shapes of a 14-wire batched state.
LARGE_PERMUTES = [
    ((301, 277), [1, 0]),
    ((33, 67, 45), [2, 1, 0]),
    ((5, 140000), [1, 0]),
    ((3, 200000), [0, 1]),
    ((2, 3, 70001), [1, 0, 2]),
    ((16,) + (2,) * 14, [0, 7] + [a for a in range(1, 15) if a != 7]),
    ((16,) + (2,) * 14, [0, 14] + list(range(1, 14))),
    ((16,) + (2,) * 14, [0, 1] + list(range(3, 15)) + [2]),
]


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.complex64, np.complex128],
                         ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,order", LARGE_PERMUTES, ids=[str(i) for i in range(len(LARGE_PERMUTES))])
def test_large_permutes_equal_numpy_transpose(shape, order, dtype, device):
    x = values(shape, dtype)
    assert_same(on(device, x).permute(order), device, np.transpose(x, order))


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
def test_transpose_and_swapaxis_equal_numpy(dtype, device):
    x = values((3, 1, 4, 5), dtype)
    t = on(device, x)
    assert_same(t.transpose(), device, x.transpose())
    assert_same(t.swapaxis(0, 3), device, np.swapaxes(x, 0, 3))
    assert_same(t.swapaxis(2, 1), device, np.swapaxes(x, 2, 1))
    t.permute_([2, 0, 3, 1])
    assert_same(t, device, np.transpose(x, [2, 0, 3, 1]))


RESHAPES = [
    ((12,), [3, 4]),
    ((2, 3, 5), [-1]),
    ((1, 7, 1), [7, 1, 1]),
    ((2,) * 12, [64, -1]),
    ((5, 40000), [200000]),
]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,new", RESHAPES, ids=[str(i) for i in range(len(RESHAPES))])
def test_reshape_and_flatten_copy_every_byte(shape, new, dtype, device):
    x = values(shape, dtype)
    t = on(device, x)
    assert_same(t.reshape(new), device, x.reshape(new))
    assert_same(t.flatten(), device, x.reshape(-1))
    assert host(t).tobytes() == x.tobytes()


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,axis", [((1, 5), 0), ((4, 1, 3), 1), ((2, 3, 1), 2), ((300, 1, 301), 1)])
def test_squeeze_and_unsqueeze_equal_numpy(shape, axis, dtype, device):
    x = values(shape, dtype)
    t = on(device, x)
    squeezed = t.squeeze(axis)
    assert_same(squeezed, device, np.squeeze(x, axis))
    assert_same(squeezed.unsqueeze(axis), device, x)
    assert_same(t.squeeze(), device, np.squeeze(x))
    assert t.shape == list(shape)


TILES = [
    ((3,), [4]),
    ((2, 3), [3, 1]),
    ((2, 1, 3), [1, 5, 2]),
    ((4,), [2, 3, 1]),
    ((1, 2, 1, 3, 1, 2, 1, 3, 1, 2, 1), [2, 1, 3, 1, 2, 1, 1, 2, 1, 1, 3]),
    ((5, 7, 3), [3, 4, 6]),
    ((13, 1, 1000), [1, 3, 2]),
]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,reps", TILES, ids=[str(i) for i in range(len(TILES))])
def test_tile_equals_numpy_tile(shape, reps, dtype, device):
    x = values(shape, dtype)
    assert_same(kelto.tile(on(device, x), reps), device, np.tile(x, reps))


def test_tile_of_every_axis_of_a_rank_11_tensor(device):
    # Each repeated axis walks as two: more axes than any broadcast has.
    x = values((2,) * 11, np.uint8)
    reps = [2] * 10 + [3]
    assert_same(kelto.tile(on(device, x), reps), device, np.tile(x, reps))


BROADCASTS = [
    ((1,), [6]),
    ((3, 1), [3, 4]),
    ((1, 3), [5, 3]),
    ((4,), [2, 3, 4]),
    ((2, 1, 3), [2, 7, 3]),
    ((1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2), [3, 2, 1, 2, 2, 2, 1, 2, 3, 2, 1, 2]),
    ((40000, 1), [40000, 3]),
    ((1, 50000), [2, 50000]),
]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape,target", BROADCASTS, ids=[str(i) for i in range(len(BROADCASTS))])
def test_broadcast_to_equals_numpy(shape, target, dtype, device):
    x = values(shape, dtype)
    t = on(device, x)
    assert_same(Tensor.broadcast_to(t, target), device, np.broadcast_to(x, target))
    assert t.shape == list(shape)


# A fresh interpreter per thread count; each result as a hash of its bytes.
THREAD_PROBE = r"""
import hashlib, json
import numpy as np
from zazezad._core import Tensor, kelto
rng = np.random.default_rng(5)
state = (rng.standard_normal((16,) + (2,) * 14) + 1j * rng.standard_normal((16,) + (2,) * 14)).astype(np.complex64)
wide = rng.integers(-100, 100, (301, 277)).astype(np.int16)
out = {}
def record(name, t):
    if t.device != 0:
        t = t.CPU()
    out[name] = hashlib.sha256(np.asarray(t).tobytes()).hexdigest()
for device in DEVICES:
    s, w = Tensor(state), Tensor(wide)
    if device:
        s, w = s.GPU(device), w.GPU(device)
    record("middle%d" % device, s.permute([0, 7] + [a for a in range(1, 15) if a != 7]))
    record("last%d" % device, s.permute([0, 14] + list(range(1, 14))))
    record("transpose%d" % device, w.permute([1, 0]))
    record("reshape%d" % device, s.reshape([16, -1]))
    record("tile%d" % device, kelto.tile(w, [3, 2]))
    record("broadcast%d" % device, Tensor.broadcast_to(w.reshape([301, 1, 277]), [301, 4, 277]))
print(json.dumps(out))
"""


def test_results_are_the_same_bytes_for_one_and_four_threads():
    source = THREAD_PROBE.replace("DEVICES", repr([0, 1000] if gpu_count() else [0]))
    one = assert_same_on_one_and_four_threads(source)
    rng = np.random.default_rng(5)
    shape = (16,) + (2,) * 14
    state = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)
    expected = np.ascontiguousarray(np.transpose(state, [0, 7] + [a for a in range(1, 15) if a != 7]))
    assert one["middle0"] == hashlib.sha256(expected.tobytes()).hexdigest()
