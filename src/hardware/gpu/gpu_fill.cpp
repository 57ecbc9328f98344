// Fills of GPU tensors: the value is converted once on the host, then one
// kernel writes it to every element on the tensor's GPU.
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_fill_kernels.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"

// V is the type the caller passes and T the tensor's element type; the two are independent, so a
// double can fill an integer tensor.
template <typename V>
void gpu_fill_templates_impl(Tensor* t, V value) {
  cudaSetDevice(t->gpu_index);
  kelto::dispatch_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The conversion happens before the launch, so the kernel only ever stores a finished T.
    gpu_fill_buffer<T>(t->getRawData(), kelto::convert_element<T>(value), t->Size());
  });
}

// An int32 constant is enough for any dtype the dispatch covers, since it is converted to the
// element type first.
void gpu_fill_inplace_zero_impl(Tensor* t) { gpu_fill_templates_impl<int32_t>(t, 0); }

void gpu_fill_inplace_ones_impl(Tensor* t) { gpu_fill_templates_impl<int32_t>(t, 1); }

// The template's body is visible only in this source, so callers can link only against the value
// types listed here; a new one needs its own line.
template void gpu_fill_templates_impl<bool>(Tensor*, bool);
template void gpu_fill_templates_impl<uint8_t>(Tensor*, uint8_t);
template void gpu_fill_templates_impl<int8_t>(Tensor*, int8_t);
template void gpu_fill_templates_impl<int16_t>(Tensor*, int16_t);
template void gpu_fill_templates_impl<int32_t>(Tensor*, int32_t);
template void gpu_fill_templates_impl<int64_t>(Tensor*, int64_t);
template void gpu_fill_templates_impl<float>(Tensor*, float);
template void gpu_fill_templates_impl<double>(Tensor*, double);
template void gpu_fill_templates_impl<complex_scalar::complex<float>>(Tensor*, complex_scalar::complex<float>);
template void gpu_fill_templates_impl<complex_scalar::complex<double>>(Tensor*, complex_scalar::complex<double>);
