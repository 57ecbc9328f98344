#include "hardware/gpu/gpu_fill_kernels.h"

#include "hardware/gpu/gpu_launch.h"
#include "tensor/complex_scalar.h"

template <typename T>
__global__ void fill_value_gpu_naive(T* data, T value, long long n) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (static_cast<long long>(i) < n) data[i] = value;
}

template <typename T>
void gpu_fill_buffer(void* data, T value, int64_t n) {
  if (n <= 0) return;
  const kelto::gpu::LaunchGeometry geometry = kelto::gpu::fitted_launch(n);
  kelto::gpu::gpu_launch(fill_value_gpu_naive<T>, geometry.grid, geometry.block, static_cast<T*>(data), value,
                         static_cast<long long>(n));
}

template void gpu_fill_buffer<bool>(void*, bool, int64_t);
template void gpu_fill_buffer<uint8_t>(void*, uint8_t, int64_t);
template void gpu_fill_buffer<int8_t>(void*, int8_t, int64_t);
template void gpu_fill_buffer<int16_t>(void*, int16_t, int64_t);
template void gpu_fill_buffer<int32_t>(void*, int32_t, int64_t);
template void gpu_fill_buffer<int64_t>(void*, int64_t, int64_t);
template void gpu_fill_buffer<float>(void*, float, int64_t);
template void gpu_fill_buffer<double>(void*, double, int64_t);
template void gpu_fill_buffer<complex_scalar::complex<float>>(void*, complex_scalar::complex<float>, int64_t);
template void gpu_fill_buffer<complex_scalar::complex<double>>(void*, complex_scalar::complex<double>, int64_t);
