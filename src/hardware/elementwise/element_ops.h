#pragma once
// The per-element formulas of the elementwise kernels, shared by the host
// loops and the GPU kernels so both devices give the same bytes: integers
// wrap, integer quotients never trap, bool computes on 0 and 1 and stores a
// non-zero test, floating and complex values use their own precision.
#include <type_traits>

#include "hardware/elementwise/element_functions.h"
#include "tensor/complex_scalar.h"
#include "utils/convert.h"
#include "utils/host_device.h"
#include "utils/integer_arith.h"

namespace kelto {
namespace element {

template <typename T>
struct Arith {
  KELTO_HOST_DEVICE static T add(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) + int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_add(a, b);
    } else {
      return a + b;
    }
  }
  KELTO_HOST_DEVICE static T sub(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) - int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_sub(a, b);
    } else {
      return a - b;
    }
  }
  KELTO_HOST_DEVICE static T mul(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) * int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_mul(a, b);
    } else {
      return a * b;
    }
  }
  // Narrow signed quotients are taken in 32 bits, so -128 / -1 keeps the low
  // bits of 128.
  KELTO_HOST_DEVICE static T div(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return checked_divide(int(a), int(b)) != 0;
    } else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t>) {
      return static_cast<T>(checked_divide(int32_t(a), int32_t(b)));
    } else if constexpr (std::is_integral_v<T>) {
      return checked_divide(a, b);
    } else {
      return a / b;
    }
  }
};

// A float coefficient, bound or numerator in the element type: truncated for
// integers (low bits kept), a non-zero test for bool, (v, 0) for complex,
// widened exactly for float64.
template <typename T>
KELTO_HOST_DEVICE inline T from_float(float v) {
  if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(v);
  } else {
    return convert_element<T>(v);
  }
}

// ---- unary arithmetic

template <typename T>
KELTO_HOST_DEVICE inline T conj_element(T v) {
  if constexpr (is_complex_scalar<T>::value) {
    return T(v.real, -v.imag);
  } else {
    return v;
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T abs_element(T x) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return x;
  } else if constexpr (std::is_integral_v<T>) {
    return x < 0 ? wrap_neg(x) : x;  // the minimum stays itself
  } else {
    return fabs(x);  // clears the sign bit, NaN payload kept
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T neg_element(T x) {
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
KELTO_HOST_DEVICE inline T sign_element(T x) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return x != 0 ? T(1) : T(0);
  } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
    if (x > 0) return T(1);
    if (x < 0) return T(-1);
    return T(0);  // +0.0, -0.0 and NaN
  } else {
    using P = part_t<T>;
    if (x.real == 0 && x.imag == 0) return T(0, 0);
    const P m = sqrt(x.imag * x.imag + x.real * x.real);
    return x / T(m, P(0));
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T square_element(T x) {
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

// Nearest integer, ties to even.
template <typename P>
KELTO_HOST_DEVICE inline P round_half_even(P x) {
  const P r = round(x);
  if (r - x == P(0.5) && fmod(r, P(2)) != 0) return r - 1;
  if (x - r == P(0.5) && fmod(r, P(2)) != 0) return r + 1;
  return r;
}

enum class Rounding { kFloor, kCeil, kNearestEven };

// Ceiling, floor and rounding of the eight real types: narrow integers are
// copied, int64 goes through double, bool is normalised.
template <Rounding kMode, typename T>
KELTO_HOST_DEVICE inline T round_like_element(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return x;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return convert_element<int64_t>(static_cast<double>(x));
  } else if constexpr (std::is_integral_v<T>) {
    return x;
  } else if constexpr (kMode == Rounding::kFloor) {
    return floor(x);
  } else if constexpr (kMode == Rounding::kCeil) {
    return ceil(x);
  } else {
    return round_half_even(x);
  }
}

// Clamp compares float64 in double and every other real type in float; the
// bounds written are the bounds converted to the element type.
template <typename T>
using clamp_compare_t = std::conditional_t<std::is_same_v<T, double>, double, float>;

template <typename T>
struct ClampBounds {
  clamp_compare_t<T> lo, hi;
  T lo_value, hi_value;
};

template <typename T>
KELTO_HOST_DEVICE inline ClampBounds<T> clamp_bounds(float min, float max) {
  return {min, max, from_float<T>(min), from_float<T>(max)};
}

template <typename T>
KELTO_HOST_DEVICE inline T clamp_element(T v, const ClampBounds<T>& b) {
  const clamp_compare_t<T> x = static_cast<clamp_compare_t<T>>(v);
  if (x < b.lo) return b.lo_value;
  if (x > b.hi) return b.hi_value;
  return v;
}

// The gradient passes where the clamped value lies within the bounds.
template <typename T>
KELTO_HOST_DEVICE inline T clamp_grad_element(T g, T clamped, const ClampBounds<T>& b) {
  const clamp_compare_t<T> x = static_cast<clamp_compare_t<T>>(clamped);
  return (x < b.lo || x > b.hi) ? T(0) : g;
}

// x to the scalar power p: float32 in single precision, complex as
// x^(p + 0i), every other type through double.
template <typename T>
KELTO_HOST_DEVICE inline T pow_scalar_element(T x, float p) {
  if constexpr (std::is_same_v<T, float>) {
    return pow(x, p);
  } else if constexpr (is_complex_scalar<T>::value) {
    using P = part_t<T>;
    return pow(x, T(static_cast<P>(p), P(0)));
  } else {
    const double e = p;
    if constexpr (std::is_same_v<T, bool>) {
      return pow(static_cast<double>(x), e) != 0.0;
    } else if constexpr (std::is_integral_v<T>) {
      return convert_element<T>(pow(static_cast<double>(x), e));
    } else {
      return pow(x, e);
    }
  }
}

// ---- tensor with tensor

// alpha a +/- beta b, added onto the output element when accumulating. The
// factors (1, 1) take the plain sum; bool sums keep their integer value until
// the final non-zero test, so an accumulating difference is not collapsed
// early.
template <typename T, bool kSubtract>
struct ScaledSum {
  using Factor = std::conditional_t<std::is_same_v<T, bool>, int, T>;
  bool plain;
  Factor ka, kb;
  bool accumulate;

  KELTO_HOST_DEVICE ScaledSum(float alpha, float beta, int accumulate_flag)
      : plain(alpha == 1.0f && beta == 1.0f),
        ka(factor(alpha, plain)),
        kb(factor(beta, plain)),
        accumulate(accumulate_flag != 0) {}

  KELTO_HOST_DEVICE static Factor factor(float v, bool plain_sum) {
    if constexpr (std::is_same_v<T, bool>) {
      return plain_sum ? 1 : (v != 0.0f ? 1 : 0);
    } else {
      return from_float<T>(v);
    }
  }

  // `old` is the output's element; it is read only when accumulating.
  KELTO_HOST_DEVICE T operator()(T a, T b, T old) const {
    if constexpr (std::is_same_v<T, bool>) {
      int r = kSubtract ? ka * int(a) - kb * int(b) : ka * int(a) + kb * int(b);
      if (accumulate) r += int(old);
      return r != 0;
    } else {
      using Ar = Arith<T>;
      const T x = plain ? a : Ar::mul(ka, a);
      const T y = plain ? b : Ar::mul(kb, b);
      const T r = kSubtract ? Ar::sub(x, y) : Ar::add(x, y);
      return accumulate ? Ar::add(old, r) : r;
    }
  }
};

struct MulOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T a, T b) const {
    return Arith<T>::mul(a, b);
  }
};

