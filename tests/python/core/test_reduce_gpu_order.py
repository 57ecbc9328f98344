"""The GPU's loss sums, L2 norms and Kronecker gradients add in the host's
blocked order: the same bytes as the host for sizes across the 4,096-element
block (and not multiples of it), and the same bytes for 1, 2 and 4 threads,
whose count sets how the emulated GPU spreads its blocks."""

import numpy as np
import pytest

from zazezad import _core

from thread_probe import run_probe


SIZES = [1, 1000, 4096, 4097, 50_001, 300_000]


def host(t):
    return np.asarray(t if t.isCPU() else t.CPU())


def on_gpu(a):
    return _core.Tensor(a).GPU(1000)


def random(shape, dtype, seed):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(dtype)
    return rng.standard_normal(shape).astype(dtype)


def same_bytes(a, b):
    return np.asarray(a).tobytes() == np.asarray(b).tobytes()


def bce_operands(n, dtype, seed):
    rng = np.random.default_rng(seed)
    p = rng.uniform(0.001, 0.999, n).astype(dtype)
    p[:: 97] = 0  # log 0 is clamped on both devices
    target = rng.uniform(size=n).astype(dtype)
    return target, p


def sce_operands(rows, classes, seed):
    rng = np.random.default_rng(seed)
    logits = (rng.standard_normal((rows, classes)) * 3).astype(np.float64)
    target = np.eye(classes, dtype=np.int64)[rng.integers(0, classes, rows)]
    target[:: 5, 0] += 2  # weights other than one count as well
    return target, logits


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("n", SIZES)
def test_binary_cross_entropy_has_the_hosts_bytes(n, dtype):
    target, p = bce_operands(n, dtype, n)
    loss = _core.kelto.getLoss("bce")
    want = loss._forward(_core.Tensor(target), _core.Tensor(p))
    got = loss._forward(on_gpu(target), on_gpu(p))
    assert same_bytes(host(got), host(want))
    wide = target.astype(np.float64), p.astype(np.float64)
    logs = np.maximum(np.log(wide[1], where=wide[1] > 0, out=np.full(n, -np.inf)), -100)
    reference = -np.mean(wide[0] * logs + (1 - wide[0]) * np.maximum(np.log(1 - wide[1]), -100))
    assert abs(host(got).reshape(-1)[0] - reference) <= abs(reference) * (1e-6 if dtype == np.float32 else 1e-13)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("rows,classes", [(1, 3), (4096, 2), (4097, 3), (20_001, 7)])
def test_softmax_cross_entropy_has_the_hosts_bytes(rows, classes, dtype):
    target, logits = sce_operands(rows, classes, rows + classes)
    logits = logits.astype(dtype)
    loss = _core.kelto.getLoss("sce")
    want = loss._forward(_core.Tensor(target), _core.Tensor(logits))
    got = loss._forward(on_gpu(target), on_gpu(logits))
    assert same_bytes(host(got), host(want))


def test_softmax_cross_entropy_skips_zero_weights_of_infinite_log_probabilities():
    # exp(-inf) adds nothing: the class has log-probability -inf, which a zero
    # target must not turn into NaN on either device.
    logits = np.array([[0.0, -np.inf, 1.0], [2.0, 0.5, -np.inf]])
    target = np.array([[1, 0, 0], [0, 1, 0]], dtype=np.int64)
    loss = _core.kelto.getLoss("sce")
    want = host(loss._forward(_core.Tensor(target), _core.Tensor(logits)))
    got = host(loss._forward(on_gpu(target), on_gpu(logits)))
    assert np.isfinite(want).all() and same_bytes(got, want)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("n", SIZES)
def test_whole_l2_norm_has_the_hosts_bytes(n, dtype):
    a = random(n, dtype, n)
    got, want = host(on_gpu(a).l2_norm()), host(_core.Tensor(a).l2_norm())
    assert got.dtype == want.dtype and same_bytes(got, want)
    reference = np.sqrt(np.sum(np.abs(a.astype(np.complex128)) ** 2))
    assert abs(got.reshape(-1)[0] - reference) <= reference * (1e-6 if dtype in (np.float32, np.complex64) else 1e-14)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("shape,axis", [((9000,), 0), ((3, 5000), 1), ((5000, 3), 0), ((4, 4097, 2), 1)])
def test_axis_l2_norm_and_its_gradient_have_the_hosts_bytes(shape, axis, dtype):
    a = random(shape, dtype, sum(shape))
    t, g = _core.Tensor(a), on_gpu(a)
    want, got = t.l2_norm(axis, False), g.l2_norm(axis, False)
    for w, o in zip(want, got):
        assert same_bytes(host(o), host(w))
    upstream = random(host(want[0]).shape, np.float32 if dtype in (np.float32, np.complex64) else np.float64, 5)
    grad_want = t.l2_norm_grad(_core.Tensor(upstream), want[1], axis)
    grad_got = g.l2_norm_grad(on_gpu(upstream), got[1], axis)
    assert same_bytes(host(grad_got), host(grad_want))


