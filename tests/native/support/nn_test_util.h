/*
 * Turns lists of doubles into host tensors of a chosen dtype and reads tensors back as doubles, so
 * a kernel test can state its inputs and results as plain numbers. Filling and reading go through
 * the dtype dispatcher, which picks the element type for the raw buffer. The gradient check works
 * on plain vectors and a loss callback, so the caller decides how a vector becomes a tensor,
 * usually by way of the fill and read helpers.
 */
#pragma once
// Small helpers shared by the NN kernel tests: host tensors from value lists,
// values back out, error texts, and a central-difference gradient check.
#include "test_support.h"
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"

namespace nn_test {

using TensorPtr = std::unique_ptr<Tensor>;

inline TensorPtr make(const std::vector<int64_t>& shape, int64_t dtype, const std::vector<double>& values = {}) {
  auto t = std::make_unique<Tensor>(shape, Tensor::option_code(dtype, 0));
  kelto::dispatch_dtype_or_throw(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* p = static_cast<T*>(t->getRawData());
    // A list shorter than the tensor repeats: {1, 2} in shape {3} gives 1, 2, 1. An empty list
    // gives zeros.
    for (int64_t i = 0; i < t->numel; ++i)
      p[i] = kelto::convert_element<T>(values.empty() ? 0.0 : values[static_cast<size_t>(i) % values.size()]);
  });
  return t;
}

inline std::vector<double> values(const Tensor* t) {
  std::vector<double> out(static_cast<size_t>(t->numel));
  kelto::dispatch_dtype_or_throw(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* p = static_cast<const T*>(t->getRawData());
    for (int64_t i = 0; i < t->numel; ++i) {
      // Only the real part is kept, so comparisons built on this do not see imaginary parts.
      if constexpr (kelto::is_complex_scalar<T>::value) {
        out[i] = static_cast<double>(p[i].real);
      } else {
        out[i] = static_cast<double>(p[i]);
      }
    }
  });
  return out;
}

// Unlike make, the list does not repeat, so `v` needs at least numel entries.
inline void set_values(Tensor* t, const std::vector<double>& v) {
  kelto::dispatch_dtype_or_throw(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* p = static_cast<T*>(t->getRawData());
    for (int64_t i = 0; i < t->numel; ++i) p[i] = kelto::convert_element<T>(v[static_cast<size_t>(i)]);
  });
}

inline std::vector<double> random_values(size_t n, unsigned seed, double lo = -1.0, double hi = 1.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = dist(gen);
  return v;
}

using test_support::error_of;

inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Compares `analytic` with the central difference of `loss` around `x`.
inline void expect_gradient(const std::function<double(const std::vector<double>&)>& loss, std::vector<double> x,
                            const std::vector<double>& analytic, double tol = 1e-6, double step = 1e-6) {
  ASSERT_EQ(x.size(), analytic.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double keep = x[i];
    x[i] = keep + step;
    const double up = loss(x);
    x[i] = keep - step;
    const double down = loss(x);
    // Restoring the saved value, not adding the step back, keeps rounding out of the next
    // element's difference.
    x[i] = keep;
    const double numeric = (up - down) / (2 * step);
    // The bound is absolute near zero and relative for large slopes: a slope of 99 with tol 1e-6
    // may differ by 1e-4.
    EXPECT_NEAR(analytic[i], numeric, tol * (1 + std::fabs(numeric))) << "element " << i;
  }
}

inline void expect_values(const Tensor* t, const std::vector<double>& expected, double tol = 1e-6) {
  const std::vector<double> got = values(t);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tol) << "element " << i;
}

}  // namespace nn_test
