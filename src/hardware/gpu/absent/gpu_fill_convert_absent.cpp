/*
 * Replaces the GPU dtype conversions and fills with reports to gpu_unavailable, so no tensor is
 * converted, created or overwritten. The fill is a template defined in this unit and therefore
 * needs its types spelled out at the end.
 */
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_unavailable.h"
#include "tensor/complex_scalar.h"

// The two conversions return a pointer in their signature yet have no return statement, which is
// valid only while gpu_unavailable does not return.
Tensor* dtype_convert_gpu(Tensor*, int64_t) { gpu_unavailable("dtype_convert_gpu"); }
Tensor* dtype_convert_into_new_tensor_gpu(Tensor*, Tensor*, int64_t) {
  gpu_unavailable("dtype_convert_into_new_tensor_gpu");
}
void gpu_fill_inplace_zero_impl(Tensor*) { gpu_unavailable("gpu_fill_inplace_zero_impl"); }
void gpu_fill_inplace_ones_impl(Tensor*) { gpu_unavailable("gpu_fill_inplace_ones_impl"); }
template <typename T>
void gpu_fill_templates_impl(Tensor*, T) {
  gpu_unavailable("gpu_fill_templates_impl");
}

// These ten types are written by hand, so a scalar type added elsewhere needs its own line here
// before a fill with it can link.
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
