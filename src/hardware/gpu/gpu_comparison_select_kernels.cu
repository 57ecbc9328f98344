// Kernels of the truth reductions, where and masked fill.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/functional.h>
#include <thrust/transform_reduce.h>

#include <type_traits>

#include "hardware/gpu/gpu_broadcast_kernel.cuh"
#include "hardware/gpu/gpu_comparison_kernels.h"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

// Non-zero in T's own arithmetic: NaN counts as non-zero, -0.0 as zero.
struct is_not_zero {
  template <typename T>
  __host__ __device__ bool operator()(T x) const {
    return x != 0;
  }
};

template <typename T>
bool reduce_truth(bool all, const T* data, int64_t n) {
  thrust::device_ptr<const T> first(data);
  if (all) {
    return thrust::transform_reduce(thrust::device, first, first + n, is_not_zero(), true, thrust::logical_and<bool>());
  }
  return thrust::transform_reduce(thrust::device, first, first + n, is_not_zero(), false, thrust::logical_or<bool>());
}

template <typename T>
__global__ void gpu_where_templates_impl_kernel(const T* x, const T* y, T* out, const bool* cond, long long n) {
  const uint8_t* c = reinterpret_cast<const uint8_t*>(cond);
  for (long long i = grid_stride_start(); i < n; i += grid_stride_step()) out[i] = c[i] != 0 ? x[i] : y[i];
}

template <typename T>
__global__ void gpu_masked_fill_templates_impl_kernel(const T* in, const bool* mask, T value, long long n, T* out) {
  const long long i = element_index();
  if (i < n) out[i] = reinterpret_cast<const uint8_t*>(mask)[i] != 0 ? value : in[i];
}

template <typename T>
__global__ void gpu_masked_fill_grad_templates_impl_kernel(const T* out_grad, const bool* mask, long long n,
                                                           T* in_grad) {
  const long long i = element_index();
  if (i < n) in_grad[i] = reinterpret_cast<const uint8_t*>(mask)[i] != 0 ? T() : out_grad[i];
}

}  // namespace

bool truth_reduction(bool all, int64_t dtype, const void* data, int64_t n) {
  bool result = all;
  dispatch_real_dtype(dtype, [&](auto tag) {
    using T = std::conditional_t<std::is_same_v<typename decltype(tag)::type, bool>, uint8_t,
                                 typename decltype(tag)::type>;
    result = reduce_truth(all, static_cast<const T*>(data), n);
  });
  return result;
}

void launch_where(int64_t dtype, const bool* cond, const void* x, const void* y, void* out, int64_t n) {
  const LaunchGeometry g = full_block_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_where_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(x),
               static_cast<const T*>(y), static_cast<T*>(out), cond, static_cast<long long>(n));
  });
}

void launch_broadcast_where(int64_t dtype, const bool* cond, const void* x, const void* y, void* out, int64_t n,
                            const element::BroadcastGeometry& g) {
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    launch_broadcast_choice<T>(cond, x, y, out, n, g);
  });
}

template <typename T>
void gpu_masked_fill_templates_impl(T* in, T* out, T value, bool* mask, int64_t n) {
  const LaunchGeometry g = full_block_launch(n);
  gpu_launch(gpu_masked_fill_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(in),
             static_cast<const bool*>(mask), value, static_cast<long long>(n), out);
  check_cuda(cudaDeviceSynchronize(), "gpu_masked_fill_templates_impl");
}

void launch_masked_fill_grad(int64_t dtype, const void* out_grad, const bool* mask, void* in_grad, int64_t n) {
  const LaunchGeometry g = full_block_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_masked_fill_grad_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(out_grad), mask,
               static_cast<long long>(n), static_cast<T*>(in_grad));
  });
}

#define KELTO_MASKED_FILL_IMPL(T) template void gpu_masked_fill_templates_impl<T>(T*, T*, T, bool*, int64_t);
KELTO_MASKED_FILL_IMPL(bool)
KELTO_MASKED_FILL_IMPL(uint8_t)
KELTO_MASKED_FILL_IMPL(int8_t)
KELTO_MASKED_FILL_IMPL(int16_t)
KELTO_MASKED_FILL_IMPL(int32_t)
KELTO_MASKED_FILL_IMPL(int64_t)
KELTO_MASKED_FILL_IMPL(float)
KELTO_MASKED_FILL_IMPL(double)
KELTO_MASKED_FILL_IMPL(complex_scalar::complex<float>)
KELTO_MASKED_FILL_IMPL(complex_scalar::complex<double>)
#undef KELTO_MASKED_FILL_IMPL

}  // namespace gpu
}  // namespace kelto
