#pragma once
// Device-side functions of CUDA C++ that GPU kernels may call, for the
// emulated build: atomicAdd (the only atomic the kernel style allows) and the
// math functions beyond <cmath>.
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelto {
namespace emulation {

// Adds through a compare-and-swap loop on the value's bits, so float and
// double accumulate atomically like integers.
template <typename T>
T atomic_add(T* address, T value) {
  static_assert(std::is_arithmetic_v<T>, "atomicAdd takes an arithmetic element");
  if constexpr (std::is_integral_v<T>) {
    return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
  } else {
    using Bits = std::conditional_t<sizeof(T) == 4, unsigned int, unsigned long long>;
    Bits* word = reinterpret_cast<Bits*>(address);
    Bits expected = __atomic_load_n(word, __ATOMIC_RELAXED);
    for (;;) {
      T old_value;
      std::memcpy(&old_value, &expected, sizeof(T));
      const T sum = old_value + value;
      Bits desired;
      std::memcpy(&desired, &sum, sizeof(T));
      if (__atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        return old_value;
    }
  }
}

}  // namespace emulation
}  // namespace kelto

inline int atomicAdd(int* address, int value) { return kelto::emulation::atomic_add(address, value); }
inline unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return kelto::emulation::atomic_add(address, value);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long value) {
  return kelto::emulation::atomic_add(address, value);
}
inline float atomicAdd(float* address, float value) { return kelto::emulation::atomic_add(address, value); }
inline double atomicAdd(double* address, double value) { return kelto::emulation::atomic_add(address, value); }

inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline double rsqrt(double x) { return 1.0 / std::sqrt(x); }
