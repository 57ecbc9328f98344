// GPU sums and means over the groups of a reduction descriptor, the
// whole-tensor sum, and the gradient of a whole-tensor mean.
#include "descriptors/descriptor_reduce.h"
#include "hardware/elementwise/blocked_sum.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_map.h"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::element_add;
using kelto::gpu::thread_index;

template <typename T>
__global__ void gpu_block_sums_kernel(const T* in, int64_t n, T* sums, int64_t blocks) {
  const int64_t b = thread_index();
  if (b < blocks) sums[b] = kelto::element::block_sum(in, n, b);
}

template <typename T>
__global__ void gpu_combine_block_sums_kernel(T* sums, int64_t blocks, T* out) {
  if (thread_index() == 0) out[0] = kelto::element::combine_block_sums(sums, blocks);
}

template <typename T>
__device__ T group_sum(const T* in, const int* map, uint32_t i, int k) {
  T acc{};
  const int64_t base = static_cast<int64_t>(i) * k;
  for (int j = 0; j < k; ++j) acc = element_add(acc, in[static_cast<int64_t>(map[base + j])]);
  return acc;
}

template <typename T>
__global__ void gpu_sum_with_axis_template_impl_kernel(T* in, T* out, int* map, int64_t n, int k) {
  const uint32_t i = thread_index();
  if (i >= n) return;
  out[i] = group_sum(in, map, i, k);
}

// Complex division by (c, 0) with both operands scaled by 1 / |c| first.
template <typename P>
__device__ complex_scalar::complex<P> scaled_divide(complex_scalar::complex<P> x, complex_scalar::complex<P> y) {
  const P s = P(1) / (kelto::element::fabs(y.real) + kelto::element::fabs(y.imag));
  const P a = x.real * s, b = x.imag * s, c = y.real * s, d = y.imag * s;
  const P t = P(1) / (c * c + d * d);
  return complex_scalar::complex<P>((a * c + b * d) * t, (b * c - a * d) * t);
}

template <typename T>
__global__ void gpu_mean_all_grad_impl_kernel(T* grad, T* out, int64_t n) {
  const uint32_t i = thread_index();
  if (i >= n) return;
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = decltype(T{}.real);
    out[i] = scaled_divide(grad[0], T(static_cast<P>(n), P(0)));
  } else {
    out[i] = grad[0] / static_cast<T>(n);
  }
}

// The whole-tensor mean from the sum already stored in out[0].
template <typename T>
__global__ void gpu_divide_total_kernel(T* out, int64_t n) {
  if (thread_index() != 0) return;
  out[0] = kelto::gpu::divide_by_count(out[0], n);
}

}  // namespace

template <typename T>
__global__ void gpu_mean_templates_impl_kernel(T* in, T* out, int* map, int64_t n, int k) {
  const uint32_t i = thread_index();
  if (i >= n) return;
  out[i] = kelto::gpu::divide_by_count(group_sum(in, map, i, k), k);
}

template <typename T>
void gpu_mean_groups(T* in, T* out, int* map, int64_t n, int k) {
  kelto::gpu::launch_blocks_of(gpu_mean_templates_impl_kernel<T>, n, in, out, map, n, k);
}

#define KELTO_MEAN_GROUPS(T) template void gpu_mean_groups<T>(T*, T*, int*, int64_t, int);
KELTO_MEAN_GROUPS(float)
KELTO_MEAN_GROUPS(double)
KELTO_MEAN_GROUPS(complex_scalar::complex<float>)
KELTO_MEAN_GROUPS(complex_scalar::complex<double>)
#undef KELTO_MEAN_GROUPS

void gpu_sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  if (rd != nullptr) gpu_initialize_rd(rd, in, out, true);
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* src = static_cast<T*>(in->getRawData());
    T* dst = static_cast<T*>(out->getRawData());
    if (rd != nullptr) {
      const int64_t n = out->numel;
      kelto::gpu::launch_fitted(gpu_sum_with_axis_template_impl_kernel<T>, n, src, dst, rd->gpu_index_map, n,
                                rd->group_size);
      return;
    }
    // The host's blocked order: one thread per block, then one thread
    // combining the block sums.
    const int64_t n = in->numel;
    const int64_t blocks = kelto::element::sum_block_count(n);
    kelto::gpu::PoolScratch sums(in->device, blocks > 0 ? blocks : 1, in->dtype);
    kelto::gpu::launch_fitted(gpu_block_sums_kernel<T>, blocks, src, n, sums.as<T>(), blocks);
    kelto::gpu::launch_fitted(gpu_combine_block_sums_kernel<T>, 1, sums.as<T>(), blocks, dst);
  });
}

void gpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (rd == nullptr) {
    // The whole tensor: its sum (the host's order), then one division.
    gpu_sum_templates(in, out, nullptr);
    kelto::dispatch_dtype(in->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      kelto::gpu::launch_fitted(gpu_divide_total_kernel<T>, 1, static_cast<T*>(out->getRawData()), in->numel);
    });
    return;
  }
  cudaSetDevice(in->gpu_index);
  gpu_initialize_rd(rd, in, out, true);
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const int64_t n = out->numel;
    kelto::gpu::launch_blocks_of(gpu_mean_templates_impl_kernel<T>, n, static_cast<T*>(in->getRawData()),
                                 static_cast<T*>(out->getRawData()), rd->gpu_index_map, n, rd->group_size);
  });
}

void gpu_mean_all_grad(Tensor* grad, Tensor* out) {
  cudaSetDevice(grad->gpu_index);
  const int64_t n = out->numel;
  kelto::dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) {
      kelto::gpu::launch_fitted(gpu_mean_all_grad_impl_kernel<T>, n, static_cast<T*>(grad->getRawData()),
                                static_cast<T*>(out->getRawData()), n);
    }
  });
}
