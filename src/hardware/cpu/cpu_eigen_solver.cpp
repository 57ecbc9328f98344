// Hermitian eigen-solvers: every matrix is read in its real (row-major)
// layout and decomposed by Eigen's self-adjoint solver, which gives ascending
// real eigenvalues and orthonormal eigenvectors in the same order.
#include <Eigen/Eigenvalues>
#include <complex>
#include <limits>
#include <string>

#include "hardware/cpu/cpu_linalg.h"
#include "hardware/cpu/eigen_solver_dtypes.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename S>
using RowMatrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <typename S>
using Solver = Eigen::SelfAdjointEigenSolver<Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>>;

template <typename S>
void eigvec_impl(const S* in, S* out, int64_t batch, int64_t n) {
  for (int64_t k = 0; k < batch; ++k) {
    const Eigen::Map<const RowMatrix<S>> a(in + k * n * n, n, n);
    Eigen::Map<RowMatrix<S>> v(out + k * n * n, n, n);
    Solver<S> solver(a, Eigen::ComputeEigenvectors);
    if (solver.info() == Eigen::Success) {
      v = solver.eigenvectors();
    } else {
      v.setConstant(S(std::numeric_limits<typename Eigen::NumTraits<S>::Real>::quiet_NaN()));
    }
  }
}

template <typename S, typename R>
void eigvalsh_impl(const S* in, R* out, int64_t batch, int64_t n) {
  for (int64_t k = 0; k < batch; ++k) {
    const Eigen::Map<const RowMatrix<S>> a(in + k * n * n, n, n);
    Eigen::Map<Eigen::Matrix<R, Eigen::Dynamic, 1>> w(out + k * n, n);
    Solver<S> solver(a, Eigen::EigenvaluesOnly);
    if (solver.info() == Eigen::Success) {
      w = solver.eigenvalues();
    } else {
      w.setConstant(std::numeric_limits<R>::quiet_NaN());
    }
  }
}

}  // namespace

void cpu_eigvec(Tensor* in, Tensor* out) {
  const bool served = kelto::dispatch_solver_dtype(in->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    eigvec_impl(static_cast<const S*>(in->getRawData()), static_cast<S*>(out->getRawData()), out->shape[0],
                in->shape[in->ndim - 1]);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for cpu_eigvec(), got " + std::to_string(in->dtype));
}

void cpu_eigvalsh(Tensor* in, Tensor* out) {
  const bool served = kelto::dispatch_solver_dtype(in->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    using R = typename Eigen::NumTraits<S>::Real;
    eigvalsh_impl(static_cast<const S*>(in->getRawData()), static_cast<R*>(out->getRawData()), out->shape[0],
                  in->shape[in->ndim - 1]);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for cpu_eigvalsh_impl(), got " + std::to_string(in->dtype));
}
