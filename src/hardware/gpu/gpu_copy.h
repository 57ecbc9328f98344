#pragma once
// Float-buffer helpers beside the tensor copies (device memory outside the
// pools, from cudaMalloc).
#include <cstddef>

void cpu2gpu(float* dst, const float* src, size_t n, int gpu_index);
void gpu2cpu(float* dst, const float* src, size_t n, int gpu_index);
float* get_gpu_fmem(size_t n, int gpu_index);
void free_gpu_ptr(float* p, int gpu_index);
