#pragma once
// The broadcasting kernel of the elementwise front door: each result element
// from the operands' elements at its broadcast offsets, over a grid-stride
// loop of the full-block launch. `Element` is a functor of two elements.
// The elementwise choice reads its condition and two branches the same way.
#include <cstdint>

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"

namespace kelto {
namespace gpu {

template <typename Element, typename T, typename O>
__global__ void broadcast_kernel(const T* a, const T* b, O* out, long long n, element::BroadcastGeometry g) {
  const long long step = static_cast<long long>(gridDim.x) * blockDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += step) {
    int64_t oa, ob;
    g.offsets_of(i, oa, ob);
    out[i] = Element{}(a[oa], b[ob]);
  }
}

// n > 0 result elements laid out by `g`.
template <typename Element, typename T, typename O>
void launch_broadcast(const void* a, const void* b, void* out, int64_t n, const element::BroadcastGeometry& g) {
  const LaunchGeometry launch = full_block_launch(n);
  gpu_launch(broadcast_kernel<Element, T, O>, launch.grid, launch.block, static_cast<const T*>(a),
             static_cast<const T*>(b), static_cast<O*>(out), static_cast<long long>(n), g);
}

// out[i] = cond ? x : y at the broadcast offsets (cond, x, y as a, b, c of
// `g`); the condition is read as one byte per element.
template <typename T>
__global__ void broadcast_choice_kernel(const uint8_t* cond, const T* x, const T* y, T* out, long long n,
                                        element::BroadcastGeometry g) {
  const long long step = static_cast<long long>(gridDim.x) * blockDim.x;
  for (long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += step) {
    int64_t oc, ox, oy;
    g.offsets_of(i, oc, ox, oy);
    out[i] = cond[oc] != 0 ? x[ox] : y[oy];
  }
}

template <typename T>
void launch_broadcast_choice(const void* cond, const void* x, const void* y, void* out, int64_t n,
                             const element::BroadcastGeometry& g) {
  const LaunchGeometry launch = full_block_launch(n);
  gpu_launch(broadcast_choice_kernel<T>, launch.grid, launch.block, static_cast<const uint8_t*>(cond),
             static_cast<const T*>(x), static_cast<const T*>(y), static_cast<T*>(out), static_cast<long long>(n), g);
}

}  // namespace gpu
}  // namespace kelto
