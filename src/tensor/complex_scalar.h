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

// Arithmetic in the precision of the parts, with the plain formulas: no scaling
// against overflow and no special cases for infinite or NaN parts. A real
// operand takes part as (s, 0), and its zero part is really multiplied.
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> operator+(const complex<T>& a, const complex<T>& b) {
  return complex<T>(a.real + b.real, a.imag + b.imag);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> operator-(const complex<T>& a, const complex<T>& b) {
  return complex<T>(a.real - b.real, a.imag - b.imag);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> operator-(const complex<T>& a) {
  return complex<T>(-a.real, -a.imag);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> operator*(const complex<T>& a, const complex<T>& b) {
  return complex<T>(a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> operator/(const complex<T>& a, const complex<T>& b) {
  const T d = b.real * b.real + b.imag * b.imag;
  return complex<T>((a.real * b.real + a.imag * b.imag) / d, (a.imag * b.real - a.real * b.imag) / d);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T>& operator+=(complex<T>& a, const complex<T>& b) {
  return a = a + b;
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T>& operator-=(complex<T>& a, const complex<T>& b) {
  return a = a - b;
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T>& operator*=(complex<T>& a, const complex<T>& b) {
  return a = a * b;
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T>& operator/=(complex<T>& a, const complex<T>& b) {
  return a = a / b;
}
// Both parts equal (IEEE comparison, so a NaN part is never equal).
template <typename T>
KELTO_HOST_DEVICE constexpr bool operator==(const complex<T>& a, const complex<T>& b) {
  return a.real == b.real && a.imag == b.imag;
}
template <typename T>
KELTO_HOST_DEVICE constexpr bool operator!=(const complex<T>& a, const complex<T>& b) {
  return !(a == b);
}
template <typename T>
KELTO_HOST_DEVICE constexpr complex<T> conj(const complex<T>& a) {
  return complex<T>(a.real, -a.imag);
}

static_assert(sizeof(complex<float>) == 8, "complex64 is two floats");
static_assert(sizeof(complex<double>) == 16, "complex128 is two doubles");

}  // namespace complex_scalar
