#pragma once
// Per-element formulas of activations and losses that the host kernels and
// the GPU kernels both call, so the two devices give the same bits.
#include <limits>

#include "hardware/elementwise/element_functions.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

// log(1 + exp(x)). Above 0 it is taken as x + log1p(exp(-x)), whose
// exponential stays below 1, so large inputs do not overflow to infinity;
// at and below 0 (and for NaN) the direct form is already exact.
template <typename T>
KELTO_HOST_DEVICE inline T softplus(T x) {
  return x > T(0) ? x + log1p(exp(-x)) : log1p(exp(x));
}

// g times the logistic function of x, the softplus gradient. Where exp(-x)
// overflows, 1 / (exp(-x) + 1) equals exp(x) to rounding, and that keeps the
// tiny gradients instead of flushing them to zero.
template <typename T>
KELTO_HOST_DEVICE inline T softplus_gradient(T g, T x) {
  const T e = exp(-x);
  return e <= std::numeric_limits<T>::max() ? g / (e + T(1)) : g * exp(x);
}

// A logarithm of the binary cross-entropy, bounded below by -100 (a NaN stays
// NaN).
template <typename T>
KELTO_HOST_DEVICE inline T bounded_log(T v) {
  const T l = log(v);
  return l < T(-100) ? T(-100) : l;
}

// The log terms of one element with target t and prediction p, each product
// rounded on its own.
template <typename T>
KELTO_HOST_DEVICE inline T binary_entropy_term(T t, T p) {
  return (T(1) - t) * bounded_log(T(1) - p) + t * bounded_log(p);
}

// The gradient of the mean binary cross-entropy of n elements at one element,
// with g the upstream gradient. p (1 - p) is bounded below by 1e-12 (the
// single-precision constant, also for float64) so p = 0 or 1 stays finite.
template <typename T>
KELTO_HOST_DEVICE inline T binary_entropy_gradient(T t, T p, T g, T n) {
  const T floor = static_cast<T>(1e-12f);
  T d = (T(1) - p) * p;
  if (floor > d) d = floor;  // a NaN passes through
  return (p - t) * g / (d * n);
}

}  // namespace element
}  // namespace kelto
