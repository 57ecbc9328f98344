#pragma once
// Makes the engine's complex element an Eigen scalar, so matrix products of
// complex tensors run through Eigen with the element's own arithmetic (plain
// formulas, no conjugation, no special handling of infinities or NaN).
#include <Eigen/Core>

#include "tensor/complex_scalar.h"

namespace Eigen {

template <typename T>
struct NumTraits<complex_scalar::complex<T>> : GenericNumTraits<complex_scalar::complex<T>> {
  using Real = T;
  using NonInteger = complex_scalar::complex<T>;
  using Literal = complex_scalar::complex<T>;
  using Nested = complex_scalar::complex<T>;
  enum {
    // Treated as an opaque scalar: Eigen's complex-specific paths expect
    // std::complex, and the products need none of them.
    IsComplex = 0,
    IsInteger = 0,
    IsSigned = 1,
    RequireInitialization = 1,
    ReadCost = 2,
    AddCost = 2 * NumTraits<T>::AddCost,
    MulCost = 4 * NumTraits<T>::MulCost + 2 * NumTraits<T>::AddCost
  };
};

}  // namespace Eigen