struct DivOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T a, T b) const {
    return Arith<T>::div(a, b);
  }
};

// a op b, added onto the output element when accumulating (bool: the 0/1
// result plus the old value, tested for non-zero).
template <typename Op>
struct Accumulating {
  bool accumulate;

  template <typename T>
  KELTO_HOST_DEVICE T operator()(T a, T b, T old) const {
    if constexpr (std::is_same_v<T, bool>) {
      const int q = Op{}(a, b) ? 1 : 0;
      return (accumulate ? q + int(old) : q) != 0;
    } else {
      const T q = Op{}(a, b);
      return accumulate ? Arith<T>::add(q, old) : q;
    }
  }
};

// ---- two operands

// Square and multiply on the exponent's bits, products wrapped to the width.
template <typename T>
KELTO_HOST_DEVICE inline T integer_power(T base, T exponent) {
  if constexpr (std::is_signed_v<T>) {
    if (exponent < 0) {
      if (base == 1) return 1;
      if (base == -1) return (exponent & 1) ? T(-1) : T(1);
      return 0;
    }
  }
  T result = 1;
  while (exponent != 0) {
    if (exponent & 1) result = wrap_mul(result, base);
    exponent = static_cast<T>(exponent / 2);
    base = wrap_mul(base, base);
  }
  return result;
}

template <typename T>
KELTO_HOST_DEVICE inline T power_element(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return b ? a : true;
  } else if constexpr (std::is_integral_v<T>) {
    return integer_power(a, b);
  } else {
    return pow(a, b);
  }
}

// B replaces A only when it wins strictly, so ties and a NaN in B keep A.
template <bool kMaximum, typename T>
KELTO_HOST_DEVICE inline T extremum_element(T a, T b) {
  const bool wins = kMaximum ? b > a : b < a;
  return wins ? b : a;
}

