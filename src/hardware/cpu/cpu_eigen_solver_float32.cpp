// Host Hermitian eigenvalues and eigenvectors of float32 matrices: both use the
// one solver instantiation, so they share a unit.
#include <complex>
#include <cstdint>

#include "hardware/cpu/cpu_eigen_solver_impl.h"

KELTO_INSTANTIATE_HERMITIAN_EIGENVALUES(float)
KELTO_INSTANTIATE_HERMITIAN_EIGENVECTORS(float)
