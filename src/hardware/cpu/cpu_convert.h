#pragma once
// Host element-type conversion by the engine's casting rules.
#include <cstdint>

class Tensor;

// Converts `count` elements of `src_dtype` at `src` into `dst_dtype` at `dst`
// (one typed loop per pair, chosen once). Returns false, writing nothing, when
// either code lies outside 0..9.
bool cpu_convert_buffer(const void* src, int64_t src_dtype, void* dst, int64_t dst_dtype, int64_t count);

// A new host tensor of the source's shape holding its elements converted.
Tensor* dtype_convert_cpu(Tensor* src, int64_t dtype);
// Writes the target's element count of converted source elements into it.
void dtype_convert_into_new_tensor_cpu(Tensor* src, Tensor* target, int64_t dtype);
