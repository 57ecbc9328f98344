"""Inputs that once crashed the engine or gave silently wrong results: each is
refused with a clear error, or computed right, on the host and the emulated GPUs."""
import os
import subprocess
import sys

import numpy as np
import pytest

from free_memory import available_bytes

from zazezad._core import Tensor, kelto

DEVICES = [0, 1000]
NO_STORAGE = r"The tensor holds no element storage\."
OTHER_GPU = r"Tensors in different devices"


def host(t):
    return np.asarray(t.CPU() if t.device else t)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
@pytest.mark.parametrize("device", DEVICES)
def test_whole_tensor_mean_is_a_0d_tensor_on_the_input_device(device, dtype):
    values = np.array([1.5, -2, 4, 0.25], dtype=dtype) * (1 + 1j if np.iscomplexobj(dtype(0)) else 1)
    m = Tensor(values, device).mean()
    assert (m.shape, m.device, m.dtype) == ([], device, Tensor(values).dtype)
    assert host(m).item() == Tensor(values).mean().CPU().__array__().item() == pytest.approx(values.mean())


OVERFLOWING = [
    ([2**16] * 4, 6),        # 2^64 elements
    ([2**31 - 1] * 2, 6),    # 2^62 elements, 2^64 bytes
    ([2**30, 2**30, 16], 0),
    ([2**21] * 3, 9),
]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("shape,dtype", OVERFLOWING)
@pytest.mark.parametrize("make", [
    lambda s, dev, dt: Tensor.zeros(s, dev, dt),
    lambda s, dev, dt: Tensor.empty(s, dev, dt),
    lambda s, dev, dt: Tensor.ones(s, dev, dt),
    lambda s, dev, dt: Tensor.full(s, 1, dev, dt),
    lambda s, dev, dt: Tensor.randn(s, 0.0, 1.0, dev, max(dt, 6)),
], ids=["zeros", "empty", "ones", "full", "randn"])
def test_shapes_whose_size_overflows_are_refused_before_allocation(make, shape, dtype, device):
    with pytest.raises(RuntimeError, match="does not fit in 64 bits"):
        make(shape, device, dtype)


@pytest.mark.parametrize("device", DEVICES)
def test_tile_and_broadcast_to_overflowing_sizes_are_refused(device):
    t = Tensor(np.ones((1, 1), np.float32), device)
    with pytest.raises(RuntimeError, match="does not fit in 64 bits|strides are 32-bit"):
        kelto.tile(t, [2**31 - 1, 2**31 - 1])


def test_axes_after_the_first_beyond_32_bit_strides_are_refused():
    with pytest.raises(RuntimeError, match="strides are 32-bit"):
        Tensor.empty([1, 2**16, 2**16], 0, 0)


@pytest.mark.parametrize("call", [
    lambda t: t.nonzero(),
    lambda t: np.asarray(t),
    lambda t: np.array(t),
    lambda t: memoryview(t),
    lambda t: t.sum(),
], ids=["nonzero", "asarray", "array", "memoryview", "sum"])
def test_a_default_tensor_refuses_every_use(call):
    with pytest.raises(RuntimeError, match=NO_STORAGE):
        call(Tensor())


def test_a_default_tensor_with_a_gpu_code_refuses_the_move_back():
    t = Tensor()
    t.device = 1000
    with pytest.raises(RuntimeError, match=NO_STORAGE):
        t.toCPU()


W = np.ones((2, 2), np.float32)


@pytest.mark.parametrize("forward", [
    lambda: kelto._Activation("relu")._forward(Tensor()),
    lambda: kelto._Activation("softmax")._forward(Tensor()),
    lambda: kelto._Linear(2)._forward(Tensor(W), None, Tensor()),
    lambda: kelto._Linear(2)._forward(Tensor(), None, Tensor(W)),
], ids=["relu", "softmax", "linear_x", "linear_w"])
def test_layers_refuse_a_default_tensor_input(forward):
    with pytest.raises(RuntimeError, match=NO_STORAGE):
        forward()


@pytest.mark.parametrize("value,expected", [
    (True, 1), (200, 200), (-100, -100), (300, 300), (-2**31, -2**31),
    (2**31, 2**31), (2**40 + 1, 2**40 + 1), (2**63 - 1, 2**63 - 1), (-2**63, -2**63),
])
def test_full_keeps_every_int64_value(value, expected):
    assert host(Tensor.full([2], value, 0, 5)).tolist() == [expected] * 2


@pytest.mark.parametrize("value", [2**63, -2**63 - 1, 2**70])
def test_full_refuses_ints_beyond_64_bits(value):
    with pytest.raises(TypeError):
        Tensor.full([1], value, 0, 5)


def test_full_rounds_floats_to_single_precision_and_fills_complex():
    assert host(Tensor.full([1], 0.1, 0, 7)).item() == float(np.float32(0.1))
    assert host(Tensor.full([1], 1 + 2j, 0, 9)).item() == 1 + 2j


def test_a_numpy_view_keeps_its_buffer_across_device_moves():
    t = Tensor(np.arange(256, dtype=np.float32))
    view = np.asarray(t)
    t.toGPU(1000)
    neighbours = [Tensor(np.zeros(256, np.float32)) for _ in range(8)]
    view[:] = 7
    assert all(host(n).sum() == 0 for n in neighbours)
    np.testing.assert_array_equal(host(t), np.arange(256, dtype=np.float32))
    t.toCPU()
    np.testing.assert_array_equal(np.asarray(t), np.arange(256, dtype=np.float32))
    del view
    assert host(t).sum() == np.arange(256).sum()


