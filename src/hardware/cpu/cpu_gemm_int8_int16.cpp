// Host matrix products of int8, int16 elements.
#include <cstdint>

#include "hardware/cpu/cpu_gemm_impl.h"

KELTO_INSTANTIATE_ROW_MAJOR_GEMM(int8_t)
KELTO_INSTANTIATE_ROW_MAJOR_GEMM(int16_t)
