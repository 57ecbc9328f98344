#pragma once
// Element rules and launch shapes shared by the GPU reduction, product and
// creation kernels. The element arithmetic is the host kernels' (integers wrap
// at their width, bool adds as logical or, complex adds part by part), so
// both devices agree bit for bit where the order of operations is the same.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "hardware/elementwise/element_ops.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/complex_scalar.h"
#include "utils/convert.h"
#include "utils/integer_arith.h"

namespace kelto {
namespace gpu {

// The global thread index, formed in 64 bits.
__device__ __forceinline__ int64_t thread_index() { return static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x; }

// Fused multiply-add and maximum (fmax: a NaN operand yields the other one)
// in the precision of the arguments.
__host__ __device__ __forceinline__ float math_fma(float a, float b, float c) { return fmaf(a, b, c); }
__host__ __device__ __forceinline__ double math_fma(double a, double b, double c) { return fma(a, b, c); }
__host__ __device__ __forceinline__ float math_fmax(float a, float b) { return fmaxf(a, b); }
__host__ __device__ __forceinline__ double math_fmax(double a, double b) { return fmax(a, b); }

template <typename T>
__host__ __device__ __forceinline__ T element_add(T a, T b) {
  return element::Arith<T>::add(a, b);
}

template <typename T>
struct ElementAdd {
  __host__ __device__ T operator()(const T& a, const T& b) const { return element_add(a, b); }
};

// s / k for a group of k elements: integer quotients truncate toward zero
// (computed in 64 bits, a zero count gives 0 instead of trapping), bool is
// true when the quotient of its 0/1 value is non-zero.
template <typename T>
__device__ __forceinline__ T divide_by_count(T s, int64_t k) {
  if constexpr (std::is_same_v<T, bool>) {
    return checked_divide<int64_t>(s ? 1 : 0, k) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(checked_divide<int64_t>(static_cast<int64_t>(s), k));
  } else if constexpr (is_complex_scalar<T>::value) {
    using P = decltype(T{}.real);
    return T(s.real / static_cast<P>(k), s.imag / static_cast<P>(k));
  } else {
    return s / static_cast<T>(k);
  }
}

// Atomic accumulation into global memory: float, double and 64-bit integers;
// a complex value as two additions, real part first.
__device__ __forceinline__ void atomic_accumulate(float* dst, float v) { atomicAdd(dst, v); }
__device__ __forceinline__ void atomic_accumulate(double* dst, double v) { atomicAdd(dst, v); }
__device__ __forceinline__ void atomic_accumulate(int64_t* dst, int64_t v) {
  atomicAdd(reinterpret_cast<unsigned long long*>(dst), static_cast<unsigned long long>(v));
}
template <typename P>
__device__ __forceinline__ void atomic_accumulate(complex_scalar::complex<P>* dst, complex_scalar::complex<P> v) {
  atomicAdd(&dst->real, v.real);
  atomicAdd(&dst->imag, v.imag);
}

// The 1024-thread rule (one block of n threads below 1024); nothing is
// launched for n == 0.
template <typename... Params, typename... Args>
void launch_fitted(void (*kernel)(Params...), int64_t n, Args... args) {
  if (n <= 0) return;
  const LaunchGeometry g = fitted_launch(n);
  gpu_launch(kernel, g.grid, g.block, args...);
}

// CUDA_GET_BLOCKS(n) blocks of 1024 threads; a count that is not positive in
// 32 bits raises the launch-blocks error.
template <typename... Params, typename... Args>
void launch_blocks_of(void (*kernel)(Params...), int64_t n, Args... args) {
  require_32_bit_count(n);
  const int blocks = CUDA_GET_BLOCKS(static_cast<int>(n));
  gpu_launch(kernel, dim3(static_cast<unsigned>(blocks)), dim3(kBlockThreads), args...);
}

}  // namespace gpu
}  // namespace kelto
