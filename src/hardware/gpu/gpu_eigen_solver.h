#pragma once
// The per-type solvers behind gpu_eigvec and gpu_eigvalsh, run on host copies.
// Each scalar is instantiated in a unit of its own, as Eigen's solvers are heavy
// to compile: gpu_linalg_eigen_<values|vectors>_<type>.cpp for the real types
// (two different solvers), gpu_linalg_eigen_<type>.cpp for the complex ones.
#include <complex>
#include <cstdint>

#include "hardware/cpu/eigen_solver_dtypes.h"

namespace kelto {
namespace gpu {

// Eigenvectors of `batch` matrices, each stored row-major and handed to the
// solver as a column-major one (its transpose; for symmetric input the matrix
// itself); written row-major. Real input: the self-adjoint solver; complex
// input: the general complex solver.
template <typename S>
void staged_eigenvectors(const S* in, S* out, int64_t batch, int64_t n);
// The eigenvalues of the same matrices as complex numbers, n per matrix.
template <typename S>
void staged_eigenvalues(const S* in, std::complex<solver_real_t<S>>* out, int64_t batch, int64_t n);

}  // namespace gpu
}  // namespace kelto
