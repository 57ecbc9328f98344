#pragma once
// GPU element fills and dtype conversions used by the tensor core.
#include <cstdint>

class Tensor;

Tensor* dtype_convert_gpu(Tensor* src, int64_t dtype);
Tensor* dtype_convert_into_new_tensor_gpu(Tensor* src, Tensor* dst, int64_t dtype);
void gpu_fill_inplace_zero_impl(Tensor* t);
void gpu_fill_inplace_ones_impl(Tensor* t);
// Instantiated for the ten element types.
template <typename T>
void gpu_fill_templates_impl(Tensor* t, T value);
