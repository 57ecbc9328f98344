/*
 * Runs the activation functions and their gradients on the host, one flat loop per elementwise
 * function and one pass per line of the chosen axis for softmax. The entry functions at the end
 * turn a tensor's dtype into a type T, take raw pointers and call the template for T. That one
 * dtype (the input's going forward, grad_out's going backward) is applied to every tensor of the
 * call, so they must agree in type and layout. Floating types mostly use the shared element
 * functions, while integer types often compute in double and convert back. The sigmoid, tanh and
 * softmax gradients read the forward output y, the others the forward input x.
 */
#include "hardware/cpu/nn/cpu_activations.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "hardware/cpu/cpu_vector_exp.h"
#include "hardware/elementwise/nn_element_functions.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/integer_arith.h"
#include "utils/convert.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

using complex_scalar::complex;

// Runs f(i) for every element index, split evenly over the OpenMP team.
template <typename F>
void for_each_element(int64_t n, F f) {
  // Threads take chunks as they become free, so there is no order between elements of different
  // chunks: f(i) may write only what belongs to element i.
  const int64_t count = n;
#pragma omp parallel for schedule(dynamic, kelto::kChunkElements) num_threads(kelto::engine_threads_for(count))
  for (int64_t i = 0; i < count; ++i) f(i);
}

template <typename T>
T* data_of(Tensor* t) {
  // The cast is unchecked; T has to be the element type the dispatcher found.
  return static_cast<T*>(t->getRawData());
}

// The activation parameter in the arithmetic of T: widened for float64, as is
// for float32, truncated to the element type for the integer types.
template <typename T>
auto param_as(float alpha) {
  // The return type follows T. Widening keeps the float's value, so 0.01f becomes 0.0099999998 in
  // double, not 0.01; for int32 it becomes 0, and 2.7 becomes 2.
  if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(alpha);
  } else if constexpr (std::is_same_v<T, float>) {
    return alpha;
  } else {
    return kelto::convert_element<T>(alpha);
  }
}

template <typename T>
T to_element(double v) {
  // Integer branches that compute in double come back to T here, so they share one conversion
  // rule.
  return kelto::convert_element<T>(v);
}

// ---- ReLU, leaky ReLU, ELU

template <typename T>
void cpu_relu_forward_templates_impl_naive(T* in, T* out, long long n) {
  for_each_element(n, [=](int64_t i) { out[i] = kelto::element::relu(in[i]); });
}

// The incoming gradient and the forward input are read at the same flat index; x is needed because
// the slope depends on its sign.
template <typename T>
void cpu_relu_backward_templates_impl_naive(T* grad_out, T* x, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) { grad_in[i] = kelto::element::relu_gradient(grad_out[i], x[i]); });
}

template <typename T>
void cpu_leaky_relu_forward_templates_impl_naive(T* in, T* out, long long n, float alpha) {
  // Converted once, before the loop, so every element uses the same slope.
  const auto a = param_as<T>(alpha);
  for_each_element(n, [=](int64_t i) { out[i] = kelto::element::leaky_relu(in[i], a); });
}

template <typename T>
void cpu_leaky_relu_backward_templates_impl_naive(T* grad_out, T* x, T* grad_in, long long n, float alpha) {
  // The same conversion as in the forward pass, so both passes use the same slope for a given T.
  const auto a = param_as<T>(alpha);
  for_each_element(n, [=](int64_t i) { grad_in[i] = kelto::element::leaky_relu_gradient(grad_out[i], x[i], a); });
}

// Positive integers pass through unchanged; the rest take (e^x - 1) * a in double, with a already
// truncated. For int32, x = -1 and alpha = 2.7, a is 2 and the result -1.26 becomes -1.
template <typename T>
void cpu_elu_forward_templates_impl_naive(T* in, T* out, long long n, float alpha) {
  const auto a = param_as<T>(alpha);
  for_each_element(n, [=](int64_t i) {
    const T x = in[i];
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = kelto::element::elu(x, a);
    } else if (x > T(0)) {
      out[i] = x;
    } else {
      out[i] = to_element<T>((std::exp(static_cast<double>(x)) - 1.0) * static_cast<double>(a));
    }
  });
}

