"""Batched products of many small matrices (`bmm` and the 4-D `matmul`) on the
host and the emulated GPU: the values of the einsum definition, and the same
bytes whatever the team size."""


import numpy as np
import pytest

from zazezad import _core

from thread_probe import assert_same_on_one_and_four_threads

Tensor = _core.Tensor

DTYPES = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64, np.float32, np.float64, np.complex64,
          np.complex128]

# (batch, m, k, n): op(A) is [m, k], op(B) is [k, n]. Batch 1 and thousands,
# square sizes 1 to 16, odd and lopsided shapes, and one past the small-matrix
# loop (32 x 16 x 16), which the library path takes.
SHAPES = [(1, 1, 1, 1), (1, 16, 16, 16), (3000, 2, 2, 1), (3000, 2, 2, 2), (2500, 4, 4, 3), (700, 16, 16, 16),
          (513, 3, 5, 7), (64, 1, 9, 16), (40, 15, 1, 13), (33, 32, 16, 16)]

FLAGS = [(0, 0), (1, 0), (0, 1), (1, 1)]


def operand(shape, dtype, rng):
    """Values whose integer products and sums stay inside every integer type."""
    if dtype == np.bool_:
        return rng.integers(0, 2, shape).astype(bool)
    if dtype == np.uint8:
        return rng.integers(0, 3, shape).astype(dtype)
    if np.issubdtype(dtype, np.integer):
        return rng.integers(-2, 3, shape).astype(dtype)
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(dtype)
    return rng.standard_normal(shape).astype(dtype)


def stored(batch, rows, cols, transposed, dtype, rng):
    """An operand of op-shape [rows, cols], stored transposed when flagged."""
    data = operand((batch, cols, rows) if transposed else (batch, rows, cols), dtype, rng)
    return data, (np.swapaxes(data, -1, -2) if transposed else data)


def expect_product(got, op_a, op_b, dtype):
    k = op_a.shape[-1]
    if dtype == np.bool_:
        want = np.einsum("...ik,...kj->...ij", op_a.astype(np.int64), op_b.astype(np.int64)) > 0
        np.testing.assert_array_equal(got, want)
    elif np.issubdtype(dtype, np.integer):
        want = np.einsum("...ik,...kj->...ij", op_a.astype(np.int64), op_b.astype(np.int64)).astype(dtype)
        np.testing.assert_array_equal(got, want)
    else:
        wide = np.complex128 if np.issubdtype(dtype, np.complexfloating) else np.float64
        want = np.einsum("...ik,...kj->...ij", op_a.astype(wide), op_b.astype(wide))
        # Each element is k rounded products and k - 1 rounded sums: the
        # classic bound for a product in the element's own precision.
        scale = np.einsum("...ik,...kj->...ij", np.abs(op_a).astype(np.float64), np.abs(op_b).astype(np.float64))
        bound = (k + 2) * np.finfo(dtype).eps * scale + np.finfo(dtype).tiny
        assert got.dtype == dtype
        assert np.all(np.abs(got.astype(wide) - want) <= bound)


def on_device(array, device):
    t = Tensor(np.ascontiguousarray(array))
    return t if device == "host" else t.GPU(1000)


def to_host(t):
    return np.asarray(t if t.isCPU() else t.CPU())


@pytest.mark.parametrize("device", ["host", "gpu"])
@pytest.mark.parametrize("flags", FLAGS, ids=lambda f: "t%d%d" % f)
@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: "x".join(map(str, s)))
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
def test_bmm_gives_the_einsum_product(dtype, shape, flags, device, request):
    if device == "gpu":
        request.getfixturevalue("gpu")
    batch, m, k, n = shape
    ta, tb = flags
    rng = np.random.default_rng(batch * 131 + m * 17 + k * 5 + n + 7 * ta + 3 * tb)
    a, op_a = stored(batch, m, k, ta, dtype, rng)
    b, op_b = stored(batch, k, n, tb, dtype, rng)
    got = to_host(Tensor.bmm(on_device(a, device), on_device(b, device), ta, tb))
    assert got.shape == (batch, m, n)
    expect_product(got, op_a, op_b, dtype)


@pytest.mark.parametrize("dtype", [np.int32, np.float32, np.complex64, np.complex128], ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("lead", [(1, 1), (3, 700), (1000, 2)], ids=lambda s: "x".join(map(str, s)))
def test_four_dimensional_matmul_gives_the_einsum_product(dtype, lead):
    rng = np.random.default_rng(lead[0] + lead[1])
    a = operand(lead + (4, 2), dtype, rng)
    b = operand(lead + (2, 3), dtype, rng)
    got = np.asarray(Tensor.matmul(Tensor(a), Tensor(b), 0, 0))
    assert got.shape == lead + (4, 3)
    expect_product(got, a, b, dtype)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128], ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("shape", [(3000, 2, 2, 1), (513, 3, 5, 7), (300, 16, 16, 16)],
                         ids=lambda s: "x".join(map(str, s)))
def test_small_products_on_the_emulated_gpu_are_the_host_bytes(dtype, shape, gpu):
    batch, m, k, n = shape
    rng = np.random.default_rng(m * k * n)
    for ta, tb in FLAGS:
        a, _ = stored(batch, m, k, ta, dtype, rng)
        b, _ = stored(batch, k, n, tb, dtype, rng)
        on_host = to_host(Tensor.bmm(Tensor(a), Tensor(b), ta, tb))
        on_gpu = to_host(Tensor.bmm(Tensor(a).GPU(gpu), Tensor(b).GPU(gpu), ta, tb))
        assert on_gpu.tobytes() == on_host.tobytes(), (ta, tb)


# Runs in a fresh interpreter, so OMP_NUM_THREADS is read at OpenMP's start.
PROBE = r"""
import hashlib, json
import numpy as np
from zazezad import _core
T = _core.Tensor
rng = np.random.default_rng(11)
def c64(*s):
    return (rng.standard_normal(s) + 1j * rng.standard_normal(s)).astype(np.complex64)
cases = {"gate": (c64(131072, 2, 2), c64(131072, 2, 1)),
         "square": (rng.standard_normal((4096, 16, 16)).astype(np.float32),
                    rng.standard_normal((4096, 16, 16)).astype(np.float32)),
         "wide": (c64(64, 4, 4), c64(64, 4, 5000))}
out = {}
for name, (a, b) in cases.items():
    out[name] = hashlib.sha256(np.asarray(T.bmm(T(a), T(b), 0, 1 if name == "square" else 0)).tobytes()).hexdigest()
    gpu = T.bmm(T(a).GPU(1000), T(b).GPU(1000), 0, 0).CPU()
    out[name + "_gpu"] = hashlib.sha256(np.asarray(gpu).tobytes()).hexdigest()
print(json.dumps(out))
"""


def test_batched_products_are_the_same_bytes_for_one_and_four_threads(gpu):
    assert_same_on_one_and_four_threads(PROBE)
