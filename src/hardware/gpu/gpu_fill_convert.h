#pragma once
// GPU element fills and dtype conversions used by the tensor core.
#include <cstdint>

#include "hardware/elementwise/scalar_types.h"
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(Tensor* dtype_convert_gpu(Tensor* src, int64_t dtype))
KELTO_GPU_ENTRY(Tensor* dtype_convert_into_new_tensor_gpu(Tensor* src, Tensor* dst, int64_t dtype))
KELTO_GPU_ENTRY(void gpu_fill_inplace_zero_impl(Tensor* t))
KELTO_GPU_ENTRY(void gpu_fill_inplace_ones_impl(Tensor* t))
// Instantiated for the ten element types.
template <typename T>
KELTO_GPU_ENTRY(void gpu_fill_templates_impl(Tensor* t, T value))
#define KELTO_GPU_FILL_ENTRY_INSTANCE(T) KELTO_GPU_ENTRY_INSTANCE(void gpu_fill_templates_impl<T>(Tensor*, T))
KELTO_FOR_EACH_SCALAR_TYPE(KELTO_GPU_FILL_ENTRY_INSTANCE)
#undef KELTO_GPU_FILL_ENTRY_INSTANCE
