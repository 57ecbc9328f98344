#pragma once
// Element-type codes and the one switch that maps a code to its C++ type.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/convert.h"

namespace kelto {

enum DtypeCode : int64_t {
  kBool = 0,
  kUint8 = 1,
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kInt64 = 5,
  kFloat32 = 6,
  kFloat64 = 7,
  kComplex64 = 8,
  kComplex128 = 9,
  kNoType = 10,  // inside type promotion only
};

template <typename T>
struct type_tag {
  using type = T;
};

// Element size in bytes of a dtype code; 0 for a code outside 0..9.
constexpr size_t dtype_size(int64_t code) {
  constexpr size_t sizes[] = {1, 1, 1, 2, 4, 8, 4, 8, 8, 16};
  return (code >= 0 && code <= 9) ? sizes[code] : 0;
}

constexpr bool valid_dtype(int64_t code) { return code >= 0 && code <= 9; }

// Calls f(type_tag<T>{}) with the element type of `code`; returns false (and
// calls nothing) for a code outside 0..9. Dispatch happens once per call, never
// per element.
template <typename F>
bool dispatch_dtype(int64_t code, F&& f) {
  switch (code) {
    case kBool: f(type_tag<bool>{}); return true;
    case kUint8: f(type_tag<uint8_t>{}); return true;
    case kInt8: f(type_tag<int8_t>{}); return true;
    case kInt16: f(type_tag<int16_t>{}); return true;
    case kInt32: f(type_tag<int32_t>{}); return true;
    case kInt64: f(type_tag<int64_t>{}); return true;
    case kFloat32: f(type_tag<float>{}); return true;
    case kFloat64: f(type_tag<double>{}); return true;
    case kComplex64: f(type_tag<complex_scalar::complex<float>>{}); return true;
    case kComplex128: f(type_tag<complex_scalar::complex<double>>{}); return true;
    default: return false;
  }
}

// As dispatch_dtype, refusing other codes with the standard invalid-argument
// error.
template <typename F>
void dispatch_dtype_or_throw(int64_t code, F&& f) {
  if (!dispatch_dtype(code, f)) throw std::invalid_argument("Invalid data type");
}

// The eight real element types (codes 0..7): f is instantiated for them only.
template <typename F>
bool dispatch_real_dtype(int64_t code, F&& f) {
  if (code < kBool || code > kFloat64) return false;
  dispatch_dtype(code, [&](auto tag) {
    if constexpr (!is_complex_scalar<typename decltype(tag)::type>::value) f(tag);
  });
  return true;
}

template <typename F>
void dispatch_real_or_throw(int64_t code, F&& f) {
  if (!dispatch_real_dtype(code, f)) throw std::invalid_argument("Invalid data type");
}

// The floating and complex element types (codes 6..9).
template <typename F>
bool dispatch_floating_dtype(int64_t code, F&& f) {
  if (code < kFloat32 || code > kComplex128) return false;
  dispatch_dtype(code, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || is_complex_scalar<T>::value) f(tag);
  });
  return true;
}

}  // namespace kelto
