// Host kernels of the arithmetic unary operations: absolute value, negation,
// sign, exponential, square, rounding, clamp and its gradient, c / x and the
// power by a scalar exponent.
#include <cmath>
#include <stdexcept>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "tensor/tensor.h"
#include "utils/integer_arith.h"

using namespace kelto;
using namespace kelto::cpu;

namespace {

template <typename T>
T abs_element(T x) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return x;
  } else if constexpr (std::is_integral_v<T>) {
    return x < 0 ? wrap_neg(x) : x;  // the minimum stays itself
  } else {
    return std::fabs(x);  // clears the sign bit, NaN payload kept
  }
}

template <typename T>
T neg_element(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return x;
  } else if constexpr (std::is_integral_v<T>) {
    return wrap_neg(x);
  } else if constexpr (std::is_floating_point_v<T>) {
    return T(0) - x;  // both zeros give +0.0
  } else {
    using P = part_t<T>;
    return T(P(0) - x.real, P(0) - x.imag);
  }
}

template <typename T>
T sign_element(T x) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return x != 0 ? T(1) : T(0);
  } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
    if (x > 0) return T(1);
    if (x < 0) return T(-1);
    return T(0);  // +0.0, -0.0 and NaN
  } else {
    using P = part_t<T>;
    if (x.real == 0 && x.imag == 0) return T(0, 0);
    const P m = std::sqrt(x.imag * x.imag + x.real * x.real);
    return x / T(m, P(0));
  }
}

template <typename T>
T square_element(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return x;
  } else if constexpr (std::is_integral_v<T>) {
    return wrap_mul(x, x);
  } else if constexpr (std::is_floating_point_v<T>) {
    return x * x;
  } else {
    return T(x.real * x.real - x.imag * x.imag, (x.imag * x.real) * 2);
  }
}

// Ceiling, floor and rounding share their treatment of the integer classes:
// narrow integers are copied, int64 goes through double, bool is normalised.
template <typename T, typename F>
T round_like_element(T x, const F& f) {
  if constexpr (std::is_same_v<T, bool>) {
    return x;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return convert_element<int64_t>(static_cast<double>(x));
  } else if constexpr (std::is_integral_v<T>) {
    return x;
  } else {
    return f(x);
  }
}

// Nearest integer, ties to even.
template <typename P>
P round_half_even(P x) {
  const P r = std::round(x);
  if (r - x == P(0.5) && std::fmod(r, P(2)) != 0) return r - 1;
  if (x - r == P(0.5) && std::fmod(r, P(2)) != 0) return r + 1;
  return r;
}

enum class Loop { kParallel, kSerial };

// Runs `element` over every element of a tensor of the ten types (the eight
// real ones when kRealOnly), the output having the input's dtype.
template <Loop kLoop, bool kRealOnly = false, typename F>
void run_unary(Tensor* input, Tensor* output, const F& element) {
  auto body = [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    if constexpr (kLoop == Loop::kParallel) {
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = element(in[i]); });
    } else {
      serial_elements(input->Size(), [&](int64_t i) { out[i] = element(in[i]); });
    }
  };
  if constexpr (kRealOnly) {
    dispatch_real_or_throw(input->dtype, body);
  } else {
    dispatch_dtype_or_throw(input->dtype, body);
  }
}

// The value a bound or numerator takes in the element type: truncation toward
// zero (low bits kept) for integers, a non-zero test for bool.
template <typename T>
T bound_in(float v) {
  if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(v);
  } else {
    return convert_element<T>(v);
  }
}

}  // namespace

void cpu_abs_templates(Tensor* input, Tensor* output) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    const int64_t n = input->Size();
    if constexpr (is_complex_scalar<T>::value) {
      using P = part_t<T>;
      P* out = data_of<P>(output);
      serial_elements(n, [&](int64_t i) { out[i] = std::abs(to_std(in[i])); });
    } else {
      T* out = data_of<T>(output);
      serial_elements(n, [&](int64_t i) { out[i] = abs_element(in[i]); });
    }
  });
}

