#pragma once
// Arithmetic of the engine's complex element used by the reduction and matrix
// kernels (and by Eigen, which needs the operators): the plain formulas in the
// element precision, without scaling or special handling of infinities or NaN.
#include "tensor/complex_scalar.h"

namespace complex_scalar {

template <typename T>
inline complex<T> operator+(complex<T> a, complex<T> b) {
  return complex<T>(a.real + b.real, a.imag + b.imag);
}
template <typename T>
inline complex<T> operator-(complex<T> a, complex<T> b) {
  return complex<T>(a.real - b.real, a.imag - b.imag);
}
template <typename T>
inline complex<T> operator-(complex<T> a) {
  return complex<T>(-a.real, -a.imag);
}
template <typename T>
inline complex<T> operator*(complex<T> a, complex<T> b) {
  return complex<T>(a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real);
}
template <typename T>
inline complex<T>& operator+=(complex<T>& a, complex<T> b) {
  a = a + b;
  return a;
}
template <typename T>
inline complex<T>& operator-=(complex<T>& a, complex<T> b) {
  a = a - b;
  return a;
}
template <typename T>
inline complex<T>& operator*=(complex<T>& a, complex<T> b) {
  a = a * b;
  return a;
}
template <typename T>
inline bool operator==(complex<T> a, complex<T> b) {
  return a.real == b.real && a.imag == b.imag;
}
template <typename T>
inline bool operator!=(complex<T> a, complex<T> b) {
  return !(a == b);
}

}  // namespace complex_scalar
