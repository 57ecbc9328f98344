#pragma once
// The definitions behind cpu_eigen_solver.h, included only by the per-type
// units: every matrix is read in its real (row-major) layout and decomposed by
// Eigen's self-adjoint solver, which gives ascending real eigenvalues and
// orthonormal eigenvectors in the same order.
#include <Eigen/Eigenvalues>
#include <complex>
#include <limits>

#include "hardware/cpu/cpu_eigen_solver.h"

namespace kelto {
namespace cpu {
namespace solver_detail {

template <typename S>
using RowMatrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <typename S>
using Solver = Eigen::SelfAdjointEigenSolver<Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>>;

}  // namespace solver_detail

template <typename S>
void hermitian_eigenvectors(const S* in, S* out, int64_t batch, int64_t n) {
  using solver_detail::RowMatrix;
  for (int64_t k = 0; k < batch; ++k) {
    const Eigen::Map<const RowMatrix<S>> a(in + k * n * n, n, n);
    Eigen::Map<RowMatrix<S>> v(out + k * n * n, n, n);
    solver_detail::Solver<S> solver(a, Eigen::ComputeEigenvectors);
    if (solver.info() == Eigen::Success) {
      v = solver.eigenvectors();
    } else {
      v.setConstant(S(std::numeric_limits<solver_real_t<S>>::quiet_NaN()));
    }
  }
}

template <typename S>
void hermitian_eigenvalues(const S* in, solver_real_t<S>* out, int64_t batch, int64_t n) {
  using R = solver_real_t<S>;
  using solver_detail::RowMatrix;
  for (int64_t k = 0; k < batch; ++k) {
    const Eigen::Map<const RowMatrix<S>> a(in + k * n * n, n, n);
    Eigen::Map<Eigen::Matrix<R, Eigen::Dynamic, 1>> w(out + k * n, n);
    solver_detail::Solver<S> solver(a, Eigen::EigenvaluesOnly);
    if (solver.info() == Eigen::Success) {
      w = solver.eigenvalues();
    } else {
      w.setConstant(std::numeric_limits<R>::quiet_NaN());
    }
  }
}

}  // namespace cpu
}  // namespace kelto

#define KELTO_INSTANTIATE_HERMITIAN_EIGENVECTORS(S) \
  template void kelto::cpu::hermitian_eigenvectors<S>(const S*, S*, int64_t, int64_t);
#define KELTO_INSTANTIATE_HERMITIAN_EIGENVALUES(S) \
  template void kelto::cpu::hermitian_eigenvalues<S>(const S*, kelto::solver_real_t<S>*, int64_t, int64_t);
