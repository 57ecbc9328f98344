#pragma once
// Element rules shared by the host reduction kernels: accumulation stays in the
// element type (integers wrap, bool is a logical or, complex adds part by
// part), and integer quotients truncate toward zero.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "hardware/elementwise/element_functions.h"
#include "tensor/complex_scalar.h"
#include "utils/convert.h"

namespace kelto {
namespace reduce_element {

using element::part_t;

template <typename T>
inline T add(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return a || b;
  } else if constexpr (is_complex_scalar<T>::value) {
    return a + b;
  } else {
    return static_cast<T>(a + b);  // narrow types wrap through int
  }
}

template <typename T>
inline T mul(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return a && b;
  } else if constexpr (is_complex_scalar<T>::value) {
    return a * b;
  } else {
    return static_cast<T>(a * b);
  }
}

// s / n for a positive count n, in the element type's own division.
template <typename T>
inline T divide_by_count(T s, int64_t n) {
  if constexpr (std::is_same_v<T, bool>) {
    return (static_cast<int64_t>(s) / n) != 0;
  } else if constexpr (is_complex_scalar<T>::value) {
    using P = part_t<T>;
    return T(s.real / static_cast<P>(n), s.imag / static_cast<P>(n));
  } else if constexpr (std::is_floating_point_v<T>) {
    return s / static_cast<T>(n);
  } else {
    return static_cast<T>(static_cast<int64_t>(s) / n);
  }
}

// Square root in the element type: floating types in their own precision,
// integers through double and back (truncating), bool unchanged.
template <typename T>
inline T element_sqrt(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_same_v<T, float>) {
    return std::sqrt(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::sqrt(v);
  } else {
    return convert_element<T>(std::sqrt(static_cast<double>(v)));
  }
}

}  // namespace reduce_element
}  // namespace kelto
