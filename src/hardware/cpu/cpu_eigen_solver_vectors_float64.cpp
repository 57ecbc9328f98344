// Host Hermitian eigenvectors of float64 matrices.
#include <complex>
#include <cstdint>

#include "hardware/cpu/cpu_eigen_solver_impl.h"

KELTO_INSTANTIATE_HERMITIAN_EIGENVECTORS(double)
