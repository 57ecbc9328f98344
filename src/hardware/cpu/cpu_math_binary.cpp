// Host kernels of tensor-with-tensor arithmetic: scaled sums and differences,
// products, quotients, the row-broadcast sum, maximum, minimum and the
// elementwise power.
#include <cmath>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "tensor/tensor.h"
#include "utils/integer_arith.h"

using namespace kelto;
using namespace kelto::cpu;

namespace {

// Element arithmetic in the element's own type: integers wrap, bool computes on
// 0 and 1 in int and stores a non-zero test, floating and complex values use
// their own precision.
template <typename T>
struct Arith {
  static T add(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) + int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_add(a, b);
    } else {
      return a + b;
    }
  }
  static T sub(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) - int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_sub(a, b);
    } else {
      return a - b;
    }
  }
  static T mul(T a, T b) {
    if constexpr (std::is_same_v<T, bool>) {
      return (int(a) * int(b)) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return wrap_mul(a, b);
    } else {
      return a * b;
    }
  }
  static T div(T a, T b) {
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

// A float coefficient in the element's arithmetic: truncated for integers, a
// non-zero test for bool, (alpha, 0) for complex.
template <typename T>
T coefficient(float v) {
  if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(v);
  } else {
    return convert_element<T>(v);
  }
}

// Bool sums keep their integer value until the final non-zero test, so an
// accumulating difference (A - B + C) is not collapsed early.
template <typename T, bool kSubtract>
void add_sub_loop(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  const T* a = data_of<T>(A);
  const T* b = data_of<T>(B);
  T* c = data_of<T>(C);
  const int64_t n = A->Size();
  const bool plain = alpha == 1.0f && beta == 1.0f;
  if constexpr (std::is_same_v<T, bool>) {
    const int ka = plain ? 1 : (alpha != 0.0f ? 1 : 0);
    const int kb = plain ? 1 : (beta != 0.0f ? 1 : 0);
    parallel_elements(n, [&](int32_t i) {
      int r = kSubtract ? ka * int(a[i]) - kb * int(b[i]) : ka * int(a[i]) + kb * int(b[i]);
      if (accumulate) r += int(c[i]);
      c[i] = r != 0;
    });
  } else {
    using Ar = Arith<T>;
    const T ka = coefficient<T>(alpha), kb = coefficient<T>(beta);
    parallel_elements(n, [&](int32_t i) {
      const T x = plain ? a[i] : Ar::mul(ka, a[i]);
      const T y = plain ? b[i] : Ar::mul(kb, b[i]);
      const T r = kSubtract ? Ar::sub(x, y) : Ar::add(x, y);
      c[i] = accumulate ? Ar::add(c[i], r) : r;
    });
  }
}

template <typename T, typename Op>
void accumulating_loop(Tensor* A, Tensor* B, Tensor* C, int accumulate, const Op& op) {
  const T* a = data_of<T>(A);
  const T* b = data_of<T>(B);
  T* c = data_of<T>(C);
  if constexpr (std::is_same_v<T, bool>) {
    parallel_elements(A->Size(), [&](int32_t i) {
      const int q = op(a[i], b[i]) ? 1 : 0;
      c[i] = (accumulate ? q + int(c[i]) : q) != 0;
    });
  } else {
    parallel_elements(A->Size(), [&](int32_t i) {
      const T q = op(a[i], b[i]);
      c[i] = accumulate ? Arith<T>::add(q, c[i]) : q;
    });
  }
}

// Square and multiply on the exponent's bits, products wrapped to the width.
template <typename T>
T integer_power(T base, T exponent) {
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
T power_element(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return b ? a : true;
  } else if constexpr (std::is_integral_v<T>) {
    return integer_power(a, b);
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::pow(a, b);
  } else {
    return from_std<T>(std::pow(to_std(a), to_std(b)));
  }
}

template <bool kMaximum>
void extremum(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_real_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    // B replaces A only when it wins strictly, so ties and a NaN in B keep A.
    parallel_elements(A->Size(), [&](int32_t i) {
      const bool wins = kMaximum ? b[i] > a[i] : b[i] < a[i];
      c[i] = wins ? b[i] : a[i];
    });
  });
}

}  // namespace

void cpu_tensor_add_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    add_sub_loop<typename decltype(tag)::type, false>(alpha, A, beta, B, C, accumulate);
  });
}

void cpu_tensor_sub_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    add_sub_loop<typename decltype(tag)::type, true>(alpha, A, beta, B, C, accumulate);
  });
}

void cpu_tensor_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    accumulating_loop<T>(A, B, C, accumulate, [](T x, T y) { return Arith<T>::mul(x, y); });
  });
}

void cpu_tensor_div_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    accumulating_loop<T>(A, B, C, accumulate, [](T x, T y) { return Arith<T>::div(x, y); });
  });
}

void cpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* row = data_of<T>(b);
    T* c = data_of<T>(C);
    const int64_t rows = A->shape[0];
    const int64_t cols = A->shape[1];
    if (cols <= 0) return;
    parallel_elements(rows, [&](int32_t i) {
      for (int64_t j = 0; j < cols; ++j) c[i * cols + j] = Arith<T>::add(a[i * cols + j], row[j]);
    });
  });
}

void cpu_maximum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum<true>(A, B, C); }
void cpu_minimum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum<false>(A, B, C); }

void cpu_element_pow_templates(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    parallel_elements(A->Size(), [&](int32_t i) { c[i] = power_element(a[i], b[i]); });
  });
}
