"""Tensors on emulated GPUs: moves, copies, fills and conversions against the
host, and the GPU memory functions of _core.kelto."""
import os
import subprocess
import sys

import numpy as np
import pytest

from zazezad import _core

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

DTYPES = [np.bool_, np.uint8, np.int8, np.int16, np.int32, np.int64,
          np.float32, np.float64, np.complex64, np.complex128]


def _gpu_count():
    try:
        return _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        return 0


def run_python(code, **env):
    full_env = dict(os.environ, PYTHONPATH=ROOT, **env)
    return subprocess.run([sys.executable, "-c", code], env=full_env, capture_output=True, text=True)


# Asked in a child process: the query prints its answer.
GPU_BUILD = run_python("from zazezad import _core\n_core.kelto.if_gpu_compiled()").stdout == "flag 1\n"
emulated_build = pytest.mark.skipif(not GPU_BUILD, reason="the build has no GPU support")
needs_two_gpus = pytest.mark.skipif(_gpu_count() < 2, reason="needs ZAZEZAD_EMULATED_GPUS=2 (the test command sets it)")


def host_of(dtype):
    """A host tensor of the dtype holding the engine's own conversion of edge values."""
    base = np.array([0.0, -0.0, 1.0, -1.0, 2.5, -3.7, 300.5, 1e10, np.nan, np.inf, 65.0, 200.0] * 100)
    values = np.empty(base.size, np.complex128)
    values.real, values.imag = base, base[::-1]
    return _core.Tensor(values).astype(DTYPES.index(dtype))


@needs_two_gpus
@pytest.mark.parametrize("dtype", DTYPES)
def test_copies_and_moves_between_host_and_gpus_keep_every_byte(dtype):
    host = host_of(dtype)
    expected = np.asarray(host).tobytes()
    on_one = host.GPU(1001)
    assert on_one.isGPU() == 1 and host.isCPU() == 1 and on_one.device == 1001
    moved = on_one.GPU(1000)
    moved.toGPU(1001)
    moved.toGPU(1000)
    assert moved.device == 1000
    assert np.asarray(moved.CPU()).tobytes() == expected
    moved.toCPU()
    assert moved.device == 0 and moved.isCPU() == 1
    assert np.asarray(moved).tobytes() == expected


@needs_two_gpus
@pytest.mark.parametrize("target", range(10))
@pytest.mark.parametrize("dtype", DTYPES)
def test_gpu_conversion_equals_host_conversion(dtype, target):
    host = host_of(dtype)
    on_gpu = host.GPU(1001)
    converted = on_gpu.astype(target)
    assert converted.device == 1001 and converted.dtype == target
    assert np.asarray(converted.CPU()).tobytes() == np.asarray(host.astype(target)).tobytes()


@needs_two_gpus
@pytest.mark.parametrize("value", [True, 200, -1, 300.5, -2.7, float("nan"), 0.5 - 2j])
@pytest.mark.parametrize("dtype", DTYPES)
def test_gpu_fill_equals_host_fill(dtype, value):
    host = host_of(dtype)
    on_gpu = host.GPU(1000)
    if isinstance(value, complex) and dtype not in (np.complex64, np.complex128):
        with pytest.raises(RuntimeError, match="Fill complex value with non-complex tensor."):
            on_gpu.fill_(value)
        return
    if type(value) is int and np.issubdtype(dtype, np.integer) and not np.iinfo(dtype).min <= value <= np.iinfo(dtype).max:
        for t in (host, on_gpu):
            with pytest.raises(OverflowError, match="integer %d out of bounds" % value):
                t.fill_(value)
        return
    host.fill_(value)
    on_gpu.fill_(value)
    assert np.asarray(on_gpu.CPU()).tobytes() == np.asarray(host).tobytes()


@needs_two_gpus
def test_numpy_arrays_can_be_placed_on_a_gpu_directly():
    arr = np.arange(6, dtype=np.int16).reshape(2, 3)
    t = _core.Tensor(arr, dev=1001)
    assert t.device == 1001 and t.shape == [2, 3]
    with pytest.raises(ValueError, match="toCPU"):
        memoryview(t)
    np.testing.assert_array_equal(np.asarray(t.CPU()), arr)


