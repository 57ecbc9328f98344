// Eigen-decomposition under GPU names: the matrices are staged through host
// memory and solved on the host by the per-type solvers of
// gpu_eigen_solver.h; the results go back to the output's device.
#include <complex>
#include <string>
#include <vector>

#include "hardware/cpu/eigen_solver_dtypes.h"
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_eigen_solver.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// Copies the numel elements of t into a new host vector. The buffer is read front to back without
// looking at strides, so t must be contiguous and S must match its dtype.
template <typename S>
std::vector<S> host_elements(Tensor* t) {
  std::vector<S> v(static_cast<size_t>(t->numel));
  // An empty tensor leaves here, before its data pointer is used.
  if (v.empty()) return v;
  if (t->isCPU()) {
    const S* src = static_cast<const S*>(t->getRawData());
    v.assign(src, src + t->numel);
  } else {
    // The transfer is counted in bytes: 18 elements of std::complex<float> make 144.
    DevMem2HostMem(v.data(), t->getRawData(), static_cast<int64_t>(v.size() * sizeof(S)), t->gpu_index);
  }
  return v;
}

// The length of v alone decides how much is written, so t needs room for v.size() elements of type
// S.
template <typename S>
void store_elements(const std::vector<S>& v, Tensor* t) {
  if (v.empty()) return;
  if (t->isCPU()) {
    std::copy(v.begin(), v.end(), static_cast<S*>(t->getRawData()));
  } else {
    HostMem2DevMem(t->getRawData(), v.data(), static_cast<int64_t>(v.size() * sizeof(S)), t->gpu_index);
  }
}

}  // namespace

// The batch count comes from output and n from input, so batch 2 with n 3 sizes v at 18 elements.
// Output must hold the same S as input.
void gpu_eigvec(Tensor* input, Tensor* output) {
  const bool served = kelto::dispatch_solver_dtype(input->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    const int64_t batch = output->shape[0], n = input->shape[1];
    // This leaves only the lambda, so the dtype check after the dispatch still runs.
    if (batch <= 0) return;
    const std::vector<S> a = host_elements<S>(input);
    std::vector<S> v(static_cast<size_t>(batch * n * n));
    kelto::gpu::staged_eigenvectors(a.data(), v.data(), batch, n);
    store_elements(v, output);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for gpu_eigvec_impl(), got " + std::to_string(input->dtype));
}

// The n eigenvalues per matrix are written as C, a complex type even when S is real, so output
// needs a complex dtype.
void gpu_eigvalsh(Tensor* input, Tensor* output) {
  const bool served = kelto::dispatch_solver_dtype(input->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    using C = std::complex<kelto::solver_real_t<S>>;
    const int64_t batch = output->shape[0], n = input->shape[1];
    if (batch <= 0) return;
    const std::vector<S> a = host_elements<S>(input);
    std::vector<C> w(static_cast<size_t>(batch * n));
    kelto::gpu::staged_eigenvalues(a.data(), w.data(), batch, n);
    store_elements(w, output);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for gpu_eigvalsh_impl(), got " + std::to_string(input->dtype));
}
