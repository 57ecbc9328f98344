#pragma once
// The one way GPU sources launch kernels. Rules for every GPU source (.cu and
// GPU host code), so the emulated build can run them on the CPU:
// - launch only through gpu_launch / gpu_launch_with_barriers below, never with
//   <<<...>>>; a kernel that uses __syncthreads or __shared__ goes through
//   gpu_launch_with_barriers (the emulation runs its threads as fibers);
// - no warp-level primitives, no dynamic parallelism, no dynamic shared memory,
//   and no block waits for another block: finish cross-block work with a
//   second launch;
// - the only atomic is atomicAdd; Thrust only through its public API;
// - element conversions, wrapping arithmetic and integer division go through
//   the shared helpers (utils/convert.h and friends), so CPU and GPU agree;
// - kernel pointer arguments are device memory of the launching GPU (pool
//   buffers or cudaMalloc), never host memory; kernels do not throw.
// Every launch goes to the legacy default stream with no status check.
#if !defined(KELTO_GPU_EMULATED) && !defined(__CUDACC__)
#error "gpu_launch.h belongs in kernel sources (.cu)"
#endif
#include <cstdint>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_blocks.h"

#if defined(KELTO_GPU_EMULATED)
#include <type_traits>

#include "hardware/gpu/emulation/device_functions.h"
#include "hardware/gpu/emulation/emulated_launch.h"
#endif

namespace kelto {
namespace gpu {

struct LaunchGeometry {
  dim3 grid;
  dim3 block;
};

// The fitted launch: one block of exactly n threads below 1024, else blocks of
// 1024 covering n. Callers launch nothing for n == 0.
inline LaunchGeometry fitted_launch(int64_t n) {
  require_32_bit_count(n);
  if (n < static_cast<int64_t>(kBlockThreads)) return {dim3(1), dim3(static_cast<unsigned>(n))};
  return {dim3(static_cast<unsigned>((n + kBlockThreads - 1) / kBlockThreads)), dim3(kBlockThreads)};
}

#if defined(KELTO_GPU_EMULATED)
template <typename A>
const void* pointer_argument(const A& a) {
  if constexpr (std::is_pointer_v<A>) {
    return static_cast<const void*>(a);
  } else {
    return nullptr;
  }
}
#endif

template <typename... Params, typename... Args>
void gpu_launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args... args) {
#if defined(KELTO_GPU_EMULATED)
  if (!emulation::admit_launch(grid, block, {pointer_argument(args)...})) return;
  emulation::run_grid(grid, block, [&] { kernel(static_cast<Params>(args)...); });
#else
  kernel<<<grid, block>>>(static_cast<Params>(args)...);
#endif
}

template <typename... Params, typename... Args>
void gpu_launch_with_barriers(void (*kernel)(Params...), dim3 grid, dim3 block, Args... args) {
#if defined(KELTO_GPU_EMULATED)
  if (!emulation::admit_launch(grid, block, {pointer_argument(args)...})) return;
  auto body = [&] { kernel(static_cast<Params>(args)...); };
  emulation::run_grid_with_barriers(
      grid, block, [](void* context) { (*static_cast<decltype(body)*>(context))(); }, &body);
#else
  kernel<<<grid, block>>>(static_cast<Params>(args)...);
#endif
}

}  // namespace gpu
}  // namespace kelto