@pytest.mark.parametrize("src_dev,dst_dev", [(0, 0), (1000, 1000), (0, 1000), (1000, 0)])
@pytest.mark.parametrize("src_dtype,dst_dtype", [(np.float64, np.uint8), (np.uint8, np.float64), (np.float32, np.int32),
                                                 (np.bool_, np.float32), (np.int64, np.complex128)])
def test_copy_tensor_converts_to_the_destination_element_type(src_dtype, dst_dtype, src_dev, dst_dev):
    values = (np.arange(512) % 7 == 1).astype(src_dtype) * 3 if src_dtype != np.bool_ else np.arange(512) % 7 == 1
    src = Tensor(values, src_dev)
    dst = Tensor(np.zeros(512, dst_dtype), dst_dev)
    guard = Tensor(np.zeros(4096, np.uint8), dst_dev)
    assert kelto.copyTensor(src, dst) is None
    assert (dst.dtype, dst.device, dst.shape) == (Tensor(np.zeros(1, dst_dtype)).dtype, dst_dev, [512])
    np.testing.assert_array_equal(host(dst), values.astype(dst_dtype))
    assert host(guard).sum() == 0


@pytest.mark.parametrize("device", DEVICES)
def test_div_dygrad_with_mixed_dtypes_stays_inside_its_result(device):
    # The result takes the gradient's dtype and starts as a copy of `out`.
    g = Tensor(np.full(512, 2, np.float32), device)
    out = Tensor(np.full(512, 3, np.float64), device)
    y = Tensor(np.full(512, 4, np.float32), device)
    guard = Tensor(np.zeros(4096, np.uint8), device)
    r = kelto.div_dygrad(g, out, y)
    assert r.dtype == g.dtype
    np.testing.assert_allclose(host(r), np.full(512, -1.5, np.float32))
    assert host(guard).sum() == 0


@pytest.mark.parametrize("spec", ["1e3", "0x10", "1x", "2:5x", "1,2x", "1:3:1z", "-1e3"])
def test_index_texts_with_trailing_text_are_refused(spec):
    t = Tensor(np.arange(10, dtype=np.float32))
    with pytest.raises(ValueError, match="^stoi$"):
        t.select([spec])


@pytest.mark.parametrize("spec,selected", [("1", [1]), ("-1", [9]), ("2:5", [2, 3, 4]), ("1,3", [1, 3]),
                                           ("::3", None), ("7:", [7, 8, 9]), (":2", [0, 1])])
def test_whole_index_texts_still_select(spec, selected):
    t = Tensor(np.arange(10, dtype=np.float32))
    if selected is None:
        with pytest.raises(ValueError, match="^stoi$"):
            t.select([spec])
    else:
        assert np.asarray(t.select([spec])).tolist() == selected


def test_far_negative_slices_are_refused_without_listing_their_indices():
    # Run in a child with a small address space: listing 10^9 indices first
    # would need gigabytes.
    code = ("import resource, numpy as np\n"
            "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
            "from zazezad._core import Tensor\n"
            "t = Tensor(np.arange(10, dtype=np.float32))\n"
            "for spec in ['-1000000000:', '5:-1000000000:-1', '-2000000000:3:2']:\n"
            "    try:\n"
            "        t.select([spec])\n"
            "    except RuntimeError as e:\n"
            "        assert 'below min input index' in str(e), e\n"
            "    else:\n"
            "        raise SystemExit('accepted ' + spec)\n")
    # A threaded BLAS under NumPy reserves address space per core at import;
    # one thread keeps the cap about the indices alone.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr


def two_gpu_operands(dtype=np.float32):
    return Tensor(np.arange(4, dtype=dtype), 1000), Tensor(np.arange(4, dtype=dtype), 1001)


@pytest.mark.parametrize("call", [
    lambda a, b: Tensor.maximum(a, b),
    lambda a, b: Tensor.minimum(a, b),
    lambda a, b: a.clamp_grad(b, 0.0, 1.0),
    lambda a, b: kelto.where(Tensor(np.ones(4, bool), 1000), a, b),
    lambda a, b: kelto.where(Tensor(np.ones(4, bool), 1001), a, a),
    lambda a, b: kelto.masked_fill_broadcast(a, Tensor(np.ones(4, bool), 1001), 1.0),
    lambda a, b: kelto.masked_fill_broadcast_grad(a, a, Tensor(np.ones(4, bool), 1001)),
], ids=["maximum", "minimum", "clamp_grad", "where_x_y", "where_cond", "masked_fill", "masked_fill_grad"])
def test_operands_on_two_gpus_are_refused(call):
    a, b = two_gpu_operands()
    with pytest.raises(RuntimeError, match=OTHER_GPU):
        call(a, b)
    # The GPUs are still usable afterwards.
    assert host(a.add(a)).tolist() == [0, 2, 4, 6]
    assert host(b.add(b)).tolist() == [0, 2, 4, 6]


@pytest.mark.parametrize("ncbits", [-1, 2**21, 2**31 - 1])
def test_simulator_core_refuses_classical_bit_counts_out_of_range(ncbits):
    from verazara import _simcore
    with pytest.raises(ValueError, match="classical bit count"):
        _simcore.run([0], False, [], [], np.zeros(0), ncbits)


@pytest.mark.skipif(available_bytes() < 12 << 30, reason="needs three buffers of just over 2 GiB")
def test_elementwise_results_of_more_than_2_to_the_31_elements_are_written_whole():
    t = Tensor.full([65536, 32769], 1, 0, 1)  # 2^31 + 2^16 uint8 elements
    r = t.add(t)
    del t
    view = np.asarray(r).reshape(-1)
    assert view.size == 65536 * 32769
    assert view.min() == 2 and view.max() == 2