@pytest.mark.parametrize("place", [_core.Tensor, on_gpu], ids=["host", "gpu"])
def test_axis_l2_norm_of_a_nan_slice_is_nan(place):
    a = np.array([[np.nan, 1.0], [3.0, 4.0]], dtype=np.float32)
    t = place(a)
    norm, sums = t.l2_norm(1, False)
    assert np.isnan(host(norm)[0]) and np.isnan(host(sums)[0]) and host(norm)[1] == 5.0
    grad = host(t.l2_norm_grad(place(np.ones(2, np.float32)), sums, 1))
    assert np.isnan(grad[0]).all()
    np.testing.assert_allclose(grad[1], [0.6, 0.8], rtol=1e-7)


@pytest.mark.parametrize("dtype", [np.float32, np.complex64, np.float64])
@pytest.mark.parametrize("shape_a,shape_b", [((3, 2), (70, 90)), ((5000,), (3,)), ((2, 1), (1, 4500))])
def test_kronecker_gradients_have_the_hosts_bytes(shape_a, shape_b, dtype):
    a, b = random(shape_a, dtype, 1), random(shape_b, dtype, 2)
    ta, tb = _core.Tensor(a), _core.Tensor(b)
    out_shape = host(_core.kelto.kron(ta, tb)).shape
    g = random(out_shape, dtype, 3)
    # Each gradient element sums conj(other factor) x G over the pairs it meets.
    references = kron_grad_reference(g, a, b)
    tol = 1e-4 if dtype in (np.float32, np.complex64) else 1e-11
    for grad, reference in zip((_core.kelto.kron_t1grad, _core.kelto.kron_t2grad), references):
        want = host(grad(_core.Tensor(g), ta, tb))
        got = host(grad(on_gpu(g), on_gpu(a), on_gpu(b)))
        assert same_bytes(got, want)
        np.testing.assert_allclose(got, reference, rtol=tol, atol=tol)


def kron_grad_reference(g, a, b):
    rank = a.ndim
    split = g.astype(np.complex128).reshape([e for pair in zip(a.shape, b.shape) for e in pair])
    sa, sb = "abcdef"[:rank], "mnopqr"[:rank]
    sg = "".join(x + y for x, y in zip(sa, sb))
    da = np.einsum(f"{sg},{sb}->{sa}", split, np.conj(b.astype(np.complex128)))
    db = np.einsum(f"{sg},{sa}->{sb}", split, np.conj(a.astype(np.complex128)))
    return (da, db) if np.iscomplexobj(a) else (da.real, db.real)


# Runs in a fresh interpreter, so OMP_NUM_THREADS is read at OpenMP's start.
PROBE = r"""
import hashlib, json
import numpy as np
from zazezad import _core
def digest(t):
    return hashlib.sha256(np.asarray(t.CPU()).tobytes()).hexdigest()
rng = np.random.default_rng(5)
out = {}
p = rng.uniform(0.01, 0.99, 300_000).astype(np.float32)
target = (rng.uniform(size=300_000) < 0.5).astype(np.float32)
out["bce"] = digest(_core.kelto.getLoss("bce")._forward(_core.Tensor(target).GPU(1000), _core.Tensor(p).GPU(1000)))
logits = rng.standard_normal((60_000, 5)).astype(np.float32)
one_hot = np.eye(5, dtype=np.int64)[rng.integers(0, 5, 60_000)]
out["sce"] = digest(_core.kelto.getLoss("sce")._forward(_core.Tensor(one_hot).GPU(1000),
                                                        _core.Tensor(logits).GPU(1000)))
x = _core.Tensor(rng.standard_normal(300_001).astype(np.float32)).GPU(1000)
out["norm"] = digest(x.l2_norm())
m = _core.Tensor(rng.standard_normal((3000, 40)).astype(np.float32)).GPU(1000)
out["norm_axis"] = [digest(r) for r in m.l2_norm(0, False)]
a = _core.Tensor(rng.standard_normal((4, 3)).astype(np.float32)).GPU(1000)
b = _core.Tensor(rng.standard_normal((100, 90)).astype(np.float32)).GPU(1000)
g = _core.Tensor(rng.standard_normal((400, 270)).astype(np.float32)).GPU(1000)
out["kron"] = [digest(_core.kelto.kron_t1grad(g, a, b)), digest(_core.kelto.kron_t2grad(g, a, b))]
print(json.dumps(out))
"""


def probe(threads):
    return run_probe(PROBE, threads, ZAZEZAD_EMULATED_GPUS="2")


def test_gpu_losses_norms_and_kronecker_gradients_keep_their_bytes_for_one_two_and_four_threads():
    one, two, four = probe(1), probe(2), probe(4)
    assert one == two == four
