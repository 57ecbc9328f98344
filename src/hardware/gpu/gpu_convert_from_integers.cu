#include "hardware/gpu/gpu_convert_kernels.cuh"

template void gpu_convert_from<int16_t>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<int32_t>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<int64_t>(const void*, void*, int64_t, int64_t);
