#pragma once
// The CUDA runtime and cuBLAS as this build provides them: the vendor's in the
// real-GPU build, our CPU stand-in in the emulated build.
#if defined(KELTO_GPU_EMULATED)
#include "hardware/gpu/emulation/cublas_api.h"
#include "hardware/gpu/emulation/cuda_runtime.h"
#else
#include <cublas_v2.h>
#include <cuda_runtime.h>
#endif
