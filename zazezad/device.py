"""Device codes: 0 is the host, 1000 + k is GPU k."""

__all__ = [
    "DEV_CPU", "DEV_GPU_0", "DEV_GPU_1", "DEV_GPU_2", "DEV_GPU_3",
    "DEV_GPU_4", "DEV_GPU_5", "DEV_GPU_6", "DEV_GPU_7", "is_gpu", "gpu_count",
]

DEV_CPU = 0
DEV_GPU_0 = 1000
DEV_GPU_1 = 1001
DEV_GPU_2 = 1002
DEV_GPU_3 = 1003
DEV_GPU_4 = 1004
DEV_GPU_5 = 1005
DEV_GPU_6 = 1006
DEV_GPU_7 = 1007


def is_gpu(code):
    """True for the code of any GPU."""
    return code >= DEV_GPU_0


def gpu_count():
    """Number of GPUs the engine sees."""
    from zazezad._core import kelto as _kelto  # lazily: this module must not load the engine
    return _kelto.GetGPUDeviceCount()
