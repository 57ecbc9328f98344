#pragma once
// Small-integer data for the GPU differential rows whose floating results
// depend on the order of additions (atomics, fused multiply-adds, parallel
// host sums): with these values every such result is exact on both devices.
#include <cstring>
#include <memory>
#include <vector>

#include "gpu_differential.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace gpu_differential {

// A tensor of `shape` and `dtype` on `device` (host or GPU) with element i
// derived from i alone: integers in [-11, 11] (uint8: [0, 22]; bool: every
// third element true; complex: a second small integer as imaginary part).
inline Tensor* tame_tensor(const std::vector<int64_t>& shape, int64_t dtype, int64_t device) {
  Tensor host(shape, kelto::kComplex128);
  auto* data = static_cast<C128*>(host.getRawData());
  for (int64_t i = 0; i < host.numel; ++i) {
    double re = static_cast<double>((i * 7) % 23 - 11);
    if (dtype == kelto::kUint8) re += 11;
    if (dtype == kelto::kBool) re = i % 3 == 0 ? 1 : 0;
    data[i] = C128(re, static_cast<double>((i * 5) % 13 - 6));
  }
  std::unique_ptr<Tensor> typed(host.astype(dtype));
  if (device == 0) return typed.release();
  return typed->GPU(device);
}

// The tame counterpart of a row input: same dtype and device, 1100 elements.
inline Tensor* tame_like(Tensor* t, const std::vector<int64_t>& shape) {
  return tame_tensor(shape, t->dtype, t->device);
}

}  // namespace gpu_differential

namespace gpu_differential {

// The first elements of `t` (row-major) as a new tensor of `shape` on t's device.
inline Tensor* leading_elements(Tensor* t, const std::vector<int64_t>& shape) {
  std::unique_ptr<Tensor> host(t->isCPU() ? t->clone() : t->CPU());
  Tensor prefix(shape, Tensor::option_code(t->dtype, 0));
  std::memcpy(prefix.getRawData(), host->getRawData(), static_cast<size_t>(prefix.get_alloc_mem_size()));
  return t->isCPU() ? prefix.clone() : prefix.GPU(t->device);
}

}  // namespace gpu_differential
