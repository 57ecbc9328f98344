/*
 * Runs one matrix product on raw column-major buffers by viewing them in place as Eigen matrices.
 * The element type is mapped to a scalar Eigen knows, the shapes size the views, the flags choose
 * one of four operand forms, and a shared lambda overwrites C or adds to it.
 */
#include "hardware/cpu/nn/cpu_conv_gemm.h"

#include <complex>

// Debian's Eigen, reached by its install path until the build exports Eigen's
// include directory.
#include <eigen3/Eigen/Dense>

#include "tensor/complex_scalar.h"

namespace {

// Eigen's scalar for an element type: the engine's complex element has the
// layout of std::complex (real part, then imaginary part).
template <typename T>
struct eigen_scalar {
  using type = T;
};
template <typename C>
struct eigen_scalar<complex_scalar::complex<C>> {
  using type = std::complex<C>;
};

}  // namespace

template <typename T>
void conv_mult2D_colmajor(T* A, T* B, T* C, const std::vector<int64_t>& shape_a, const std::vector<int64_t>& shape_b,
                          const std::vector<int64_t>& shape_c, int transpose_a, int transpose_b, int accumulate) {
  using S = typename eigen_scalar<T>::type;
  // Guards the pointer casts below: a size mismatch would make the views step through the buffers
  // wrongly.
  static_assert(sizeof(S) == sizeof(T), "element layouts must agree");
  using Matrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
  // Shapes are those of the stored matrices, before any transpose.
  Eigen::Map<Matrix> a(reinterpret_cast<S*>(A), shape_a[0], shape_a[1]);
  Eigen::Map<Matrix> b(reinterpret_cast<S*>(B), shape_b[0], shape_b[1]);
  Eigen::Map<Matrix> c(reinterpret_cast<S*>(C), shape_c[0], shape_c[1]);
  // Generic parameters, because a transposed view has a different type from a plain one.
  auto run = [&](const auto& lhs, const auto& rhs) {
    if (accumulate) {
      // noalias lets Eigen write into C without a temporary, so C must not overlap A or B.
      c.noalias() += lhs * rhs;
    } else {
      c.noalias() = lhs * rhs;
    }
  };
  if (transpose_a && transpose_b) {
    // Stored shapes {3, 4} and {5, 3} become 4 x 3 times 3 x 5, so shape_c must be {4, 5}.
    run(a.transpose(), b.transpose());
  } else if (transpose_a) {
    run(a.transpose(), b);
  } else if (transpose_b) {
    run(a, b.transpose());
  } else {
    run(a, b);
  }
}

// The template body is visible only here, so another element type needs its own instantiation in
// this list to link.
template void conv_mult2D_colmajor<float>(float*, float*, float*, const std::vector<int64_t>&,
                                          const std::vector<int64_t>&, const std::vector<int64_t>&, int, int, int);
template void conv_mult2D_colmajor<double>(double*, double*, double*, const std::vector<int64_t>&,
                                           const std::vector<int64_t>&, const std::vector<int64_t>&, int, int, int);
template void conv_mult2D_colmajor<complex_scalar::complex<float>>(
    complex_scalar::complex<float>*, complex_scalar::complex<float>*, complex_scalar::complex<float>*,
    const std::vector<int64_t>&, const std::vector<int64_t>&, const std::vector<int64_t>&, int, int, int);
template void conv_mult2D_colmajor<complex_scalar::complex<double>>(
    complex_scalar::complex<double>*, complex_scalar::complex<double>*, complex_scalar::complex<double>*,
    const std::vector<int64_t>&, const std::vector<int64_t>&, const std::vector<int64_t>&, int, int, int);
