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

// Inverse complementary error function: a rational first guess of the normal
// quantile, refined by Newton steps on erfc(x) - y. erfcinv(0) = +inf,
// erfcinv(2) = -inf, NaN outside [0, 2].
inline double erfcinv(double y) {
  if (!(y >= 0.0 && y <= 2.0)) return std::nan("");
  if (y == 0.0) return HUGE_VAL;
  if (y == 2.0) return -HUGE_VAL;
  if (y > 1.0) return -erfcinv(2.0 - y);
  // erfc(x) = 2 Q(x sqrt 2): z with Q(z) = y / 2, then x = z / sqrt 2.
  const double t = std::sqrt(-2.0 * std::log(y / 2.0));
  const double z = t - (2.515517 + t * (0.802853 + t * 0.010328)) / (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
  double x = z / 1.4142135623730951;
  const double two_over_root_pi = 1.1283791670955126;
  for (int step = 0; step < 4; ++step) {
    const double slope = -two_over_root_pi * std::exp(-x * x);
    if (slope == 0.0) break;
    x -= (std::erfc(x) - y) / slope;
  }
  return x;
}

inline float erfcinvf(float y) { return static_cast<float>(erfcinv(static_cast<double>(y))); }
