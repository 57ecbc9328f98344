#pragma once
// Accumulation into gradients on the GPU. Floating and complex elements add
// with device atomic adds (one per part), so threads may share a position;
// the other element types have no atomic add of their width and accumulate
// in one thread, in the host's order, with the host's per-type addition.
#include <type_traits>

#include "hardware/cpu/cpu_accumulate.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/complex_scalar.h"
#include "utils/convert.h"

namespace kelto {
namespace gpu {

template <typename T>
constexpr bool kAtomicAccumulation = std::is_floating_point_v<T> || is_complex_scalar<T>::value;

template <typename T>
__device__ __forceinline__ void atomic_accumulate(T* dst, T value) {
  if constexpr (is_complex_scalar<T>::value) {
    atomicAdd(&dst->real, value.real);
    atomicAdd(&dst->imag, value.imag);
  } else {
    atomicAdd(dst, value);
  }
}

// The single-thread launch of an in-order accumulation.
inline LaunchGeometry serial_launch() { return {dim3(1), dim3(1)}; }

}  // namespace gpu
}  // namespace kelto