// Only the floating branch uses a. For int32 and alpha = 2.7 the integer factor is 2 at x = 0, but
// at x = -1 it is 0.99 and becomes 0, so no gradient passes.
template <typename T>
void cpu_elu_backward_templates_impl_naive(T* grad_out, T* x, T* grad_in, long long n, float alpha) {
  const auto a = param_as<T>(alpha);
  for_each_element(n, [=](int64_t i) {
    if constexpr (std::is_floating_point_v<T>) {
      grad_in[i] = kelto::element::elu_gradient(grad_out[i], x[i], a);
    } else if (x[i] > T(0)) {
      grad_in[i] = grad_out[i];
    } else {
      // The factor is truncated after the product with the unconverted alpha.
      const T factor = to_element<T>(std::exp(static_cast<double>(x[i])) * static_cast<double>(alpha));
      // Narrow types multiply as int and are cut back to T: for int8, 100 * 2 = 200 is stored as
      // -56.
      grad_in[i] = static_cast<T>(grad_out[i] * factor);
    }
  });
}

// ---- softplus, softsign, hard sigmoid

template <typename T>
void cpu_softplus_forward_templates_impl_naive(T* in, T* out, long long n) {
  for_each_element(n, [=](int64_t i) {
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = kelto::element::softplus(in[i]);
    } else if constexpr (std::is_same_v<T, bool>) {
      // Softplus is positive for both inputs (0.69 at 0, 1.31 at 1), so as a bool it is true.
      out[i] = true;
    } else {
      // The fraction is lost only at the end: for int32, 0 gives 0.69 and becomes 0, and 3 gives
      // 3.05 and becomes 3.
      out[i] = to_element<T>(kelto::element::softplus(static_cast<double>(in[i])));
    }
  });
}

template <typename T>
void cpu_softplus_backward_templates_impl_naive(T* grad_out, T* x, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) {
    if constexpr (std::is_floating_point_v<T>) {
      grad_in[i] = kelto::element::softplus_gradient(grad_out[i], x[i]);
    } else if constexpr (std::is_same_v<T, bool>) {
      grad_in[i] = grad_out[i];
    } else {
      // The gradient goes into the double computation, so truncation comes after the product: a
      // gradient of 3 at x = 0 gives 3 * 0.5 = 1.5, stored as 1. Truncating the factor first, as
      // ELU does, would give 0.
      grad_in[i] = to_element<T>(
          kelto::element::softplus_gradient(static_cast<double>(grad_out[i]), static_cast<double>(x[i])));
    }
  });
}

template <typename T>
void cpu_softsign_forward_templates_impl_naive(T* in, T* out, long long n) {
  for_each_element(n, [=](int64_t i) {
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = kelto::element::softsign(in[i]);
    } else if constexpr (std::is_same_v<T, bool>) {
      // The input is already the answer: 0 maps to 0, and 1 maps to 0.5, which is nonzero.
      out[i] = in[i];
    } else {
      const double v = static_cast<double>(in[i]);
      // The quotient is below 1 in magnitude for integers of up to 32 bits, so it truncates to 0:
      // 9 gives 0.9, then 0.
      out[i] = to_element<T>(v / (std::fabs(v) + 1.0));
    }
  });
}

// Integers divide the gradient by (|x| + 1)^2 in integer arithmetic: for x = -2 and a gradient of
// 20, d is 3, the square 9 and the result 2.
template <typename T>
void cpu_softsign_backward_templates_impl_naive(T* grad_out, T* x, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) {
    if constexpr (std::is_floating_point_v<T>) {
      grad_in[i] = kelto::element::softsign_gradient(grad_out[i], x[i]);
    } else if constexpr (std::is_same_v<T, bool>) {
      grad_in[i] = grad_out[i];
    } else {
      const T d = to_element<T>(std::fabs(static_cast<double>(x[i])) + 1.0);
      // d * d in 32-bit arithmetic for the narrow types, in the element width
      // otherwise (wrapping; -fwrapv).
      using W = std::conditional_t<(sizeof(T) < 4), int32_t, T>;
      const W square = static_cast<W>(static_cast<W>(d) * static_cast<W>(d));
      // The wrapped square can be zero (x = 65535 in int32 gives d = 65536, whose square is 2^32),
      // so the division goes through checked_divide and not a bare /.
      grad_in[i] = static_cast<T>(kelto::checked_divide<W>(static_cast<W>(grad_out[i]), square));
    }
  });
}

