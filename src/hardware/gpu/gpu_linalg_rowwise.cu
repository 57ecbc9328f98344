// The dense layer's bias on the GPU: a row vector added to every row of a
// matrix, and the sum of a matrix along one axis (one thread per output adds
// its line in order onto what the output holds, as the host does, so the
// bits do not depend on the scheduling).
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

template <typename T>
__global__ void gpu_sum2D_rowwise_templates_impl_kernel(T* A, T* B, T* C, long long rows, long long cols) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= rows * cols) return;
  C[i] = kelto::gpu::element_add(A[i], B[i % cols]);
}

template <typename T>
__global__ void gpu_reduce_sum2D_impl_kernel(T* A, T* B, long long rows, long long cols, int axis) {
  const int64_t g = kelto::gpu::thread_index();
  const long long extent = axis != 0 ? cols : rows, step = axis != 0 ? 1 : cols;
  if (g >= (axis != 0 ? rows : cols)) return;
  const T* line = A + (axis != 0 ? g * cols : g);
  T acc = B[g];
  for (long long k = 0; k < extent; ++k) acc = kelto::gpu::element_add(acc, line[k * step]);
  B[g] = acc;
}

}  // namespace

void gpu_sum2D_rowwise_templates(Tensor* A, Tensor* B, Tensor* C) {
  cudaSetDevice(A->gpu_index);
  const long long rows = A->shape[0], cols = A->shape[1];
  kelto::dispatch_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_sum2D_rowwise_templates_impl_kernel<T>, static_cast<int>(rows * cols),
                                 static_cast<T*>(A->getRawData()), static_cast<T*>(B->getRawData()),
                                 static_cast<T*>(C->getRawData()), rows, cols);
  });
}

void gpu_reduce_sum2D_templates(Tensor* A, Tensor* B, int axis, int accumulate) {
  cudaSetDevice(A->gpu_index);
  if (accumulate == 0) gpu_fill_inplace_zero_impl(B);
  const long long rows = A->shape[0], cols = A->shape[1];
  kelto::dispatch_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) {
      kelto::gpu::launch_blocks_of(gpu_reduce_sum2D_impl_kernel<T>, axis != 0 ? rows : cols,
                                   static_cast<T*>(A->getRawData()), static_cast<T*>(B->getRawData()), rows, cols,
                                   axis);
    }
  });
}
