#pragma once
// Launchers of the element-type conversion kernels, one instantiation per
// source element type (spread over several .cu units so they build in
// parallel).
#include <cstdint>

// Converts n elements of type From at device address `src` into `dst_dtype`
// at `dst`, on the current device; launches nothing for n == 0.
template <typename From>
void gpu_convert_from(const void* src, void* dst, int64_t dst_dtype, int64_t n);
