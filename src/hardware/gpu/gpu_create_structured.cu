// GPU identity, diagonal, triangles and logspace: one kernel per operation,
// each thread writing its own elements.
#include <cmath>

#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename T>
__host__ __device__ __forceinline__ T one_of() {
  if constexpr (kelto::is_complex_scalar<T>::value) {
    return T(1, 0);
  } else {
    return T(1);
  }
}

template <typename T>
__global__ void eye_kernel(T* data, long long rows, long long cols, int k) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= rows * cols) return;
  const long long r = i / cols, c = i % cols;
  data[i] = c == r + static_cast<long long>(k) ? one_of<T>() : T{};
}

template <typename T>
__global__ void gpu_diag_1dim_templates_impl_kernel(T* in, T* out, long long start, long long n, long long step,
                                                    long long in_stride) {
  const int64_t stride = static_cast<int64_t>(gridDim.x) * blockDim.x;
  for (int64_t i = kelto::gpu::thread_index(); i < n; i += stride) out[start + i * step] = in[i * in_stride];
}

template <typename T>
__global__ void gpu_diag_kernel(T* in, T* out, int k, long long rows, long long cols) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= rows * cols) return;
  const long long r = i / cols, c = i % cols;
  out[i] = c == r + static_cast<long long>(k) ? in[i] : T{};
}

template <typename T>
__global__ void gpu_apply_triu_tril_templates_impl_kernel(T* out, T* in, bool upper, int k, int rows, int cols,
                                                          int out_row_stride, int out_col_stride, int in_row_stride,
                                                          int in_col_stride) {
  const int64_t t = kelto::gpu::thread_index();
  if (t >= rows) return;
  const int r = static_cast<int>(t);
  for (int c = 0; c < cols; ++c) {
    const bool keep = upper ? (c - r >= k) : (c - r <= k);
    const long long o = static_cast<long long>(r * out_row_stride) + static_cast<long long>(c) * out_col_stride;
    const long long s = static_cast<long long>(r * in_row_stride) + static_cast<long long>(c) * in_col_stride;
    out[o] = keep ? in[s] : T{};
  }
}

template <typename T>
__global__ void gpu_logspace_templates_impl_kernel(T* out, float start, float end, float base, long long n) {
  // A single element is base ^ start (its step would divide by zero).
  const double step =
      n > 1 ? (static_cast<double>(end) - static_cast<double>(start)) / static_cast<double>(n - 1) : 0.0;
  const int64_t stride = static_cast<int64_t>(gridDim.x) * blockDim.x;
  for (int64_t i = kelto::gpu::thread_index(); i < n; i += stride) {
    const double x = kelto::gpu::math_fma(step, static_cast<double>(i), static_cast<double>(start));
    out[i] = kelto::convert_element<T>(pow(static_cast<double>(base), x));
  }
}

}  // namespace

void gpu_eye_templates(Tensor* t, int k) {
  kelto::dispatch_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cudaSetDevice(t->gpu_index);
    kelto::gpu::launch_fitted(eye_kernel<T>, t->numel, static_cast<T*>(t->getRawData()),
                              static_cast<long long>(t->shape[0]), static_cast<long long>(t->shape[1]), k);
  });
}

void gpu_diag_templates(Tensor* in, Tensor* out, int k) {
  if (in->ndim == 1) {
    const long long n = in->numel;
    const int m = static_cast<int>(n + (k < 0 ? -static_cast<long long>(k) : k));
    cudaDeviceProp prop;
    cudaGetDeviceProperties(&prop, in->gpu_index);
    const int block = m < prop.maxThreadsPerBlock ? m : prop.maxThreadsPerBlock;
    if (block <= 0) return;
    const int blocks = (m + block - 1) / block;
    const int grid = blocks < 1024 ? blocks : 1024;
    const long long start =
        k >= 0 ? static_cast<long long>(k) * out->strides[1] : -static_cast<long long>(k) * out->strides[0];
    const long long step = static_cast<long long>(out->strides[0]) + out->strides[1];
    kelto::dispatch_dtype(in->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      cudaSetDevice(in->gpu_index);
      kelto::gpu::gpu_launch(gpu_diag_1dim_templates_impl_kernel<T>, dim3(grid), dim3(block),
                             static_cast<T*>(in->getRawData()), static_cast<T*>(out->getRawData()), start, n, step,
                             static_cast<long long>(in->strides[0]));
    });
    return;
  }
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cudaSetDevice(in->gpu_index);
    kelto::gpu::launch_fitted(gpu_diag_kernel<T>, in->numel, static_cast<T*>(in->getRawData()),
                              static_cast<T*>(out->getRawData()), k, static_cast<long long>(in->shape[0]),
                              static_cast<long long>(in->shape[1]));
  });
}

void gpu_apply_triu_tril_templates(Tensor* out, Tensor* in, bool upper, int k) {
  if (in->ndim < 2) kelto::ErrorMsg("triu() and tril() need a tensor of at least two dimensions.");
  cudaSetDevice(in->gpu_index);
  const int rank = in->ndim;
  const int rows = static_cast<int>(in->shape[rank - 2]), cols = static_cast<int>(in->shape[rank - 1]);
  int64_t batch = 1;
  for (int d = 0; d < rank - 2; ++d) batch *= in->shape[d];
  const int64_t matrix_step = rank > 2 ? in->strides[rank - 3] : 0;
  const int row_stride = in->strides[rank - 2], col_stride = in->strides[rank - 1];
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* dst = static_cast<T*>(out->getRawData());
    T* src = static_cast<T*>(in->getRawData());
    for (int64_t b = 0; b < batch; ++b) {
      kelto::gpu::launch_blocks_of(gpu_apply_triu_tril_templates_impl_kernel<T>, rows, dst + b * matrix_step,
                                   src + b * matrix_step, upper, k, rows, cols, row_stride, col_stride, row_stride,
                                   col_stride);
    }
  });
}

void gpu_logspace_templates(Tensor* out, float start, float end, float base) {
  cudaSetDevice(out->gpu_index);
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool> && !kelto::is_complex_scalar<T>::value) {
      kelto::gpu::launch_blocks_of(gpu_logspace_templates_impl_kernel<T>, out->numel,
                                   static_cast<T*>(out->getRawData()), start, end, base,
                                   static_cast<long long>(out->numel));
    }
  });
}
