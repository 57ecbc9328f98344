#pragma once
// Per-element formulas of activations and losses that the host kernels and
// the GPU kernels both call, so the two devices give the same bits.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hardware/cpu/cpu_extremum_order.h"
#include "hardware/elementwise/blocked_sum.h"
#include "hardware/elementwise/element_functions.h"
#include "utils/convert.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

// ---- activations and their gradients (g the upstream gradient). A gradient
// is written, not added, so a -0 from upstream stays -0. ReLU, leaky ReLU and
// hard sigmoid serve every real element type; the parameter `a` is already in
// the arithmetic of the element type.

template <typename T>
KELTO_HOST_DEVICE inline T relu(T x) {
  return x > T(0) ? x : T(0);
}

template <typename T>
KELTO_HOST_DEVICE inline T relu_gradient(T g, T x) {
  return x > T(0) ? g : T(0);
}

template <typename T, typename A>
KELTO_HOST_DEVICE inline T leaky_relu(T x, A a) {
  return x > T(0) ? x : static_cast<T>(x * a);
}

template <typename T, typename A>
KELTO_HOST_DEVICE inline T leaky_relu_gradient(T g, T x, A a) {
  return x > T(0) ? g : static_cast<T>(g * a);
}

template <typename T>
KELTO_HOST_DEVICE inline T elu(T x, T a) {
  return x > T(0) ? x : (exp(x) - T(1)) * a;
}

template <typename T>
KELTO_HOST_DEVICE inline T elu_gradient(T g, T x, T a) {
  return x > T(0) ? g : g * (exp(x) * a);
}

template <typename T>
KELTO_HOST_DEVICE inline T softsign(T x) {
  return x / (fabs(x) + T(1));
}

template <typename T>
KELTO_HOST_DEVICE inline T softsign_gradient(T g, T x) {
  const T d = fabs(x) + T(1);
  return g / (d * d);
}

template <typename T>
KELTO_HOST_DEVICE inline T hard_sigmoid(T x) {
  if (x >= static_cast<T>(3)) return static_cast<T>(1);
  if (x <= static_cast<T>(-3)) return static_cast<T>(0);
  return static_cast<T>(x / static_cast<T>(6) + static_cast<T>(0.5));
}

// Zero outside (-3, 3); a NaN input takes g / 6.
template <typename T>
KELTO_HOST_DEVICE inline T hard_sigmoid_gradient(T g, T x) {
  if (x <= static_cast<T>(-3) || x >= static_cast<T>(3)) return static_cast<T>(0);
  return static_cast<T>(g / static_cast<T>(6));
}

// Where two NaNs meet in an addition or a product, which one the result
// carries follows the operand order the compiler picks; the formulas below
// where that can happen give a NaN result one fixed bit pattern
// (settled_nan), so the host and the GPU give the same bytes.

// The sigmoid gradient from the forward output y, for every element type:
// conj((1 - y) y) g for complex elements, integers in the promoted integer
// arithmetic (wrapping; -fwrapv).
template <typename T>
KELTO_HOST_DEVICE inline T sigmoid_gradient(T g, T y) {
  if constexpr (is_complex_scalar<T>::value) {
    using C = decltype(T{}.real);
    const T d = T(C(1) - y.real, C(0) - y.imag) * y;
    return settled_nan(T(d.real, -d.imag) * g);
  } else if constexpr (std::is_floating_point_v<T>) {
    return ((T(1) - y) * y) * g;
  } else {
    return static_cast<T>((1 - y) * g * y);
  }
}

// The largest of the n elements x[base + k * stride] by the arg-extrema's
// scan: from the lowest finite value, only a strictly greater element, so a
// NaN never becomes it and a line of -inf keeps the start.
template <typename T>
KELTO_HOST_DEVICE inline T line_max(const T* x, int64_t base, int64_t stride, int64_t n) {
  T m = extremum_start<T, true>();
  for (int64_t k = 0; k < n; ++k)
    if (extremum_beats<T, true>(x[base + k * stride], m)) m = x[base + k * stride];
  return m;
}

// The softmax of one line of n elements, shifted by m (the line's maximum):
// exp(x - m) over their sum, which starts at 0, so a line of -inf gives
// 0 / 0 = NaN.
template <typename T>
KELTO_HOST_DEVICE inline void softmax_line(const T* x, T* y, int64_t base, int64_t stride, int64_t n, T m) {
  T s = T(0);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = base + k * stride;
    y[p] = exp(x[p] - m);
    s = s + y[p];
  }
  s = settled_nan(s);
  for (int64_t k = 0; k < n; ++k) y[base + k * stride] = y[base + k * stride] / s;
}