template <typename T>
void cpu_hard_sigmoid_forward_templates_impl_naive(T* x, T* out, long long n) {
  for_each_element(n, [=](int64_t i) { out[i] = kelto::element::hard_sigmoid(x[i]); });
}

// Shares its name with the entry function further down; this one is the template over raw
// pointers.
template <typename T>
void cpu_hard_sigmoid_backward_templates(T* grad_out, T* x, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) { grad_in[i] = kelto::element::hard_sigmoid_gradient(grad_out[i], x[i]); });
}

// ---- softmax

struct SoftmaxLines {
  int64_t n;      // extent of the axis
  int64_t s;      // element stride of the axis
  int64_t lines;  // element count / n
  int64_t span;   // n * s

  // The extent divides numel, so it must not be zero, and axis must already be a valid index.
  // Members are initialised in declaration order, so n and s have to stay declared before span.
  SoftmaxLines(Tensor* t, int axis)
      : n(t->shape[axis]), s(t->strides[axis]), lines(t->numel / t->shape[axis]), span(n * s) {}
  int64_t start(int64_t j) const { return (j / s) * span + (j % s); }
};

// line_max and softmax_line for a dense float32 line, with the same bits: the
// maximum in vector steps (NaN skipped alike; of equal zeros either may come
// out, and x - m is the same for both), the exponentials sixteen at a time
// (the C library's bits), the sum in the same order.
void dense_float_softmax_line(const float* x, float* y, int64_t n) {
  float m = kelto::extremum_start<float, true>();
#pragma omp simd reduction(max : m)
  for (int64_t k = 0; k < n; ++k) m = x[k] > m ? x[k] : m;
#pragma omp simd
  // Subtracting the maximum cancels out in the quotient but keeps finite inputs from overflowing
  // the exponential: 1000 and 1001 become -1 and 0, giving 0.269 and 0.731, where e^1000 would be
  // infinite in float.
  for (int64_t k = 0; k < n; ++k) y[k] = x[k] - m;
  kelto::cpu::exp_floats(y, y, n);
  float s = 0.0f;
  // Left without a simd reduction on purpose: splitting the sum over lanes would change the order
  // of the roundings, and so the bits.
  for (int64_t k = 0; k < n; ++k) s = s + y[k];
  s = kelto::element::settled_nan(s);
#pragma omp simd
  for (int64_t k = 0; k < n; ++k) y[k] = y[k] / s;
}

template <typename T>
void cpu_full_softmax_forward_templates_impl_naive(T* x, T* y, int axis, Tensor* geometry) {
  const SoftmaxLines g(geometry, axis);
  const int64_t lines = g.lines;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(g.n)) num_threads(kelto::engine_threads_for(lines * g.n))
  // Lines share no elements, so each can be handled by any thread.
  for (int64_t j = 0; j < lines; ++j) {
    const int64_t base = g.start(j);
    if constexpr (std::is_same_v<T, float>) {
      // The vector loops need neighbouring elements, so only lines of stride 1 go there; strided
      // float lines take the general path below.
      if (g.s == 1) {
        dense_float_softmax_line(x + base, y + base, g.n);
        continue;
      }
    }
    const T m = kelto::element::line_max(x, base, g.s, g.n);
    if constexpr (std::is_floating_point_v<T>) {
      kelto::element::softmax_line(x, y, base, g.s, g.n, m);
    } else {
      // With integers nearly everything truncates. An int32 line [1, 3] gives e^-2 = 0.135, stored
      // as 0, and e^0 = 1, so the result is [0, 1]. A tie [3, 3] sums to 2, and each 1 / 2 becomes
      // 0.
      T sum = T(0);
      for (int64_t k = 0; k < g.n; ++k) {
        const int64_t p = base + k * g.s;
        const T e = to_element<T>(std::exp(static_cast<double>(x[p] - m)));
        y[p] = e;
        sum = static_cast<T>(sum + e);
      }
      // A second pass, because the divisor is known only once the whole line has been summed.
      for (int64_t k = 0; k < g.n; ++k) {
        const int64_t p = base + k * g.s;
        y[p] = kelto::checked_divide<T>(y[p], sum);
      }
    }
  }
}

