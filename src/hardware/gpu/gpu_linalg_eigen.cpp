// Eigen-decomposition under GPU names: the matrices are staged through host
// memory and solved with Eigen on the host; the results go back to the
// output's device. Each stored row-major matrix is handed to the solver as a
// column-major one (its transpose; for symmetric input the matrix itself).
#include <Eigen/Eigenvalues>
#include <complex>
#include <string>
#include <vector>

#include "hardware/cpu/eigen_solver_dtypes.h"
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename S>
using Matrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;
template <typename S>
using RowMatrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

template <typename S>
std::vector<S> host_elements(Tensor* t) {
  std::vector<S> v(static_cast<size_t>(t->numel));
  if (v.empty()) return v;
  if (t->isCPU()) {
    const S* src = static_cast<const S*>(t->getRawData());
    v.assign(src, src + t->numel);
  } else {
    DevMem2HostMem(v.data(), t->getRawData(), t->get_alloc_mem_size(), t->gpu_index);
  }
  return v;
}

template <typename S>
void store_elements(const std::vector<S>& v, Tensor* t) {
  if (v.empty()) return;
  if (t->isCPU()) {
    std::copy(v.begin(), v.end(), static_cast<S*>(t->getRawData()));
  } else {
    HostMem2DevMem(t->getRawData(), v.data(), static_cast<int64_t>(v.size() * sizeof(S)), t->gpu_index);
  }
}

template <typename S>
constexpr bool is_complex() {
  return !std::is_same_v<S, typename Eigen::NumTraits<S>::Real>;
}

template <typename S>
void gpu_eigvec_impl(const S* in, S* out, int64_t, int64_t batch, int64_t n) {
  for (int64_t j = 0; j < batch; ++j) {
    const Eigen::Map<const Matrix<S>> a(in + j * n * n, n, n);
    Eigen::Map<RowMatrix<S>> v(out + j * n * n, n, n);
    if constexpr (is_complex<S>()) {
      Eigen::ComplexEigenSolver<Matrix<S>> solver(a, true);
      v = solver.eigenvectors();
    } else {
      Eigen::SelfAdjointEigenSolver<Matrix<S>> solver(a, Eigen::ComputeEigenvectors);
      v = solver.eigenvectors();
    }
  }
}

template <typename S, typename C>
void gpu_eigvalsh_impl(const S* in, C* out, int64_t, int64_t batch, int64_t n) {
  for (int64_t j = 0; j < batch; ++j) {
    const Eigen::Map<const Matrix<S>> a(in + j * n * n, n, n);
    Eigen::Map<Eigen::Matrix<C, Eigen::Dynamic, 1>> w(out + j * n, n);
    if constexpr (is_complex<S>()) {
      Eigen::ComplexEigenSolver<Matrix<S>> solver(a, false);
      w = solver.eigenvalues();
    } else {
      Eigen::EigenSolver<Matrix<S>> solver(a, false);
      w = solver.eigenvalues();
    }
  }
}

}  // namespace

void gpu_eigvec(Tensor* input, Tensor* output) {
  const bool served = kelto::dispatch_solver_dtype(input->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    const int64_t batch = output->shape[0], n = input->shape[1];
    if (batch <= 0) return;
    const std::vector<S> a = host_elements<S>(input);
    std::vector<S> v(static_cast<size_t>(batch * n * n));
    gpu_eigvec_impl(a.data(), v.data(), input->numel, batch, n);
    store_elements(v, output);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for gpu_eigvec_impl(), got " + std::to_string(input->dtype));
}

void gpu_eigvalsh(Tensor* input, Tensor* output) {
  const bool served = kelto::dispatch_solver_dtype(input->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    using C = std::complex<typename Eigen::NumTraits<S>::Real>;
    const int64_t batch = output->shape[0], n = input->shape[1];
    if (batch <= 0) return;
    const std::vector<S> a = host_elements<S>(input);
    std::vector<C> w(static_cast<size_t>(batch * n));
    gpu_eigvalsh_impl(a.data(), w.data(), input->numel, batch, n);
    store_elements(w, output);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for gpu_eigvalsh_impl(), got " + std::to_string(input->dtype));
}