// The terms y_k g_k of one line, for the softmax gradient's inner sum.
template <typename T>
struct LineProductTerm {
  const T* y;
  const T* g;
  int64_t base, stride;
  KELTO_HOST_DEVICE T operator()(int64_t k) const {
    const int64_t p = base + k * stride;
    return y[p] * g[p];
  }
};

// The softmax gradient of one line of n elements (y the softmax output, g the
// incoming gradient): y_i g_i - y_i s with s the blocked sum of y_k g_k, so the
// line is read twice whatever its length. gi may be g.
template <typename T>
KELTO_HOST_DEVICE inline void softmax_line_gradient(const T* g, const T* y, T* gi, int64_t base, int64_t stride,
                                                    int64_t n) {
  const T s = blocked_sum_of<T>(n, LineProductTerm<T>{y, g, base, stride});
  if (stride == 1) {
    KELTO_LANES_SIMD
    for (int64_t p = base; p < base + n; ++p) gi[p] = settled_nan(y[p] * g[p] - y[p] * s);
    return;
  }
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = base + k * stride;
    gi[p] = settled_nan(y[p] * g[p] - y[p] * s);
  }
}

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

// ---- softmax cross-entropy, one row of n logits x[base + k * stride]

// The log-probabilities of the row into out. An all -inf row has an empty
// exponential sum, whose logarithm is taken of 1e-7 instead (single-precision
// constant, also for float64), so its log-probabilities are -inf, not NaN.
template <typename T>
KELTO_HOST_DEVICE inline void log_softmax_row(const T* x, T* out, int64_t base, int64_t stride, int64_t n) {
  const T m = line_max(x, base, stride, n);
  T s = T(0);
  for (int64_t k = 0; k < n; ++k) s = s + exp(x[base + k * stride] - m);
  s = settled_nan(s);
  const T lse = s != T(0) ? log(s) : log(s + static_cast<T>(1e-7f));
  for (int64_t k = 0; k < n; ++k) out[base + k * stride] = x[base + k * stride] - m - lse;
}

// The target-weighted sum of the row's log-probabilities; entries with a zero
// target are skipped, so an infinite log-probability there adds nothing.
template <typename T, typename L>
KELTO_HOST_DEVICE inline T weighted_row_sum(const L* target, const T* log_prob, int64_t base, int64_t stride,
                                            int64_t n) {
  T sum = T(0);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = base + k * stride;
    if (target[p] != 0) sum = sum + static_cast<T>(target[p]) * log_prob[p];
  }
  return sum;
}

// The row's softmax minus its one-hot target, into grad, before the scaling
// by the upstream gradient and the batch (softmax_cross_entropy_gradient).
// The exponential sum starts at the machine epsilon, so a row of -inf gives 0.
template <typename T, typename L>
KELTO_HOST_DEVICE inline void softmax_minus_target_row(const L* target, const T* x, T* grad, int64_t base,
                                                       int64_t stride, int64_t n) {
  const T m = line_max(x, base, stride, n);
  T s = std::numeric_limits<T>::epsilon();
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = base + k * stride;
    grad[p] = exp(x[p] - m);
    s = s + grad[p];
  }
  s = settled_nan(s);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = base + k * stride;
    grad[p] = grad[p] / s;
    if (target[p] == 1) grad[p] = grad[p] - T(1);
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T softmax_cross_entropy_gradient(T softmax_minus_target, T g, T batch) {
  return softmax_minus_target * g / batch;
}

// ---- negative log-likelihood of [N, C, P] log-probabilities (P = 1 for
// [N, C]) at labels [N, P] that are all classes below C

// Minus the mean of the labelled entries, summed sample by sample in position
// order; NaN without samples.
template <typename T, typename L>
KELTO_HOST_DEVICE inline T nll_mean(const L* labels, const T* input, int64_t N, int64_t C, int64_t P) {
  if (N < 1) return std::numeric_limits<T>::quiet_NaN();
  T sum = T(0);
  for (int64_t n = 0; n < N; ++n)
    for (int64_t s = 0; s < P; ++s) sum = sum - input[(n * C + labels[n * P + s]) * P + s];
  return sum / static_cast<T>(N * P);
}

// One entry of the gradient: -1 at a label and 0 elsewhere, times the upstream
// gradient g over the number of labels (so g = -1 gives -0 off the labels).
template <typename T>
KELTO_HOST_DEVICE inline T nll_gradient(T entry, T g, T labels) {
  return entry * g / labels;
}

// ---- batch normalisation

// A running statistic moved towards the batch one: batch (1 - momentum) +
// running momentum, the weights rounded to the element type, 1 - momentum
// formed in single precision.
template <typename T>
KELTO_HOST_DEVICE inline T running_blend(T running, T batch, float momentum) {
  return batch * static_cast<T>(1.0f - momentum) + running * static_cast<T>(momentum);
}

}  // namespace element
}  // namespace kelto
