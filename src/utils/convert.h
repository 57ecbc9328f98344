#pragma once
// Element conversions with the results the engine defines where C++ leaves
// them undefined (NaN or out-of-range floating values to integers). Every
// conversion between element types, on every device, goes through here.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/host_device.h"

namespace kelto {

template <typename T>
struct is_complex_scalar : std::false_type {};
template <typename T>
struct is_complex_scalar<complex_scalar::complex<T>> : std::true_type {};

// Truncation toward zero; NaN and values outside the range give the smallest
// value of the width.
KELTO_HOST_DEVICE inline int32_t trunc_to_i32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

KELTO_HOST_DEVICE inline int64_t trunc_to_i64(double x) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// The real value a source element contributes to a real target (complex: its
// real part).
template <typename From>
KELTO_HOST_DEVICE inline auto real_part(From v) {
  if constexpr (is_complex_scalar<From>::value) {
    return v.real;
  } else {
    return v;
  }
}

// Converts one element. A bool source must be passed as its stored byte
// (uint8_t) so that non-normalised bytes keep their value.
template <typename To, typename From>
KELTO_HOST_DEVICE inline To convert_element(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_same_v<To, bool>) {
    if constexpr (is_complex_scalar<From>::value) {
      return v.real != 0 || v.imag != 0;
    } else {
      return v != 0;
    }
  } else if constexpr (is_complex_scalar<To>::value) {
    using C = decltype(To{}.real);
    if constexpr (is_complex_scalar<From>::value) {
      return To(static_cast<C>(v.real), static_cast<C>(v.imag));
    } else {
      return To(static_cast<C>(v), C(0));
    }
  } else {
    auto r = real_part(v);
    using R = decltype(r);
    if constexpr (std::is_floating_point_v<To>) {
      return static_cast<To>(r);
    } else if constexpr (std::is_floating_point_v<R>) {
      if constexpr (sizeof(To) == 8) {
        return static_cast<To>(trunc_to_i64(r));
      } else {
        return static_cast<To>(trunc_to_i32(r));  // then the low bits are kept
      }
    } else {
      return static_cast<To>(r);  // integer widening or low bits kept
    }
  }
}

}  // namespace kelto
