#pragma once
// The element types of the eigen-solvers: f(scalar) with the Eigen scalar of
// float32, float64, complex64 or complex128; false for any other code.
#include <complex>
#include <cstdint>

#include "tensor/dtypes.h"

namespace kelto {

// The real type of a solver scalar (its own type when real).
template <typename S>
struct solver_real {
  using type = S;
};
template <typename P>
struct solver_real<std::complex<P>> {
  using type = P;
};
template <typename S>
using solver_real_t = typename solver_real<S>::type;

template <typename F>
bool dispatch_solver_dtype(int64_t code, F&& f) {
  switch (code) {
    case kFloat32:
      f(float{});
      return true;
    case kFloat64:
      f(double{});
      return true;
    case kComplex64:
      f(std::complex<float>{});
      return true;
    case kComplex128:
      f(std::complex<double>{});
      return true;
    default:
      return false;
  }
}

}  // namespace kelto
