#pragma once
// Element-type codes, the one switch that maps a code to its C++ type and the
// named sets of codes dispatched through it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/convert.h"
#include "utils/error.h"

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

// The element types of a sum from `in_code` into `out_code`: f(type_tag<T>{},
// type_tag<A>{}) with A = T for a sum in the input's own type, or A = int64
// for a bool or integer input summed into int64 (each element widened as it
// is read, so no widened copy of the input is made). Other pairs raise.
template <typename F>
void dispatch_sum_types_or_throw(int64_t in_code, int64_t out_code, F&& f) {
  dispatch_dtype_or_throw(in_code, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if (out_code == in_code) return f(tag, tag);
    if constexpr (std::is_integral_v<T>) {
      if (out_code == kInt64) return f(tag, type_tag<int64_t>{});
    }
    ErrorMsg("a sum of dtype " + std::to_string(in_code) + " cannot be written as dtype " + std::to_string(out_code));
  });
}

// The sets of the simulator's kernels: each calls f once for a code in the set
// and raises `refusal` (the engine's runtime error) for any other code.

// float32 and float64: f(type_tag<float or double>{}).
template <typename F>
void dispatch_real_floating_or_refuse(int64_t code, const char* refusal, F&& f) {
  if (code != kFloat32 && code != kFloat64) ErrorMsg(refusal);
  dispatch_dtype(code, [&](auto tag) {
    if constexpr (std::is_floating_point_v<typename decltype(tag)::type>) f(tag);
  });
}

// complex64 and complex128: f(type_tag<complex<float or double>>{}).
template <typename F>
void dispatch_complex_or_refuse(int64_t code, const char* refusal, F&& f) {
  if (code != kComplex64 && code != kComplex128) ErrorMsg(refusal);
  dispatch_dtype(code, [&](auto tag) {
    if constexpr (is_complex_scalar<typename decltype(tag)::type>::value) f(tag);
  });
}

// complex64 and complex128 by the type of their parts, for kernels that walk a
// complex buffer as pairs of reals: f(type_tag<float or double>{}).
template <typename F>
void dispatch_complex_parts_or_refuse(int64_t code, const char* refusal, F&& f) {
  dispatch_complex_or_refuse(code, refusal, [&](auto tag) {
    using T = typename decltype(tag)::type;
    f(type_tag<decltype(T::real)>{});
  });
}

// float32, float64, complex64 and complex128 by the type of their parts:
// f(type_tag<float or double>{}, is_complex).
template <typename F>
void dispatch_floating_parts_or_refuse(int64_t code, const char* refusal, F&& f) {
  if (!dispatch_floating_dtype(code, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (is_complex_scalar<T>::value) {
          f(type_tag<decltype(T::real)>{}, true);
        } else {
          f(tag, false);
        }
      })) {
    ErrorMsg(refusal);
  }
}

}  // namespace kelto
