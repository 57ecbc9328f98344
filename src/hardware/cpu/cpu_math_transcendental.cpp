// Host kernels of the transcendental functions (logarithm, sigmoid, the
// trigonometric and hyperbolic functions and their inverses, square root) and
// of the arcsine and arccosine gradients.
#include <cmath>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "tensor/tensor.h"
#include "utils/integer_arith.h"

using namespace kelto;
using namespace kelto::cpu;

namespace {

// Runs f on every element: float32 in single precision, float64 in double,
// complex through the standard complex function, bool and integers through
// double. Complex inputs run serially when `complex_serial` is set.
template <typename F>
void run_function(Tensor* input, Tensor* output, const F& f, bool complex_serial = false) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    auto element = [&](int64_t i) { out[i] = apply_real_function(in[i], f); };
    if (is_complex_scalar<T>::value && complex_serial) {
      serial_elements(input->Size(), element);
    } else {
      parallel_elements(input->Size(), element);
    }
  });
}

#define KELTO_UNARY_FUNCTION(name) \
  [](auto v) {                     \
    using std::name;               \
    return name(v);                \
  }

template <typename T>
T sigmoid_element(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return true;  // 1 / (exp(-x) + 1) is positive for both values
  } else if constexpr (std::is_integral_v<T>) {
    // The negation is integer arithmetic: 32-bit for the narrow types (a uint8
    // becomes a negative number), 64-bit for int64.
    using W = std::conditional_t<std::is_same_v<T, int64_t>, int64_t, int32_t>;
    const W negated = wrap_neg(static_cast<W>(x));
    return convert_element<T>(1.0 / (std::exp(static_cast<double>(negated)) + 1.0));
  } else if constexpr (std::is_floating_point_v<T>) {
    return T(1) / (std::exp(-x) + T(1));
  } else {
    using P = part_t<T>;
    const T e = from_std<T>(std::exp(std::complex<P>(-x.real, -x.imag)));
    return T(1, 0) / T(e.real + 1, e.imag + 0);
  }
}

// 1 - x*x in the element type (integers wrap; bool: true exactly when x is false).
template <typename T>
T one_minus_square(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return !x;
  } else if constexpr (std::is_integral_v<T>) {
    return wrap_sub(T(1), wrap_mul(x, x));
  } else {
    return T(1) - x * x;
  }
}

template <typename T>
T asin_grad_element(T g, T x) {
  if constexpr (is_complex_scalar<T>::value) {
    const T s = from_std<T>(std::sqrt(to_std(T(1, 0) + (-x) * x)));
    return conj(g / s);
  } else if constexpr (std::is_floating_point_v<T>) {
    return g / std::sqrt(one_minus_square(x));
  } else {
    const double q = static_cast<double>(g) / std::sqrt(static_cast<double>(one_minus_square(x)));
    if constexpr (std::is_same_v<T, bool>) {
      return q != 0.0;
    } else {
      return convert_element<T>(q);
    }
  }
}

template <typename T>
T acos_grad_element(T g, T x) {
  if constexpr (is_complex_scalar<T>::value) {
    const T s = from_std<T>(std::sqrt(to_std(T(1, 0) + (-x) * x)));
    const T r = T(1, 0) / s;
    return g * T(-r.real, r.imag);
  } else if constexpr (std::is_floating_point_v<T>) {
    const T w = T(-1) / std::sqrt(one_minus_square(x));
    return w * g;
  } else if constexpr (std::is_same_v<T, bool>) {
    return g;  // w = (-1 / sqrt(t) != 0) is always true
  } else {
    const T w = convert_element<T>(-1.0 / std::sqrt(static_cast<double>(one_minus_square(x))));
    return wrap_mul(w, g);
  }
}

}  // namespace

void cpu_log_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(log)); }
void cpu_sin_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(sin)); }
void cpu_asin_templates(Tensor* input, Tensor* output) {
  run_function(input, output, KELTO_UNARY_FUNCTION(asin), /*complex_serial=*/true);
}
void cpu_sinh_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(sinh)); }
void cpu_cos_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(cos)); }
void cpu_cosh_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(cosh)); }
void cpu_acos_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(acos)); }
void cpu_tan_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(tan)); }
void cpu_atan_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(atan)); }
void cpu_tanh_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(tanh)); }
void cpu_sqrt_templates(Tensor* input, Tensor* output) { run_function(input, output, KELTO_UNARY_FUNCTION(sqrt)); }

void cpu_sigmoid_forward_templates(Tensor* input, Tensor* output) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(input->Size(), [&](int32_t i) { out[i] = sigmoid_element(in[i]); });
  });
}

void cpu_asin_grad_impl(Tensor* grad, Tensor* input, Tensor* output) {
  dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad);
    const T* x = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(grad->Size(), [&](int32_t i) { out[i] = asin_grad_element(g[i], x[i]); });
  });
}

void cpu_acos_grad_impl(Tensor* grad, Tensor* input, Tensor* output) {
  dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad);
    const T* x = data_of<T>(input);
    T* out = data_of<T>(output);
    auto element = [&](int64_t i) { out[i] = acos_grad_element(g[i], x[i]); };
    if constexpr (is_complex_scalar<T>::value) {
      parallel_elements(grad->Size(), element);
    } else {
      serial_elements(grad->Size(), element);
    }
  });
}
