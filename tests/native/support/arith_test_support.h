#pragma once
// Host tensors from value lists and back, for the arithmetic and comparison
// tests. Values are written as complex<double> and converted to the element
// type by the engine's own rules (real types take the real part).
#include "test_support.h"
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"

namespace arith_test {

using Value = std::complex<double>;
using Values = std::vector<Value>;
using Owned = std::unique_ptr<Tensor>;

inline Owned make(const Values& values, int64_t dtype, std::vector<int64_t> shape = {}) {
  if (shape.empty()) shape = {static_cast<int64_t>(values.size())};
  auto t = std::make_unique<Tensor>(shape, Tensor::option_code(dtype, 0));
  kelto::dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* data = static_cast<T*>(t->getRawData());
    for (size_t i = 0; i < values.size(); ++i) {
      data[i] = kelto::convert_element<T>(complex_scalar::complex<double>(values[i].real(), values[i].imag()));
    }
  });
  return t;
}

inline Values read(Tensor* t) {
  Values out;
  kelto::dispatch_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = static_cast<const T*>(t->getRawData());
    for (int64_t i = 0; i < t->numel; ++i) {
      if constexpr (kelto::is_complex_scalar<T>::value) {
        out.emplace_back(data[i].real, data[i].imag);
      } else if constexpr (std::is_same_v<T, bool>) {
        out.emplace_back(data[i] ? 1.0 : 0.0, 0.0);
      } else {
        out.emplace_back(static_cast<double>(data[i]), 0.0);
      }
    }
  });
  return out;
}

// Equal parts, NaN matching NaN, with a relative tolerance for rounding of the
// library functions.
inline bool part_equal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b)) + 1e-12;
}

inline void expect_values(Tensor* t, const Values& expected, const std::string& what) {
  const Values got = read(t);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(part_equal(got[i].real(), expected[i].real()) && part_equal(got[i].imag(), expected[i].imag()))
        << what << " element " << i << ": got " << got[i] << ", expected " << expected[i];
  }
}

using test_support::error_of;

inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A test name from a case's `name` field.
inline constexpr auto case_name = [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace arith_test
