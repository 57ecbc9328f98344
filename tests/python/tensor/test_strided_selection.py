"""Selections by integers, slices (any step, any axis) and index lists: values, writes and
gradients against NumPy on the host and a GPU, offsets past 2^31, and the gathering of many
selection gradients of one tensor."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from big_memory import available_bytes
from zazezad.tensor import QTensor, tensor as T
from zazezad.tensor import _graph, _indexing, _shape_ops

DEVICES = [0, 1000]

KEYS = [
    (1, slice(None)),
    (slice(None), 2),
    (slice(None, None, 2), slice(1, None, 3)),
    (slice(None, None, -1), slice(None, None, -2)),
    (slice(4, 0, -3), Ellipsis, slice(5, None, -1)),
    (Ellipsis, 3),
    (-1, slice(-2, None), slice(None, 1)),
    (slice(None), np.array([3, 0, 2])),
    (np.array([2, 0, 2]), slice(None, None, -1)),
    (np.array([1, 1]), 0, slice(None, None, 2)),
]
SHAPE = (5, 4, 6)


def values(dtype):
    rng = np.random.default_rng(1)
    if dtype == np.bool_:
        return rng.integers(0, 2, SHAPE).astype(bool)
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.normal(size=SHAPE) + 1j * rng.normal(size=SHAPE)).astype(dtype)
    return (rng.normal(size=SHAPE) * 50).astype(dtype)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", [np.int8, np.float32, np.complex128, np.bool_])
@pytest.mark.parametrize("key", KEYS, ids=[str(i) for i in range(len(KEYS))])
def test_reads_and_writes_follow_numpy(key, dtype, device):
    a = values(dtype)
    t = QTensor(a, device=device)
    np.testing.assert_array_equal(t[key].to_numpy(), a[key])
    # Written values (a list that repeats a position keeps the later value, as NumPy).
    fresh = values(dtype)[::-1].copy()[key]
    t[key] = QTensor(fresh, device=device)
    a[key] = fresh
    np.testing.assert_array_equal(t.to_numpy(), a)


# Selections of 2 MiB and more move in pieces on the team; a list that repeats a position
# is written in order on one thread.
BIG_KEYS = [
    (1, slice(None)),
    (slice(None), slice(1, None, 3)),
    (slice(None, None, -1), slice(None, None, -1)),
    (np.array([0, 2, 0]), slice(None, None, 2)),
]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("key", BIG_KEYS, ids=[str(i) for i in range(len(BIG_KEYS))])
def test_selections_moved_by_the_team_follow_numpy(key, device):
    rng = np.random.default_rng(2)
    a = rng.normal(size=(3, 1 << 20)).astype(np.float32)
    t = QTensor(a, device=device)
    np.testing.assert_array_equal(t[key].to_numpy(), a[key])
    fresh = rng.normal(size=np.shape(a[key])).astype(np.float32)
    t[key] = QTensor(fresh, device=device)
    a[key] = fresh
    np.testing.assert_array_equal(t.to_numpy(), a)
    leaf = QTensor(a, requires_grad=True, device=device)
    weights = rng.normal(size=np.shape(a[key])).astype(np.float32)
    T.sums(leaf[key] * QTensor(weights, device=device)).backward()
    expected = np.zeros_like(a)
    np.add.at(expected, key, weights)
    np.testing.assert_array_equal(leaf.grad.to_numpy(), expected)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("key", KEYS, ids=[str(i) for i in range(len(KEYS))])
def test_gradients_add_at_the_read_positions(key, device):
    a = values(np.float64)
    t = QTensor(a, requires_grad=True, device=device)
    weights = np.random.default_rng(2).normal(size=a[key].shape)
    T.sums(t[key] * QTensor(weights, device=device)).backward()
    expected = np.zeros_like(a)
    np.add.at(expected, key, weights)
    np.testing.assert_array_equal(t.grad.to_numpy(), expected)


def run_child(code, limit_note):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          cwd=os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(__file__)))))
    assert done.returncode == 0, limit_note + "\n" + done.stdout + done.stderr


# Offsets of 2^31 and more: the last row of [2, 2^30 + 3] int8 starts at 2^30 + 3 and ends
# past 2^31. The host and the GPU run one after the other in one child, so the test holds
# at most the tensor on both devices at once; the limit bounds the address space the
# engine's pools may reserve.
BIG_CHILD = """
    import resource
    import numpy as np
    from zazezad.dtype import kint8
    from zazezad.tensor import QTensor, tensor as T
    WIDE = 2**30 + 3
    resource.setrlimit(resource.RLIMIT_AS, (14 << 30, resource.RLIM_INFINITY))
    for device in (0, 1000):
        t = T.full([2, WIDE], 1, dtype=kint8)
        if device:
            t = t.toGPU(device)
        assert t[1, -3:].to_numpy().tolist() == [1, 1, 1]
        t[1, -1] = 4
        t[0, -1] = 3
        assert t[1, -2:].to_numpy().tolist() == [1, 4]
        assert t[0, -1:].to_numpy().tolist() == [3]
        assert T.index_select(t, 1, [-1, 2**30, 0]).to_numpy().tolist() == [[3, 1, 1], [4, 1, 1]]
        row = T.index_select(t, 0, [1])
        assert row.shape == [1, WIDE]
        assert row[0, -2:].to_numpy().tolist() == [1, 4]
        del row
        # The native advanced indexing: tuples (1, -1) and (0, -1) over both axes.
        index = QTensor(np.array([[1, 0], [-1, -1]], np.int32)).data
        got = QTensor(t.data.adv_indexing(2, 2, 1, [2, WIDE], [WIDE, 1], index, [2])).to_numpy()
        assert got.tolist() == [4, 3], (device, got)
        values = QTensor(np.array([7, 8], np.int8), device=device).data
        t.data.set_adv_indexing(2, 2, 1, [2, WIDE], [WIDE, 1], index, values)
        assert t[:, -1].to_numpy().tolist() == [8, 7]
        del t
