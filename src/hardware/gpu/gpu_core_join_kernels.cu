// Flip, strided copy (permutes, tiles and broadcasts) and concatenation
// kernels: elements move bit for bit.
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

constexpr unsigned kFlipThreads = 512;

template <typename T>
__global__ void gpu_flip_templates_impl_kernel(int n, const T* in, T* out, const int64_t* shape,
                                               const int32_t* strides, const int32_t* axes, int naxes, int ndim) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  int64_t rem = i, src = 0;
  for (int d = 0; d < ndim; ++d) {
    int64_t c = rem / strides[d];
    rem -= c * strides[d];
    for (int j = 0; j < naxes; ++j)
      if (axes[j] == d) c = shape[d] - 1 - c;
    src += c * strides[d];
  }
  out[i] = in[src];
}

template <typename T>
__global__ void strided_copy_kernel(const T* in, T* out, long long n, element::CopyGeometry g) {
  const long long step = static_cast<long long>(gridDim.x) * blockDim.x;
  for (long long i = element_index(); i < n; i += step) {
    int64_t source, unused;
    g.offsets_of(i, source, unused);
    out[i] = in[source];
  }
}

template <typename T>
__global__ void gpu_concat_templates_impl_kernel(const T* in, T* out, long long count, long long offset,
                                                 long long slab, long long out_slab) {
  for (long long i = grid_stride_start(); i < count; i += grid_stride_step()) {
    const long long q = i / slab;
    out[q * out_slab + (i - q * slab) + offset] = in[i];
  }
}

}  // namespace

void launch_flip(int64_t dtype, int n, const void* in, void* out, const int64_t* shape, const int32_t* strides,
                 const int32_t* axes, int naxes, int ndim) {
  if (n <= 0) return;
  const dim3 grid((n + kFlipThreads - 1) / kFlipThreads), block(kFlipThreads);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_flip_templates_impl_kernel<T>, grid, block, n, static_cast<const T*>(in), static_cast<T*>(out),
               shape, strides, axes, naxes, ndim);
  });
}

void launch_strided_copy(int64_t dtype, const void* in, void* out, int64_t n, const element::CopyGeometry& g) {
  if (n <= 0) return;
  const LaunchGeometry launch = full_block_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(strided_copy_kernel<T>, launch.grid, launch.block, static_cast<const T*>(in), static_cast<T*>(out),
               static_cast<long long>(n), g);
  });
}

void launch_concat(int64_t dtype, const void* in, void* out, long long count, long long offset, long long slab,
                   long long out_slab) {
  const LaunchGeometry g = full_block_launch(count);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_concat_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(in), static_cast<T*>(out),
               count, offset, slab, out_slab);
  });
}

}  // namespace gpu
}  // namespace kelto
