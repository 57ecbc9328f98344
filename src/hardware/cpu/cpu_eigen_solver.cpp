// Hermitian eigen-solvers of tensors: dtype dispatch over the per-type
// solvers of cpu_eigen_solver.h.
#include "hardware/cpu/cpu_eigen_solver.h"

#include <complex>
#include <string>

#include "hardware/cpu/cpu_linalg.h"
#include "hardware/cpu/eigen_solver_dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

// The batch count comes from the first axis of `out`, so even a single matrix needs a leading axis
// of 1 there. An unsupported dtype raises an error, whereas a matrix the solver fails on only
// fills its own result with NaN.
void cpu_eigvec(Tensor* in, Tensor* out) {
  const bool served = kelto::dispatch_solver_dtype(in->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    kelto::cpu::hermitian_eigenvectors(static_cast<const S*>(in->getRawData()), static_cast<S*>(out->getRawData()),
                                       out->shape[0], in->shape[in->ndim - 1]);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for cpu_eigvec(), got " + std::to_string(in->dtype));
}

// `out` must hold the real counterpart of the input's scalar, n values per matrix: complex double
// input writes doubles.
void cpu_eigvalsh(Tensor* in, Tensor* out) {
  const bool served = kelto::dispatch_solver_dtype(in->dtype, [&](auto scalar) {
    using S = decltype(scalar);
    using R = kelto::solver_real_t<S>;
    kelto::cpu::hermitian_eigenvalues(static_cast<const S*>(in->getRawData()), static_cast<R*>(out->getRawData()),
                                      out->shape[0], in->shape[in->ndim - 1]);
  });
  if (!served) kelto::ErrorMsg("Not supported data type for cpu_eigvalsh_impl(), got " + std::to_string(in->dtype));
}
