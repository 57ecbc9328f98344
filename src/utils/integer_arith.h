#pragma once
// Integer element arithmetic with the results the engine defines: sums,
// differences, products and negation wrap modulo the element width, and
// quotients never trap. Shared by the host and GPU kernels so both devices
// agree.
#include <cstdint>
#include <type_traits>

#include "utils/host_device.h"

namespace kelto {

namespace detail {
// The unsigned type the wrapping operations compute in: at least 32 bits, so
// narrow operands are not promoted to a signed int that could overflow.
template <typename T>
using wrap_unsigned_t = std::conditional_t<(sizeof(T) <= 4), uint32_t, uint64_t>;
}  // namespace detail

template <typename T>
KELTO_HOST_DEVICE inline T wrap_add(T a, T b) {
  using U = detail::wrap_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}

template <typename T>
KELTO_HOST_DEVICE inline T wrap_sub(T a, T b) {
  using U = detail::wrap_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}

template <typename T>
KELTO_HOST_DEVICE inline T wrap_mul(T a, T b) {
  using U = detail::wrap_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}

template <typename T>
KELTO_HOST_DEVICE inline T wrap_neg(T a) {
  return wrap_sub(T(0), a);
}

// a / b truncated toward zero. A zero divisor gives 0, and the most negative
// value divided by -1 gives itself (the wrapped true quotient).
template <typename T>
KELTO_HOST_DEVICE inline T checked_divide(T a, T b) {
  static_assert(std::is_integral_v<T>, "checked_divide is for integer quotients");
  if (b == 0) return T(0);
  if constexpr (std::is_signed_v<T>) {
    if (b == T(-1)) return wrap_neg(a);
  }
  return static_cast<T>(a / b);
}

}  // namespace kelto
