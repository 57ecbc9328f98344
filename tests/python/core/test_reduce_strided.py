"""Axis reductions over shapes large enough for the strided kernels' several
blocks, column tiles and thread shares: against NumPy float64 references on
the host and on an emulated GPU, and the same bytes for 1, 2 and 4 threads."""

import numpy as np
import pytest

from zazezad import _core

from thread_probe import run_probe


CASES = [((600, 900), 0), ((600, 900), 1), ((9000, 6), 0), ((5, 9000), 1), ((4, 5000, 3), 1), ((50000,), 0)]


def sample(dtype, shape, seed):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(dtype)
    if np.issubdtype(dtype, np.floating):
        return rng.standard_normal(shape).astype(dtype)
    return rng.integers(-1000, 1000, shape).astype(dtype)


def on(device, a):
    t = _core.Tensor(a)
    return t if device == "host" else t.GPU(1000)


def host(t):
    return np.asarray(t if t.isCPU() else t.CPU())


def same(t, ref):
    """Equal elements; a one-dimensional input reduces to [1], NumPy's to a scalar."""
    return np.array_equal(host(t).reshape(-1), np.ravel(ref))


@pytest.mark.parametrize("device", ["host", "gpu"])
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.int32])
@pytest.mark.parametrize("shape,axis", CASES)
def test_axis_reductions_match_float64_references(device, dtype, shape, axis):
    a = sample(dtype, shape, len(shape) * 7 + axis)
    t = on(device, a)
    wide = a.astype(np.complex128 if np.iscomplexobj(a) else np.float64)
    # A blocked sum errs by a few roundings of the sum of magnitudes.
    bound = np.abs(wide).sum(axis) * (1e-6 if dtype in (np.float32, np.complex64) else 1e-14)
    assert np.all(np.abs(host(t.sum([axis], False)) - wide.sum(axis)) <= bound)
    if np.issubdtype(dtype, np.integer):
        assert same(t.sum([axis], False), a.astype(np.int64).sum(axis))
        assert same(t.max([axis], False), a.max(axis))
        assert same(t.argmin([axis], False), a.argmin(axis))
        return
    n = shape[axis]
    assert np.all(np.abs(host(t.mean([axis], True)) - wide.mean(axis, keepdims=True)) <= np.expand_dims(bound, axis) / n)
    scale = np.abs(wide - wide.mean(axis, keepdims=True)) ** 2
    var_bound = scale.sum(axis) / (n - 1) * (1e-5 if dtype in (np.float32, np.complex64) else 1e-12)
    assert np.all(np.abs(host(t.var([axis], False, True)) - wide.var(axis, ddof=1)) <= var_bound)
    np.testing.assert_allclose(host(t.std([axis], False, False)).reshape(-1), np.ravel(wide.std(axis)), rtol=1e-5)
    if not np.iscomplexobj(a):
        assert same(t.max([axis], False), a.max(axis))
        assert same(t.argmax([axis], False), a.argmax(axis))
        np.testing.assert_allclose(host(t.median([axis], False)).reshape(-1), np.ravel(np.median(wide, axis)), rtol=1e-6)


def test_several_axes_sum_like_numpy():
    a = sample(np.float64, (6, 40, 7, 30), 3)
    np.testing.assert_allclose(np.asarray(_core.Tensor(a).sum([0, 2], False)), a.sum((0, 2)), rtol=1e-12)
    np.testing.assert_allclose(np.asarray(_core.Tensor(a).sum([-1, 1], True)), a.sum((1, 3), keepdims=True),
                               rtol=1e-12)


# Runs in a fresh interpreter, so OMP_NUM_THREADS is read at OpenMP's start.
PROBE = r"""
import hashlib, json
import numpy as np
from zazezad import _core
rng = np.random.default_rng(11)
out = {}
for shape, axis in ((1000, 3000), 0), ((1000, 3000), 1), ((3, 40000, 2), 1), ((3, 40000), 1):
    a = rng.standard_normal(shape).astype(np.float32)
    t = _core.Tensor(a)
    for name, r in (("sum", t.sum([axis], False)), ("mean", t.mean([axis])), ("var", t.var([axis])),
                    ("std", t.std([axis], False, False)), ("max", t.max([axis], False)),
                    ("argmax", t.argmax([axis], False)), ("median", t.median([axis], False))):
        out[f"{name}{shape}{axis}"] = hashlib.sha256(np.asarray(r).tobytes()).hexdigest()
big = rng.standard_normal(300_001)
tb = _core.Tensor(big)
out["var_all"] = float(np.asarray(tb.var()).reshape(-1)[0])
out["std_all"] = float(np.asarray(tb.std()).reshape(-1)[0])
p = rng.uniform(0.01, 0.99, 300_000).astype(np.float32)
target = (rng.uniform(size=300_000) < 0.5).astype(np.float32)
bce = _core.kelto.getLoss("bce")._forward(_core.Tensor(target), _core.Tensor(p))
out["bce"] = float(np.asarray(bce).reshape(-1)[0])
logits = rng.standard_normal((60_000, 5)).astype(np.float32)
one_hot = np.eye(5, dtype=np.int64)[rng.integers(0, 5, 60_000)]
sce = _core.kelto.getLoss("sce")._forward(_core.Tensor(one_hot), _core.Tensor(logits))
out["sce"] = float(np.asarray(sce).reshape(-1)[0])
print(json.dumps(out))
"""


def probe(threads):
    return run_probe(PROBE, threads)


def test_axis_reductions_variances_and_losses_keep_their_bytes_for_one_two_and_four_threads():
    one, two, four = probe(1), probe(2), probe(4)
    assert one == two == four
