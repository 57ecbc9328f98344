// Host matrix products of int32, int64 elements.
#include <cstdint>

#include "hardware/cpu/cpu_gemm_impl.h"

KELTO_INSTANTIATE_ROW_MAJOR_GEMM(int32_t)
KELTO_INSTANTIATE_ROW_MAJOR_GEMM(int64_t)