// The binary operations of the elementwise front door, each in its plain
// (unscaled, non-accumulating) form: the arithmetic equals ScaledSum with the
// factors (1, 1) and Accumulating without accumulation, bool included.
// Maximum and minimum take real types only (complex operands are refused
// before any kernel runs).
enum class BinaryOp { kAdd, kSub, kMult, kDiv, kMaximum, kMinimum, kPower };

template <BinaryOp kOp, typename T>
KELTO_HOST_DEVICE inline T binary_element(T a, T b) {
  if constexpr (kOp == BinaryOp::kAdd) {
    return Arith<T>::add(a, b);
  } else if constexpr (kOp == BinaryOp::kSub) {
    return Arith<T>::sub(a, b);
  } else if constexpr (kOp == BinaryOp::kMult) {
    return Arith<T>::mul(a, b);
  } else if constexpr (kOp == BinaryOp::kDiv) {
    return Arith<T>::div(a, b);
  } else if constexpr (kOp == BinaryOp::kPower) {
    return power_element(a, b);
  } else if constexpr (is_complex_scalar<T>::value) {
    return a;
  } else {
    return extremum_element<kOp == BinaryOp::kMaximum>(a, b);
  }
}

// ---- transcendental forms beyond the plain function

template <typename T>
KELTO_HOST_DEVICE inline T sigmoid_element(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return true;  // 1 / (exp(-x) + 1) is positive for both values
  } else if constexpr (std::is_integral_v<T>) {
    // Negated as a double: the most negative int32 and int64 have no negation
    // in their own type.
    return convert_element<T>(1.0 / (exp(-static_cast<double>(x)) + 1.0));
  } else if constexpr (std::is_floating_point_v<T>) {
    return T(1) / (exp(-x) + T(1));
  } else {
    const T e = exp(T(-x.real, -x.imag));
    return T(1, 0) / T(e.real + 1, e.imag + 0);
  }
}

// 1 - x*x in the element type (integers wrap; bool: true exactly when x is false).
template <typename T>
KELTO_HOST_DEVICE inline T one_minus_square(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return !x;
  } else if constexpr (std::is_integral_v<T>) {
    return wrap_sub(T(1), wrap_mul(x, x));
  } else {
    return T(1) - x * x;
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T asin_grad_element(T g, T x) {
  if constexpr (is_complex_scalar<T>::value) {
    const T s = sqrt(T(1, 0) + (-x) * x);
    return conj(g / s);
  } else if constexpr (std::is_floating_point_v<T>) {
    return g / sqrt(one_minus_square(x));
  } else {
    const double q = static_cast<double>(g) / sqrt(static_cast<double>(one_minus_square(x)));
    if constexpr (std::is_same_v<T, bool>) {
      return q != 0.0;
    } else {
      return convert_element<T>(q);
    }
  }
}

template <typename T>
KELTO_HOST_DEVICE inline T acos_grad_element(T g, T x) {
  if constexpr (is_complex_scalar<T>::value) {
    const T s = sqrt(T(1, 0) + (-x) * x);
    const T r = T(1, 0) / s;
    return g * T(-r.real, r.imag);
  } else if constexpr (std::is_floating_point_v<T>) {
    const T w = T(-1) / sqrt(one_minus_square(x));
    return w * g;
  } else if constexpr (std::is_same_v<T, bool>) {
    return g;  // w = (-1 / sqrt(t) != 0) is always true
  } else {
    const T w = convert_element<T>(-1.0 / sqrt(static_cast<double>(one_minus_square(x))));
    return wrap_mul(w, g);
  }
}

// ---- tensor with scalar

enum class ScalarOp { kAdd, kSub, kMult, kDiv };

constexpr BinaryOp binary_op_of(ScalarOp op) {
  return op == ScalarOp::kAdd ? BinaryOp::kAdd
         : op == ScalarOp::kSub ? BinaryOp::kSub
         : op == ScalarOp::kMult ? BinaryOp::kMult
                                 : BinaryOp::kDiv;
}

// Bool elements take their logical forms; every other type the arithmetic of
// the tensor-with-tensor operation.
template <ScalarOp kOp, typename T>
KELTO_HOST_DEVICE inline T apply_scalar(T a, T s) {
  if constexpr (std::is_same_v<T, bool>) {
    if constexpr (kOp == ScalarOp::kAdd) return a || s;
    if constexpr (kOp == ScalarOp::kSub) return a != s;
    if constexpr (kOp == ScalarOp::kMult) return a && s;
    if constexpr (kOp == ScalarOp::kDiv) return checked_divide(int(a), int(s)) != 0;
  } else {
    return binary_element<binary_op_of(kOp)>(a, s);
  }
}

}  // namespace element
}  // namespace kelto
