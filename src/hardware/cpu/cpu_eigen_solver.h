#pragma once
// The per-type Hermitian eigen-solvers behind cpu_eigvec and cpu_eigvalsh.
// Eigen's solvers are heavy to compile, so each scalar (float, double and
// their std::complex) is instantiated in a unit of its own
// (cpu_eigen_solver_<type>.cpp).
#include <cstdint>

#include "hardware/cpu/eigen_solver_dtypes.h"

namespace kelto {
namespace cpu {

// Eigenvectors of each of `batch` row-major n x n self-adjoint matrices, as the
// columns of row-major matrices in the order of ascending eigenvalues (NaN
// where the solver fails).
template <typename S>
void hermitian_eigenvectors(const S* in, S* out, int64_t batch, int64_t n);
// Their ascending real eigenvalues, n per matrix.
template <typename S>
void hermitian_eigenvalues(const S* in, solver_real_t<S>* out, int64_t batch, int64_t n);

}  // namespace cpu
}  // namespace kelto