@needs_two_gpus
@pytest.mark.parametrize("call,message", [
    (lambda t: t.toGPU(5), "dev 5 not support"),
    (lambda t: t.toGPU(0), "dev 0 not support"),
    (lambda t: t.toGPU(1008), "dev 1008 not support"),
    (lambda t: t.toCPU(5), "Not exist device: 5"),
    (lambda t: t.CPU(1000), "CPU device should be 0."),
    (lambda t: t.GPU(0), "GPU device should be integer not less than DEV_GPU ."),
    (lambda t: t.GPU(1002), "GPU 2 not available. Number of available GPUs is 2."),
    (lambda t: t.toGPU(1002), "CudaDriver::device_count\\(\\) <= device_id"),
])
def test_bad_device_codes_raise_and_leave_the_tensor(call, message):
    t = _core.Tensor(np.arange(4, dtype=np.float32))
    with pytest.raises(RuntimeError, match=message):
        call(t)
    assert t.device == 0
    np.testing.assert_array_equal(np.asarray(t), np.arange(4, dtype=np.float32))


@pytest.mark.parametrize("code,kind", [(0, 0), (999, 0), (1000, 1), (9999, 1), (10000, 2), (-1, -1)])
def test_device_kinds(code, kind):
    assert _core.Tensor.getDeviceID(code) == kind
    assert _core.Tensor.getDeviceID(dev=code) == kind


@needs_two_gpus
def test_gpu_memory_functions(capfd):
    kelto = _core.kelto
    assert kelto.GetGPUDeviceCount() == 2
    assert kelto.IfUseDynamicGPUMem() is True
    assert kelto.if_gpu_compiled() is True
    assert capfd.readouterr().out == "flag 1\n"
    for bad in (999, 1008):
        with pytest.raises(RuntimeError, match="Not valid GPU device."):
            kelto.DumpGpuMemInfo(bad)
    keep = _core.Tensor(np.zeros(8, np.float64), dev=1000)
    kelto.DumpGpuMemInfo()
    out = capfd.readouterr().out
    assert out.startswith("Start dump dynamic memory pool info.\n")
    assert "Total allocated memory[1024]MB" in out
    del keep


@needs_two_gpus
def test_switching_gpu_pooling_off_refuses_new_gpu_memory():
    kelto = _core.kelto
    t = _core.Tensor(np.ones(4, np.float32), dev=1000)
    kelto.SetUseDynamicGPUMem(flag=False)
    try:
        assert kelto.IfUseDynamicGPUMem() is False
        with pytest.raises(RuntimeError, match="SetUseDynamicGPUMem\\(True\\) is need."):
            _core.Tensor(np.ones(4, np.float32)).toGPU(1000)
        del t  # still returns its memory
    finally:
        kelto.SetUseDynamicGPUMem(True)


@emulated_build
@pytest.mark.parametrize("env,expected", [
    ({"ZAZEZAD_EMULATED_GPUS": "0"}, "GPU Driver Version can't be detected. No GPU driver!"),
    ({"ZAZEZAD_EMULATED_GPUS": "2", "CUDA_VISIBLE_DEVICES": ""},
     "CUDA_VISIBLE_DEVICES or is set to be empty. No GPU detected."),
    ({"ZAZEZAD_EMULATED_GPUS": "2", "CUDA_VISIBLE_DEVICES": "1"}, "1"),
    ({"ZAZEZAD_EMULATED_GPUS": "3", "CUDA_VISIBLE_DEVICES": "2,0,7,1"}, "2"),
])
def test_device_count_follows_the_driver_and_visible_devices(env, expected):
    result = run_python(
        "from zazezad import _core\n"
        "try:\n    print(_core.kelto.GetGPUDeviceCount())\n"
        "except RuntimeError as e:\n    print(e)\n", **env)
    assert result.stdout.strip().endswith(expected), result.stderr


