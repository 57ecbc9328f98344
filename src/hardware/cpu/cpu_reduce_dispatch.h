#pragma once
// Element-type dispatch of the host reduction and sort kernels; only the
// element types of a family are instantiated.
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "tensor/dtypes.h"
#include "utils/convert.h"

namespace kelto {

// Calls f(type_tag<T>{}) for the eight real dtypes; false for any other code.
template <typename F>
bool dispatch_real_dtype(int64_t code, F&& f) {
  if (code < kBool || code > kFloat64) return false;
  return dispatch_dtype(code, [&](auto tag) {
    if constexpr (!is_complex_scalar<typename decltype(tag)::type>::value) f(tag);
  });
}

template <typename F>
void dispatch_real_dtype_or_throw(int64_t code, F&& f) {
  if (!dispatch_real_dtype(code, f)) throw std::invalid_argument("Invalid data type");
}

// Calls f(type_tag<T>{}) for float32, float64, complex64 and complex128.
template <typename F>
bool dispatch_floating_dtype(int64_t code, F&& f) {
  if (code < kFloat32 || code > kComplex128) return false;
  return dispatch_dtype(code, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || is_complex_scalar<T>::value) f(tag);
  });
}

}  // namespace kelto
