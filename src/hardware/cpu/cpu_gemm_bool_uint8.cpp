// Host matrix products of bool, uint8 elements.
#include <cstdint>

#include "hardware/cpu/cpu_gemm_impl.h"

KELTO_INSTANTIATE_ROW_MAJOR_GEMM(bool)
KELTO_INSTANTIATE_ROW_MAJOR_GEMM(uint8_t)
