// Kernels that move elements through a selection descriptor's index map.
#include "hardware/gpu/gpu_core_accumulate.cuh"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

template <typename T>
__global__ void selectv1_kernel(const T* first, T* second, long long n, const int32_t* map) {
  const long long i = element_index();
  if (i < n) second[i] = first[static_cast<int64_t>(map[i])];
}

template <typename T>
__global__ void gpu_selectV2_bp_templates_impl_kernel(const T* part, T* full, long long n, const int32_t* map) {
  if constexpr (kAtomicAccumulation<T>) {
    const long long i = element_index();
    if (i < n) atomic_accumulate(&full[static_cast<int64_t>(map[i])], part[i]);
  } else {
    for (long long i = 0; i < n; ++i) accumulate_into(full[static_cast<int64_t>(map[i])], part[i]);
  }
}

template <typename T>
__global__ void gpu_set_selectv2_templates_impl_kernel(T* first, const T* second, long long n, const int32_t* map) {
  const long long i = element_index();
  if (i < n) first[static_cast<int64_t>(map[i])] = second[i];
}

// The value gradient is the gathered full gradient. It is stored, not added
// to the caller's zeros, so a -0 arrives as -0, as on the host.
template <typename T>
__global__ void gpu_set_selectv2_grad_templates_impl_kernel(const T* first, T* second, long long n,
                                                            const int32_t* map) {
  const long long i = element_index();
  if (i < n) second[i] = first[static_cast<int64_t>(map[i])];
}

}  // namespace

void launch_select(int64_t dtype, const void* first, void* second, int64_t n, const int32_t* map) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(selectv1_kernel<T>, g.grid, g.block, static_cast<const T*>(first), static_cast<T*>(second),
               static_cast<long long>(n), map);
  });
}

void launch_select_accumulate(int64_t dtype, const void* part, void* full, int64_t n, const int32_t* map) {
  if (n == 0) return;
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const LaunchGeometry g = kAtomicAccumulation<T> ? fitted_launch(n) : serial_launch();
    gpu_launch(gpu_selectV2_bp_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(part),
               static_cast<T*>(full), static_cast<long long>(n), map);
  });
}

void launch_set_select(int64_t dtype, void* first, const void* second, int64_t n, const int32_t* map) {
  const LaunchGeometry g = full_block_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_set_selectv2_templates_impl_kernel<T>, g.grid, g.block, static_cast<T*>(first),
               static_cast<const T*>(second), static_cast<long long>(n), map);
  });
}

void launch_set_select_grad(int64_t dtype, const void* first, void* second, int64_t n, const int32_t* map) {
  const LaunchGeometry g = full_block_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_set_selectv2_grad_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(first),
               static_cast<T*>(second), static_cast<long long>(n), map);
  });
}

}  // namespace gpu
}  // namespace kelto
