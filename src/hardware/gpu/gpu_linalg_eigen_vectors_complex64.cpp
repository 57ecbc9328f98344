// Eigenvectors of complex64 matrices staged from GPU memory.
#include <complex>
#include <cstdint>

#include "hardware/gpu/gpu_eigen_solver_impl.h"

KELTO_INSTANTIATE_STAGED_EIGENVECTORS(std::complex<float>)
