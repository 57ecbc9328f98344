// Host matrix products of float32 elements.
#include <cstdint>

#include "hardware/cpu/cpu_gemm_impl.h"

KELTO_INSTANTIATE_ROW_MAJOR_GEMM(float)
