// Host matrix products of complex128 elements.
#include <cstdint>

#include "hardware/cpu/cpu_gemm_impl.h"

KELTO_INSTANTIATE_ROW_MAJOR_GEMM(complex_scalar::complex<double>)
