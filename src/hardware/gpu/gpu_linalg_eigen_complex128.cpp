// Eigenvalues and eigenvectors of complex128 matrices staged from GPU memory: both
// use the one complex solver instantiation, so they share a unit.
#include <complex>
#include <cstdint>

#include "hardware/gpu/gpu_eigen_solver_impl.h"

KELTO_INSTANTIATE_STAGED_EIGENVALUES(std::complex<double>)
KELTO_INSTANTIATE_STAGED_EIGENVECTORS(std::complex<double>)
