#pragma once
// Finite-difference checks of the layers' backward passes: float64 or
// complex128 tensors from flat values (complex values as re, im pairs), and
// the loss L = sum Re(conj(c) * y) for a fixed upstream gradient c, whose
// gradient with respect to an input z is dL/dRe z + i dL/dIm z.
#include <functional>
#include <memory>
#include <vector>

#include "support/nn_test_util.h"
#include "tensor/complex_scalar.h"

namespace layer_test {

using nn_test::TensorPtr;

// `flat` holds one value per element (float64) or two (complex128).
inline TensorPtr tensor_of(const std::vector<int64_t>& shape, bool complex, const std::vector<double>& flat) {
  auto t = std::make_unique<Tensor>(shape, Tensor::option_code(complex ? kelto::kComplex128 : kelto::kFloat64, 0));
  if (complex) {
    auto* p = static_cast<complex_scalar::complex<double>*>(t->getRawData());
    for (int64_t i = 0; i < t->numel; ++i) p[i] = complex_scalar::complex<double>(flat[2 * i], flat[2 * i + 1]);
  } else {
    auto* p = static_cast<double*>(t->getRawData());
    for (int64_t i = 0; i < t->numel; ++i) p[i] = flat[i];
  }
  return t;
}

inline std::vector<double> flat_of(const Tensor* t) {
  if (t->dtype == kelto::kComplex128) {
    const auto* p = static_cast<const complex_scalar::complex<double>*>(t->getRawData());
    std::vector<double> out;
    for (int64_t i = 0; i < t->numel; ++i) {
      out.push_back(p[i].real);
      out.push_back(p[i].imag);
    }
    return out;
  }
  return nn_test::values(t);
}

// Re(conj(c) * y) summed: with flat re/im pairs this is the plain dot product.
inline double loss_of(const Tensor* y, const std::vector<double>& c) { return nn_test::dot(flat_of(y), c); }

// Checks `analytic` (flat, of the tensor perturbed) against central
// differences of forward(values).
inline void check(const std::function<TensorPtr(const std::vector<double>&)>& forward, std::vector<double> values,
                  const std::vector<double>& c, const Tensor* analytic, double tol = 1e-6) {
  ASSERT_NE(analytic, nullptr);
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss_of(forward(v).get(), c); },
                           std::move(values), flat_of(analytic), tol);
}

}  // namespace layer_test