// Multiplies grad_out by the softmax Jacobian, whose entry for i and k is y_i * (delta_ik - y_k),
// so only the forward output is needed. In exact arithmetic the sum is y_i * (g_i - sum of y_k *
// g_k).
template <typename T>
void cpu_full_softmax_backward_templates_impl_naive(T* grad_out, T* y, T* grad_in, Tensor* geometry, int axis) {
  const SoftmaxLines g(geometry, axis);
  const int64_t lines = g.lines;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(g.n)) num_threads(kelto::engine_threads_for(lines * g.n))
  for (int64_t j = 0; j < lines; ++j) {
    const int64_t base = g.start(j);
    if constexpr (std::is_floating_point_v<T>) {
      kelto::element::softmax_line_gradient(grad_out, y, grad_in, base, g.s, g.n);
    } else {
      // The integer types (which the layer refuses) keep the sum of the
      // Jacobian's terms; a bool sum saturates, so it is not a dot product.
      for (int64_t i = 0; i < g.n; ++i) {
        // Quadratic in the line length. Every i reads the whole line of y and grad_out again, so
        // grad_in must not overlap either of them.
        const int64_t pi = base + i * g.s;
        T acc = T(0);
        for (int64_t k = 0; k < g.n; ++k) {
          const int64_t pk = base + k * g.s;
          const int delta = i == k ? 1 : 0;
          // A line with a single 1 gets no gradient: for y = [0, 1], the terms of i = 0 have y_i =
          // 0, and those of i = 1 have either y_k = 0 with delta 0, or 1 - 1.
          acc = static_cast<T>(acc + (delta - y[pk]) * y[pi] * grad_out[pk]);
        }
        grad_in[pi] = acc;
      }
    }
  }
}

// ---- sigmoid and tanh gradients from the forward output

template <typename C>
complex<C> cmul(complex<C> a, complex<C> b) {
  // The plain product, with neither factor conjugated: (1 + 2i)(3 + 4i) = -5 + 10i.
  return complex<C>(a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real);
}

// Working from the output y avoids another exponential, since the slope of a sigmoid is y * (1 -
// y).
template <typename T>
void cpu_sigmoid_backward_templates_impl_naive(T* grad_out, T* y, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) { grad_in[i] = kelto::element::sigmoid_gradient(grad_out[i], y[i]); });
}

template <typename T>
void cpu_tanh_backward_templates_impl_naive(T* grad_out, T* y, T* grad_in, long long n) {
  for_each_element(n, [=](int64_t i) {
    if constexpr (kelto::is_complex_scalar<T>::value) {
      using C = decltype(T{}.real);
      // 1 - y^2 written out in parts, as y^2 is (re^2 - im^2) + 2 re im i. For y = 0.5 + 0.5i the
      // square is 0.5i and e is 1 - 0.5i.
      const T e(C(1) - (y[i].real * y[i].real - y[i].imag * y[i].imag), C(0) - C(2) * y[i].real * y[i].imag);
      grad_in[i] = cmul(e, grad_out[i]);
    } else if constexpr (std::is_floating_point_v<T>) {
      grad_in[i] = grad_out[i] * (T(1) - y[i] * y[i]);
    } else {
      // An integer y of 0 passes the gradient on, and one of 1 or -1 blocks it.
      grad_in[i] = static_cast<T>(grad_out[i] * (1 - y[i] * y[i]));
    }
  });
}

}  // namespace

// ---- dispatchers

