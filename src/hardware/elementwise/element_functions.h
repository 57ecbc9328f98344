#pragma once
// The floating-point functions the elementwise kernels apply, shared by the
// host and GPU kernels so both devices run one formula per element type:
// float32 through the single-precision routine, float64 through the double
// one, complex elements through the complex function of their precision. On
// the host (and in the emulated GPU build) these are the C library's routines;
// in real device code they are CUDA's device library and Thrust's complex
// functions.
#include <cmath>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/convert.h"
#include "utils/host_device.h"

// nvcc sees the same declarations in its host and device passes (its kernel
// registration needs that); only the device pass calls Thrust.
#include <complex>
#if defined(__CUDACC__)
#include <thrust/complex.h>
#endif

namespace kelto {
namespace element {

template <typename T>
struct part {
  using type = T;
};
template <typename T>
struct part<complex_scalar::complex<T>> {
  using type = T;
};
// The component type of a complex element, the element type otherwise.
template <typename T>
using part_t = typename part<T>::type;

#define KELTO_REAL_FUNCTION(name)                                               \
  KELTO_HOST_DEVICE inline float name(float x) { return ::name##f(x); }         \
  KELTO_HOST_DEVICE inline double name(double x) { return ::name(x); }

KELTO_REAL_FUNCTION(exp)
KELTO_REAL_FUNCTION(log)
KELTO_REAL_FUNCTION(log1p)
KELTO_REAL_FUNCTION(sqrt)
KELTO_REAL_FUNCTION(sin)
KELTO_REAL_FUNCTION(cos)
KELTO_REAL_FUNCTION(tan)
KELTO_REAL_FUNCTION(asin)
KELTO_REAL_FUNCTION(acos)
KELTO_REAL_FUNCTION(atan)
KELTO_REAL_FUNCTION(sinh)
KELTO_REAL_FUNCTION(cosh)
KELTO_REAL_FUNCTION(tanh)
KELTO_REAL_FUNCTION(floor)
KELTO_REAL_FUNCTION(ceil)
KELTO_REAL_FUNCTION(round)
KELTO_REAL_FUNCTION(fabs)

#undef KELTO_REAL_FUNCTION

KELTO_HOST_DEVICE inline float pow(float x, float y) { return ::powf(x, y); }
KELTO_HOST_DEVICE inline double pow(double x, double y) { return ::pow(x, y); }
KELTO_HOST_DEVICE inline float fmod(float x, float y) { return ::fmodf(x, y); }
KELTO_HOST_DEVICE inline double fmod(double x, double y) { return ::fmod(x, y); }

#if defined(__CUDA_ARCH__)
template <typename P>
KELTO_HOST_DEVICE inline thrust::complex<P> to_library(complex_scalar::complex<P> z) {
  return thrust::complex<P>(z.real, z.imag);
}
#define KELTO_COMPLEX_LIBRARY thrust
#else
template <typename P>
inline std::complex<P> to_library(complex_scalar::complex<P> z) {
  return std::complex<P>(z.real, z.imag);
}
#define KELTO_COMPLEX_LIBRARY std
#endif

template <typename Z>
KELTO_HOST_DEVICE inline auto from_library(const Z& z) {
  return complex_scalar::complex<decltype(z.real())>(z.real(), z.imag());
}

#define KELTO_COMPLEX_FUNCTION(name)                                                        \
  template <typename P>                                                                     \
  KELTO_HOST_DEVICE inline complex_scalar::complex<P> name(complex_scalar::complex<P> z) { \
    return from_library(KELTO_COMPLEX_LIBRARY::name(to_library(z)));                       \
  }

KELTO_COMPLEX_FUNCTION(exp)
KELTO_COMPLEX_FUNCTION(log)
KELTO_COMPLEX_FUNCTION(sqrt)
KELTO_COMPLEX_FUNCTION(sin)
KELTO_COMPLEX_FUNCTION(cos)
KELTO_COMPLEX_FUNCTION(tan)
KELTO_COMPLEX_FUNCTION(asin)
KELTO_COMPLEX_FUNCTION(acos)
KELTO_COMPLEX_FUNCTION(atan)
KELTO_COMPLEX_FUNCTION(sinh)
KELTO_COMPLEX_FUNCTION(cosh)
KELTO_COMPLEX_FUNCTION(tanh)

#undef KELTO_COMPLEX_FUNCTION

template <typename P>
KELTO_HOST_DEVICE inline complex_scalar::complex<P> pow(complex_scalar::complex<P> z, complex_scalar::complex<P> w) {
  return from_library(KELTO_COMPLEX_LIBRARY::pow(to_library(z), to_library(w)));
}

// The magnitude, without intermediate overflow.
template <typename P>
KELTO_HOST_DEVICE inline P magnitude(complex_scalar::complex<P> z) {
  return KELTO_COMPLEX_LIBRARY::abs(to_library(z));
}

#undef KELTO_COMPLEX_LIBRARY

// One functor per function, so a kernel (host loop or GPU launch) takes the
// function as a plain value.
#define KELTO_FUNCTION_OBJECT(name)                       \
  struct name##_function {                                \
    template <typename V>                                 \
    KELTO_HOST_DEVICE V operator()(V v) const {           \
      return name(v);                                     \
    }                                                     \
  };

KELTO_FUNCTION_OBJECT(exp)
KELTO_FUNCTION_OBJECT(log)
KELTO_FUNCTION_OBJECT(sqrt)
KELTO_FUNCTION_OBJECT(sin)
KELTO_FUNCTION_OBJECT(cos)
KELTO_FUNCTION_OBJECT(tan)
KELTO_FUNCTION_OBJECT(asin)
KELTO_FUNCTION_OBJECT(acos)
KELTO_FUNCTION_OBJECT(atan)
KELTO_FUNCTION_OBJECT(sinh)
KELTO_FUNCTION_OBJECT(cosh)
KELTO_FUNCTION_OBJECT(tanh)

#undef KELTO_FUNCTION_OBJECT

// f applied to one element: float32 and float64 through their own precision,
// complex through the complex function, integers through double and back by
// truncation (keeping the low bits), bool by a non-zero test (NaN is true).
template <typename T, typename F>
KELTO_HOST_DEVICE inline T apply_real_function(T x, const F& f) {
  if constexpr (std::is_same_v<T, bool>) {
    return f(static_cast<double>(x)) != 0.0;
  } else if constexpr (std::is_integral_v<T>) {
    return convert_element<T>(f(static_cast<double>(x)));
  } else {
    return f(x);
  }
}

}  // namespace element
}  // namespace kelto
