#pragma once
// Loop frame shared by the host elementwise kernels: the static even OpenMP
// split over 32-bit indices, the serial loop, and the rules by which bool and
// integer elements pass through floating-point functions.
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace kelto {
namespace cpu {

// A host tensor's elements as one dense array of T.
template <typename T, typename Tensorish>
inline T* data_of(Tensorish* t) {
  return static_cast<T*>(t->getRawData());
}

// One parallel region over [0, count); counts are below 2^31.
template <typename F>
inline void parallel_elements(int64_t count, F&& body) {
  const int32_t n = static_cast<int32_t>(count);
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < n; ++i) body(i);
}

template <typename F>
inline void serial_elements(int64_t count, F&& body) {
  for (int64_t i = 0; i < count; ++i) body(i);
}

template <typename T>
using part_t = decltype(T{}.real);

template <typename T>
inline std::complex<part_t<T>> to_std(T z) {
  return {z.real, z.imag};
}

template <typename T, typename P>
inline T from_std(std::complex<P> z) {
  return T(z.real(), z.imag());
}

// f applied to one element: float32 and float64 through their own precision,
// complex through the standard complex functions, integers through double and
// back by truncation (keeping the low bits), bool by a non-zero test (NaN is
// true).
template <typename T, typename F>
inline T apply_real_function(T x, const F& f) {
  if constexpr (std::is_same_v<T, bool>) {
    return f(static_cast<double>(x)) != 0.0;
  } else if constexpr (std::is_integral_v<T>) {
    return convert_element<T>(f(static_cast<double>(x)));
  } else if constexpr (std::is_floating_point_v<T>) {
    return f(x);
  } else {
    return from_std<T>(f(to_std(x)));
  }
}

// The runtime dtype refusal of the arithmetic kernels.
[[noreturn]] inline void refuse_dtype(int64_t dtype) { ErrorMsg("Not valid dtype " + std::to_string(dtype)); }


template <typename F>
inline void dispatch_or_refuse(int64_t code, F&& f) {
  if (!dispatch_dtype(code, f)) refuse_dtype(code);
}

}  // namespace cpu
}  // namespace kelto
