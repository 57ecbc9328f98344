// Advanced-indexing kernels: one thread per index tuple moves its block of K
// consecutive elements.
#include "hardware/gpu/gpu_core_accumulate.cuh"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

// Block position of tuple i on the indexed side (64-bit, as on the host); a
// negative component counts from the end of its axis.
__device__ int64_t tuple_base(int i, int N, int M, const int64_t* mshape, const int32_t* strides,
                              const int32_t* indices) {
  int64_t base = 0;
  for (int j = 0; j < M; ++j) {
    const int64_t r = (mshape[j] + indices[static_cast<int64_t>(j) * N + i]) % mshape[j];
    base += static_cast<int64_t>(strides[j]) * r;
  }
  return base;
}

template <typename T>
__global__ void gpu_adv_indexing_impl_kernel(T* first, int N, int M, int K, const int64_t* mshape,
                                             const int32_t* strides, const int32_t* indices, T* last) {
  const long long i = element_index();
  if (i >= N) return;
  const int64_t base = tuple_base(static_cast<int>(i), N, M, mshape, strides, indices);
  for (int k = 0; k < K; ++k) last[i * K + k] = first[base + k];
}

template <typename T>
__global__ void gpu_set_adv_indexing_impl_kernel(T* first, int N, int M, int K, const int64_t* mshape,
                                                 const int32_t* strides, const int32_t* indices, T* last) {
  const long long i = element_index();
  if (i >= N) return;
  const int64_t base = tuple_base(static_cast<int>(i), N, M, mshape, strides, indices);
  for (int k = 0; k < K; ++k) first[base + k] = last[i * K + k];
}

template <typename T>
__global__ void gpu_adv_indexing_grad_impl_kernel(T* first, int N, int M, int K, const int64_t* mshape,
                                                  const int32_t* strides, const int32_t* indices, T* last) {
  if constexpr (kAtomicAccumulation<T>) {
    const long long i = element_index();
    if (i >= N) return;
    const int64_t base = tuple_base(static_cast<int>(i), N, M, mshape, strides, indices);
    for (int k = 0; k < K; ++k) atomic_accumulate(&last[base + k], first[i * K + k]);
  } else {
    for (long long i = 0; i < N; ++i) {
      const int64_t base = tuple_base(static_cast<int>(i), N, M, mshape, strides, indices);
      for (int k = 0; k < K; ++k) accumulate_into(last[base + k], first[i * K + k]);
    }
  }
}

template <typename T>
using AdvKernel = void (*)(T*, int, int, int, const int64_t*, const int32_t*, const int32_t*, T*);

template <typename T>
AdvKernel<T> adv_kernel(AdvIndexing op) {
  switch (op) {
    case AdvIndexing::kWrite: return gpu_set_adv_indexing_impl_kernel<T>;
    case AdvIndexing::kReadGrad: return gpu_adv_indexing_grad_impl_kernel<T>;
    // The write gradient gathers exactly as the read does.
    default: return gpu_adv_indexing_impl_kernel<T>;
  }
}

}  // namespace

void launch_adv_indexing(AdvIndexing op, int64_t dtype, void* first, int N, int M, int K, const int64_t* mshape,
                         const int32_t* strides, const int32_t* indices, void* last) {
  const LaunchGeometry full = full_block_launch(N);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const bool serial = op == AdvIndexing::kReadGrad && !kAtomicAccumulation<T>;
    const LaunchGeometry g = serial ? serial_launch() : full;
    gpu_launch(adv_kernel<T>(op), g.grid, g.block, static_cast<T*>(first), N, M, K, mshape, strides, indices,
               static_cast<T*>(last));
  });
}

}  // namespace gpu
}  // namespace kelto