@emulated_build
def test_a_machine_without_driver_refuses_gpu_tensors():
    result = run_python(
        "import numpy as np\nfrom zazezad import _core\n"
        "t = _core.Tensor(np.zeros(2, np.float32))\n"
        "try:\n    t.GPU(1000)\nexcept RuntimeError as e:\n    print(e)\n", ZAZEZAD_EMULATED_GPUS="0")
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("[CUDA ERROR]: ") and "raised in cudaGetDeviceCount" in result.stdout


@pytest.mark.skipif(GPU_BUILD, reason="the build has GPU support")
def test_a_build_without_gpu_support_reports_no_driver(capfd):
    assert _core.kelto.if_gpu_compiled() is False
    assert capfd.readouterr().out == "flag 0\n"
    for call in (_core.kelto.GetGPUDeviceCount, lambda: _core.Tensor(np.zeros(2)).GPU(1000)):
        with pytest.raises(RuntimeError, match="GPU Driver Version can't be detected. No GPU driver!"):
            call()


@emulated_build
def test_a_test_run_without_the_command_environment_still_sees_emulated_gpus():
    # The suite's conftest provides the devices, so any way of starting pytest gives
    # the test command's result.
    assert _gpu_count() == int(os.environ["ZAZEZAD_EMULATED_GPUS"])


@needs_two_gpus
def test_a_freed_gpu_block_goes_back_when_a_larger_tensor_does_not_fit():
    # In a process of its own: the 8 GiB emulated device is left with an 8 GiB block.
    result = run_python(
        "from zazezad.tensor import tensor as T\n"
        "x = T.empty([3 * 2**28], device=1000)\n"
        "del x\n"
        "y = T.empty([5 * 2**28], device=1000)\n"
        "print(y.shape)\n", ZAZEZAD_EMULATED_GPUS="2")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "[1342177280]\n"


# The pool holding all of an 8 GiB emulated device: its blocks idle, its blocks in use
# with room left in one, or full but for the Kronecker product's operands and result.
POOL_HOLDS_THE_DEVICE = {
    "idle": "keep = [T.empty([n], device=1000) for n in (2**28, 4, 2**29, 2**30)]\ndel keep[:]\n",
    "in_use": "keep = [T.empty([n], device=1000) for n in (2**28, 4, 2**29, 2**30)]\n",
    # a and b take 512 bytes of the first 1 GiB block each, the filler all of it but
    # the product's 512; seven more 1 GiB blocks fill the device.
    "full": "filler = T.empty([2**28 - 384], device=1000)\n"
            "keep = [T.empty([2**28], device=1000) for _ in range(7)]\n",
}


@needs_two_gpus
@pytest.mark.parametrize("pool, expected", [
    ("idle", "[[0.0, 2.0], [4.0, 6.0]]"),
    ("in_use", "[[0.0, 2.0], [4.0, 6.0]]"),
    ("full", "Kelto runtimeError: Memory not enough: current free memory size[0] MB is smaller than required "
             "size[0]MB. (CalMemBlockAllocSize)"),
])
def test_kron_on_a_device_the_pool_holds_takes_its_tables_from_the_pool(pool, expected):
    # In a process of its own: a crash must not take the test worker with it.
    result = run_python(
        "import numpy as np\nimport zazezad.tensor as zt\nfrom zazezad.tensor import QTensor, tensor as T\n"
        "a = QTensor(np.arange(4, dtype=np.float32).reshape(2, 2), device=1000)\n"
        "b = QTensor(np.array([[2.0]], np.float32), device=1000)\n"
        + POOL_HOLDS_THE_DEVICE[pool] +
        "try:\n    print(zt.kron(a, b).to_numpy().tolist())\nexcept RuntimeError as e:\n    print(e)\n",
        ZAZEZAD_EMULATED_GPUS="2")
    assert result.returncode == 0, result.stderr
    assert result.stdout == expected + "\n"
