#include "hardware/gpu/gpu_convert_kernels.cuh"

template void gpu_convert_from<bool>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<uint8_t>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<int8_t>(const void*, void*, int64_t, int64_t);