void cpu_relu_forward_templates(Tensor* in, Tensor* out) {
  // The element count comes from the input, so out needs room for at least as many elements. The
  // other elementwise forward entries work the same way.
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_relu_forward_templates_impl_naive<T>(data_of<T>(in), data_of<T>(out), in->numel);
  });
}

// The gradient entries take both T and the element count from grad_out; x and grad_in have to
// match it.
void cpu_relu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_relu_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in), grad_out->numel);
  });
}

// alpha stays a float up to the template, which converts it to suit T.
void cpu_leaky_relu_forward_templates(Tensor* in, Tensor* out, float alpha) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_leaky_relu_forward_templates_impl_naive<T>(data_of<T>(in), data_of<T>(out), in->numel, alpha);
  });
}

void cpu_leaky_relu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float alpha) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_leaky_relu_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in),
                                                    grad_out->numel, alpha);
  });
}

void cpu_elu_forward_templates(Tensor* in, Tensor* out, float alpha) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_elu_forward_templates_impl_naive<T>(data_of<T>(in), data_of<T>(out), in->numel, alpha);
  });
}

void cpu_elu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float alpha) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_elu_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in), grad_out->numel,
                                             alpha);
  });
}

void cpu_softplus_forward_templates(Tensor* in, Tensor* out) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_softplus_forward_templates_impl_naive<T>(data_of<T>(in), data_of<T>(out), in->numel);
  });
}

void cpu_softplus_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_softplus_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in),
                                                  grad_out->numel);
  });
}

void cpu_softsign_forward_templates(Tensor* in, Tensor* out) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_softsign_forward_templates_impl_naive<T>(data_of<T>(in), data_of<T>(out), in->numel);
  });
}

void cpu_softsign_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_softsign_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in),
                                                  grad_out->numel);
  });
}

void cpu_hard_sigmoid_forward_templates(Tensor* x, Tensor* out) {
  kelto::dispatch_real_or_throw(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_hard_sigmoid_forward_templates_impl_naive<T>(data_of<T>(x), data_of<T>(out), x->numel);
  });
}

void cpu_hard_sigmoid_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The explicit <T> selects the template of this name; without it the call could also consider
    // this entry function.
    cpu_hard_sigmoid_backward_templates<T>(data_of<T>(grad_out), data_of<T>(x), data_of<T>(grad_in), grad_out->numel);
  });
}

void cpu_full_softmax_forward_templates(Tensor* x, Tensor* y, int axis) {
  kelto::dispatch_real_or_throw(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // x is passed twice, as data and as the geometry of the lines; y is indexed with the same
    // offsets, so it needs the same strides.
    cpu_full_softmax_forward_templates_impl_naive<T>(data_of<T>(x), data_of<T>(y), axis, x);
  });
}

void cpu_full_softmax_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in, int axis) {
  kelto::dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // Here grad_out supplies the shape and strides, which y and grad_in must share.
    cpu_full_softmax_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(y), data_of<T>(grad_in), grad_out,
                                                      axis);
  });
}

void cpu_sigmoid_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in) {
  // Goes through dispatch_dtype and not the real-only dispatchers; a false return means no type
  // matched the code, and that is reported as an error.
  if (!kelto::dispatch_dtype(grad_out->dtype, [&](auto tag) {
        using T = typename decltype(tag)::type;
        cpu_sigmoid_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(y), data_of<T>(grad_in),
                                                     grad_out->numel);
      }))
    kelto::ErrorMsg("Not valid dtype " + std::to_string(grad_out->dtype));
}

void cpu_tanh_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in) {
  // Complex tensors have to get through here, since the tanh template has its own branch for them.
  if (!kelto::dispatch_dtype(grad_out->dtype, [&](auto tag) {
        using T = typename decltype(tag)::type;
        cpu_tanh_backward_templates_impl_naive<T>(data_of<T>(grad_out), data_of<T>(y), data_of<T>(grad_in),
                                                  grad_out->numel);
      }))
    kelto::ErrorMsg("Not valid dtype " + std::to_string(grad_out->dtype));
}
