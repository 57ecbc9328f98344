#include "hardware/gpu/gpu_convert_kernels.cuh"

template void gpu_convert_from<float>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<double>(const void*, void*, int64_t, int64_t);
