#pragma once
// Named tests of device codes and dtype groups, in place of numeric ranges and
// dtype arithmetic at each use. Device codes: 0 is the host, 1000 + k is GPU k
// (GPU:0 to GPU:8 are accepted, GPU:0 to GPU:7 can be served by the runtime),
// and 10000 is also accepted as a device code. Three ranges mean different
// things: the codes the device check accepts, the GPU codes whose storage is
// drawn from a GPU, and the wider 1000..9999 that `isGPU` classes as a GPU.
#include <cstdint>

#include "tensor/dtypes.h"
#include "utils/host_device.h"

namespace kelto {

constexpr int64_t kHostDeviceCode = 0;
constexpr int64_t kFirstGpuCode = 1000;
constexpr int64_t kLastGpuCode = 1008;
// GPUs with a pool slot and a first-use flag.
constexpr int kServedGpuCount = 8;
// Accepted by the device check; also where the kind "unknown" begins.
constexpr int64_t kOtherDeviceCode = 10000;

// A GPU code the engine accepts (GPU:0 to GPU:8).
KELTO_HOST_DEVICE constexpr bool is_gpu_device_code(int64_t code) {
  return code >= kFirstGpuCode && code <= kLastGpuCode;
}

// A GPU the runtime can serve (GPU:0 to GPU:7).
KELTO_HOST_DEVICE constexpr bool is_served_gpu_code(int64_t code) {
  return code >= kFirstGpuCode && code < kFirstGpuCode + kServedGpuCount;
}

// Every code the engine accepts for a tensor.
KELTO_HOST_DEVICE constexpr bool is_accepted_device_code(int64_t code) {
  return code == kHostDeviceCode || code == kOtherDeviceCode || is_gpu_device_code(code);
}

// The device kind GPU of `Tensor::isGPU` and `Tensor::getDeviceID`: every code
// from the first GPU's up to the unknown kind, accepted or not.
KELTO_HOST_DEVICE constexpr bool is_gpu_kind_code(int64_t code) {
  return code >= kFirstGpuCode && code < kOtherDeviceCode;
}

// The CUDA device index of a GPU code (-1000 for the host).
KELTO_HOST_DEVICE constexpr int gpu_index_of(int64_t code) { return static_cast<int>(code - kFirstGpuCode); }

// The dtype of a complex dtype's parts (complex64: float32, complex128:
// float64); every other dtype is its own.
KELTO_HOST_DEVICE constexpr int64_t real_dtype_of(int64_t dtype) {
  if (dtype == kComplex64) return kFloat32;
  if (dtype == kComplex128) return kFloat64;
  return dtype;
}

KELTO_HOST_DEVICE constexpr bool is_complex_dtype(int64_t dtype) { return dtype == kComplex64 || dtype == kComplex128; }

// float32, float64, complex64 and complex128.
KELTO_HOST_DEVICE constexpr bool is_floating_or_complex_dtype(int64_t dtype) {
  return dtype >= kFloat32 && dtype <= kComplex128;
}

}  // namespace kelto
