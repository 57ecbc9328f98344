#include "hardware/gpu/gpu_convert_kernels.cuh"

template void gpu_convert_from<complex_scalar::complex<float>>(const void*, void*, int64_t, int64_t);
template void gpu_convert_from<complex_scalar::complex<double>>(const void*, void*, int64_t, int64_t);