void cpu_neg_templates_impl(Tensor* input, Tensor* output) {
  run_unary<Loop::kSerial>(input, output, [](auto x) { return neg_element(x); });
}

void cpu_sign_templates_impl(Tensor* input, Tensor* output) {
  run_unary<Loop::kSerial>(input, output, [](auto x) { return sign_element(x); });
}

void cpu_exp_templates_impl(Tensor* input, Tensor* output) {
  run_unary<Loop::kSerial>(input, output, [](auto x) {
    return apply_real_function(x, [](auto v) { return std::exp(v); });
  });
}

void cpu_square_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel>(input, output, [](auto x) { return square_element(x); });
}

void cpu_ceil_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output, [](auto x) {
    return round_like_element(x, [](auto v) { return std::ceil(v); });
  });
}

void cpu_floor_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output, [](auto x) {
    return round_like_element(x, [](auto v) { return std::floor(v); });
  });
}

void cpu_round_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output, [](auto x) {
    return round_like_element(x, [](auto v) { return round_half_even(v); });
  });
}

void cpu_clamp_templates(Tensor* input, Tensor* output, float min, float max) {
  dispatch_real_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // float64 compares in double; every other class compares in float.
    using Cmp = std::conditional_t<std::is_same_v<T, double>, double, float>;
    const Cmp lo = min, hi = max;
    const T lo_value = bound_in<T>(min), hi_value = bound_in<T>(max);
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(input->Size(), [&](int32_t i) {
      const Cmp x = static_cast<Cmp>(in[i]);
      if (x < lo) {
        out[i] = lo_value;
      } else if (x > hi) {
        out[i] = hi_value;
      } else {
        out[i] = in[i];
      }
    });
  });
}

void cpu_clamp_grad_templates(Tensor* grad, Tensor* x, Tensor* output, float min, float max) {
  dispatch_real_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    using Cmp = std::conditional_t<std::is_same_v<T, double>, double, float>;
    const Cmp lo = min, hi = max;
    const T* g = data_of<T>(grad);
    const T* xs = data_of<T>(x);
    T* out = data_of<T>(output);
    parallel_elements(grad->Size(), [&](int32_t i) {
      const Cmp v = static_cast<Cmp>(xs[i]);
      out[i] = (v < lo || v > hi) ? T(0) : g[i];
    });
  });
}

void cpu_inv_templates(Tensor* input, Tensor* output, float c) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    if constexpr (std::is_same_v<T, bool>) {
      const int numerator = c != 0.0f ? 1 : 0;
      parallel_elements(input->Size(),
                        [&](int32_t i) { out[i] = checked_divide(numerator, static_cast<int>(in[i])) != 0; });
    } else if constexpr (std::is_integral_v<T>) {
      const T numerator = convert_element<T>(c);
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = checked_divide(numerator, in[i]); });
    } else if constexpr (std::is_floating_point_v<T>) {
      const T numerator = static_cast<T>(c);
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = numerator / in[i]; });
    } else {
      const T numerator(static_cast<part_t<T>>(c), 0);
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = numerator / in[i]; });
    }
  });
}

void cpu_pow_templates(Tensor* input, Tensor* output, float exponent) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    if constexpr (std::is_same_v<T, float>) {
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = std::pow(in[i], exponent); });
    } else if constexpr (is_complex_scalar<T>::value) {
      using P = part_t<T>;
      const std::complex<P> p(static_cast<P>(exponent), P(0));
      parallel_elements(input->Size(), [&](int32_t i) { out[i] = from_std<T>(std::pow(to_std(in[i]), p)); });
    } else {
      const double p = exponent;
      parallel_elements(input->Size(), [&](int32_t i) {
        out[i] = apply_real_function(in[i], [&](double v) { return std::pow(v, p); });
      });
    }
  });
}
