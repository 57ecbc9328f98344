/*
 * Solves a batch of square matrices one after another with Eigen, directly on the caller's buffers
 * through maps. Matrix j starts at element j * n * n, and its eigenvalues at j * n. The scalar
 * type picks the solver at compile time, and the macros at the end let a unit emit the instance it
 * is responsible for.
 */
#pragma once
// The definitions behind gpu_eigen_solver.h, included only by the per-type
// units.
#include <Eigen/Eigenvalues>
#include <complex>
#include <type_traits>

#include "hardware/gpu/gpu_eigen_solver.h"

namespace kelto {
namespace gpu {
namespace solver_detail {

template <typename S>
using Matrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;
template <typename S>
using RowMatrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

template <typename S>
constexpr bool is_complex() {
  return !std::is_same_v<S, solver_real_t<S>>;
}

}  // namespace solver_detail

template <typename S>
void staged_eigenvectors(const S* in, S* out, int64_t batch, int64_t n) {
  using solver_detail::Matrix;
  for (int64_t j = 0; j < batch; ++j) {
    const Eigen::Map<const Matrix<S>> a(in + j * n * n, n, n);
    // Eigenvector k is column k of v; assigning to the row-major map reorders the storage, not the
    // coordinates.
    Eigen::Map<solver_detail::RowMatrix<S>> v(out + j * n * n, n, n);
    if constexpr (solver_detail::is_complex<S>()) {
      Eigen::ComplexEigenSolver<Matrix<S>> solver(a, true);
      v = solver.eigenvectors();
    } else {
      // This solver reads only the lower triangle of a, which is the upper triangle of the
      // row-major input.
      Eigen::SelfAdjointEigenSolver<Matrix<S>> solver(a, Eigen::ComputeEigenvectors);
      v = solver.eigenvectors();
    }
  }
}

template <typename S>
void staged_eigenvalues(const S* in, std::complex<solver_real_t<S>>* out, int64_t batch, int64_t n) {
  using C = std::complex<solver_real_t<S>>;
  using solver_detail::Matrix;
  for (int64_t j = 0; j < batch; ++j) {
    const Eigen::Map<const Matrix<S>> a(in + j * n * n, n, n);
    Eigen::Map<Eigen::Matrix<C, Eigen::Dynamic, 1>> w(out + j * n, n);
    if constexpr (solver_detail::is_complex<S>()) {
      Eigen::ComplexEigenSolver<Matrix<S>> solver(a, false);
      w = solver.eigenvalues();
    } else {
      // A real matrix that is not symmetric can have complex eigenvalues, hence the general solver
      // and a complex output. The false skips the eigenvectors.
      Eigen::EigenSolver<Matrix<S>> solver(a, false);
      w = solver.eigenvalues();
    }
  }
}

}  // namespace gpu
}  // namespace kelto

#define KELTO_INSTANTIATE_STAGED_EIGENVECTORS(S) \
  template void kelto::gpu::staged_eigenvectors<S>(const S*, S*, int64_t, int64_t);
#define KELTO_INSTANTIATE_STAGED_EIGENVALUES(S) \
  template void kelto::gpu::staged_eigenvalues<S>(const S*, std::complex<kelto::solver_real_t<S>>*, int64_t, int64_t);
