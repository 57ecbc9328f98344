#pragma once
// The engine's own complex element: real part first, then imaginary part, with
// no other data, so a buffer of n elements is 2n alternating reals.
#include "utils/host_device.h"

namespace complex_scalar {

template <typename T>
struct complex {
  T real;
  T imag;

  KELTO_HOST_DEVICE constexpr complex() : real(0), imag(0) {}
  KELTO_HOST_DEVICE constexpr complex(T re, T im = T(0)) : real(re), imag(im) {}
  template <typename U>
  KELTO_HOST_DEVICE constexpr explicit complex(const complex<U>& other)
      : real(static_cast<T>(other.real)), imag(static_cast<T>(other.imag)) {}
};

static_assert(sizeof(complex<float>) == 8, "complex64 is two floats");
static_assert(sizeof(complex<double>) == 16, "complex128 is two doubles");

}  // namespace complex_scalar
