#pragma once
// What the tensor core needs of the GPU runtime: first-use start-up of a GPU
// and its pooled device memory. Each GPU build mode supplies these.
#include <cstddef>

// Initialises GPU `gpu_index` the first time a tensor is constructed on it.
void InitGlobalCudaEnv(int gpu_index);
// Pooled device memory of GPU `gpu_index`.
void* alloc_device_mem(int gpu_index, size_t bytes);
void free_device_mem(int gpu_index, void* ptr);

class Tensor;
// Element copies that involve a GPU (no conversion; byte sizes of the tensors).
void cpu_copy_to_gpu(Tensor* src, Tensor* dst);
void cpu_copy_from_gpu(Tensor* src, Tensor* dst);
void gpu_copy_gpu(Tensor* src, Tensor* dst);
