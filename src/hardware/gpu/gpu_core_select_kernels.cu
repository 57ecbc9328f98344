// Kernels that move elements through a selection's walk: every thread forms
// the tensor offset of its selected elements from the walk's strides (and the
// offset table of an axis picked by a list), in 64 bits.
#include <cstring>

#include "hardware/gpu/gpu_core_accumulate.cuh"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

// Threads of a grid-stride launch: each takes every (grid size)-th element, so
// selections of 2^31 elements and more need no wider thread index.
constexpr int64_t kGridStrideThreads = int64_t(1) << 22;

__device__ __forceinline__ long long grid_size() { return static_cast<long long>(gridDim.x) * blockDim.x; }

template <typename T>
__global__ void select_read_kernel(const T* full, T* part, long long n, SelectionWalk w) {
  for (long long j = element_index(); j < n; j += grid_size()) part[j] = full[w.offset_of(j)];
}

template <typename T>
__global__ void select_write_kernel(T* full, const T* part, long long n, SelectionWalk w) {
  for (long long j = element_index(); j < n; j += grid_size()) full[w.offset_of(j)] = part[j];
}

template <typename T>
__global__ void select_fill_kernel(T* full, T value, long long n, SelectionWalk w) {
  for (long long j = element_index(); j < n; j += grid_size()) full[w.offset_of(j)] = value;
}

// Threads that may share a position add atomically; a launch of one thread
// accumulates in selection order.
template <typename T>
__global__ void select_accumulate_kernel(T* full, const T* part, long long n, SelectionWalk w, bool shared) {
  for (long long j = element_index(); j < n; j += grid_size()) {
    if constexpr (kAtomicAccumulation<T>) {
      if (shared) {
        atomic_accumulate(&full[w.offset_of(j)], part[j]);
        continue;
      }
    }
    accumulate_into(full[w.offset_of(j)], part[j]);
  }
}

LaunchGeometry grid_stride_launch(int64_t n) { return fitted_launch(n < kGridStrideThreads ? n : kGridStrideThreads); }

}  // namespace

void launch_selection(SelectionMove move, int64_t dtype, void* full, void* part, int64_t n, const SelectionWalk& w,
                      bool distinct) {
  if (n <= 0) return;
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* f = static_cast<T*>(full);
    T* p = static_cast<T*>(part);
    const long long count = static_cast<long long>(n);
    switch (move) {
      case SelectionMove::kRead: {
        const LaunchGeometry g = grid_stride_launch(n);
        gpu_launch(select_read_kernel<T>, g.grid, g.block, static_cast<const T*>(f), p, count, w);
        break;
      }
      case SelectionMove::kWrite: {
        // A repeated position takes the later element, as on the host.
        const LaunchGeometry g = distinct ? grid_stride_launch(n) : serial_launch();
        gpu_launch(select_write_kernel<T>, g.grid, g.block, f, static_cast<const T*>(p), count, w);
        break;
      }
      case SelectionMove::kAccumulate: {
        const bool in_order = !distinct && !kAtomicAccumulation<T>;
        const LaunchGeometry g = in_order ? serial_launch() : grid_stride_launch(n);
        gpu_launch(select_accumulate_kernel<T>, g.grid, g.block, f, static_cast<const T*>(p), count, w, !distinct);
        break;
      }
    }
  });
}

void launch_selection_fill(int64_t dtype, void* full, const void* element, int64_t n, const SelectionWalk& w) {
  if (n <= 0) return;
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T value;
    std::memcpy(&value, element, sizeof(T));
    const LaunchGeometry g = grid_stride_launch(n);
    gpu_launch(select_fill_kernel<T>, g.grid, g.block, static_cast<T*>(full), value, static_cast<long long>(n), w);
  });
}

}  // namespace gpu
}  // namespace kelto