"""


@pytest.mark.skipif(available_bytes() < 12 << 30,
                    reason="needs 12 GB free: a tensor of 2^31 one-byte elements and its selections")
def test_reads_and_writes_at_offsets_past_2_to_the_31_on_the_host_and_a_gpu():
    run_child(textwrap.dedent(BIG_CHILD), "indexing past 2^31 failed")


# ---- many selection gradients of one tensor

def slices_of_rows(x, d):
    # Each row read once, scaled by weights that hold -0.0 and 0.0.
    scale = [-0.0, 1.5, 0.0, -2.0, 3.0, -0.0]
    return T.sums(T.stack([x[i, :] * scale[i] for i in range(6)], 0))


def whole_then_parts(x, d):
    # A whole-tensor gradient of -0s gathered first, then reversed and stepped slices.
    zeros = QTensor(np.full((6, 4), -0.0, np.float32), device=d).astype(x.dtype)
    return T.sums(x * zeros) + T.sums(x[::-1, 1:]) + T.sums(x[1::2, ::-2] * -1.0)


def parts_around_whole(x, d):
    # Parts before and after a whole-tensor gradient, a list and a list that repeats.
    first = T.sums(x[2, :] * 0.0) + T.sums(T.index_select(x, 1, [3, 0]))
    return first + T.sums(x * 2.0) + T.sums(x[np.array([1, 1, 4])]) + T.sums(x[:, np.array([2, 0])])


GRAPHS = [slices_of_rows, whole_then_parts, parts_around_whole]


def plain_graph_gradient(build, x0, device, monkeypatch):
    """x's gradient with every part's gradient given as a whole tensor (the plain form)."""
    with monkeypatch.context() as patch:
        for module in (_indexing, _shape_ops):
            patch.setattr(module, "PartGradient", lambda whole, add_into, source: whole)
        x = QTensor(x0, requires_grad=True, device=device)
        build(x, device).backward()
    return x.grad.to_numpy()


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", [np.float32, np.complex64])
@pytest.mark.parametrize("build", GRAPHS)
def test_part_gradients_gather_in_one_buffer_with_the_plain_bits(build, dtype, device, monkeypatch):
    x0 = np.arange(24, dtype=np.float32).reshape(6, 4).astype(dtype) - 7
    expected = plain_graph_gradient(build, x0, device, monkeypatch)

    def refuse(self, g):
        raise AssertionError("the backward asked a part for a whole-tensor gradient")
    monkeypatch.setattr(_graph.PartGradient, "__call__", refuse)
    x = QTensor(x0, requires_grad=True, device=device)
    build(x, device).backward()
    got = x.grad.to_numpy()
    assert got.dtype == expected.dtype
    # Bit for bit, signed zeros included.
    assert got.tobytes() == expected.tobytes()
