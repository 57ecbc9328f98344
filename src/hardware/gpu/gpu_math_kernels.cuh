#pragma once
// The launch frame of the GPU elementwise math: element kernels that apply one
// of the shared per-element formulas (hardware/elementwise/) to flat arrays,
// and the two launch rules. Every tensor is read as n contiguous elements of
// the lead tensor's element type; the output may be an input.
#include <cstdint>

#include "hardware/elementwise/element_ops.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace kelto {
namespace gpu {

template <typename T>
T* elements_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// The single-step form: one thread per element, index in unsigned 32 bits.
template <typename In, typename Out, typename Op>
__global__ void unary_elementwise_kernel(const In* in, Out* out, long long n, Op op) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (static_cast<long long>(i) < n) out[i] = op(in[i]);
}

template <typename T, typename Op>
__global__ void binary_elementwise_kernel(const T* a, const T* b, T* out, long long n, Op op) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (static_cast<long long>(i) < n) out[i] = op(a[i], b[i]);
}

// out[i] = op(a[i], b[i], out[i]); the op reads out[i] only when it accumulates.
template <typename T, typename Op>
__global__ void accumulating_elementwise_kernel(const T* a, const T* b, T* out, long long n, Op op) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (static_cast<long long>(i) < n) out[i] = op(a[i], b[i], op.accumulate ? out[i] : T());
}

// The grid-stride form, for the guarded launch: under it each thread meets at
// most one element.
template <typename T, typename Op>
__global__ void binary_grid_stride_kernel(const T* a, const T* b, T* out, long long n, Op op) {
  const long long stride = static_cast<long long>(gridDim.x) * blockDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride)
    out[i] = op(a[i], b[i]);
}

template <typename T, typename Op>
__global__ void unary_grid_stride_kernel(const T* in, T* out, long long n, Op op) {
  const long long stride = static_cast<long long>(gridDim.x) * blockDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride)
    out[i] = op(in[i]);
}

// The element launch: blocks of 1024 threads, one block of n threads below
// 1024; nothing for an empty count.
template <typename... Params, typename... Args>
void element_launch(int64_t n, void (*kernel)(Params...), Args... args) {
  if (n <= 0) return;
  const LaunchGeometry geometry = fitted_launch(n);
  gpu_launch(kernel, geometry.grid, geometry.block, args...);
}

// The guarded launch: full blocks of 1024 threads counted by CUDA_GET_BLOCKS
// on n cut to 32 bits, which refuses a count that reads as 0 or less.
template <typename... Params, typename... Args>
void guarded_launch(int64_t n, void (*kernel)(Params...), Args... args) {
  const int blocks = CUDA_GET_BLOCKS(static_cast<int>(n));
  gpu_launch(kernel, dim3(static_cast<unsigned>(blocks)), dim3(kBlockThreads), args...);
}

// One unary operation over the lead tensor's elements by the element launch.
template <typename T, typename Op>
void launch_unary(Tensor* in, Tensor* out, Op op) {
  element_launch(in->Size(), unary_elementwise_kernel<T, T, Op>, elements_of<const T>(in), elements_of<T>(out),
                 static_cast<long long>(in->Size()), op);
}

}  // namespace gpu
}  // namespace kelto
