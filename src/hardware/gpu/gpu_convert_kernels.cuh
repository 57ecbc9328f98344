#pragma once
// The conversion kernel family: one kernel per (source, target) element-type
// pair, each a straight-line conversion by the engine's shared rules.
#include <type_traits>

#include "hardware/gpu/gpu_convert_kernels.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/dtypes.h"
#include "utils/convert.h"

template <typename From, typename To>
__global__ void dtype_cast_gpu_kernel(const From* src, To* dst, long long n) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (static_cast<long long>(i) >= n) return;
  // A bool element is read as its stored byte, so any nonzero byte counts.
  if constexpr (std::is_same_v<From, bool>) {
    dst[i] = kelto::convert_element<To>(reinterpret_cast<const uint8_t*>(src)[i]);
  } else {
    dst[i] = kelto::convert_element<To>(src[i]);
  }
}

template <typename From>
void gpu_convert_from(const void* src, void* dst, int64_t dst_dtype, int64_t n) {
  if (n <= 0) return;
  const kelto::gpu::LaunchGeometry geometry = kelto::gpu::fitted_launch(n);
  kelto::dispatch_dtype(dst_dtype, [&](auto tag) {
    using To = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(dtype_cast_gpu_kernel<From, To>, geometry.grid, geometry.block,
                           static_cast<const From*>(src), static_cast<To*>(dst), static_cast<long long>(n));
  });
}
