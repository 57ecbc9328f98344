#pragma once
// What the tensor core needs of the GPU runtime: first-use start-up of a GPU,
// its pooled device memory and the copies that involve a GPU. Each GPU build
// mode supplies these (a build without GPU support: the stubs made of these
// rows, see gpu_entry_point.h).
#include <cstddef>
#include <cstdint>

#include "hardware/gpu/gpu_entry_point.h"

// The runtime's device count (0 when it cannot count, and without GPU support).
KELTO_GPU_ENTRY_RETURNING(0, int gpu_devices())

// Initialises GPU `gpu_index` the first time a tensor is constructed on it.
KELTO_GPU_ENTRY(void InitGlobalCudaEnv(int gpu_index))
// Pooled device memory of GPU `gpu_index`.
KELTO_GPU_ENTRY(void* alloc_device_mem(int gpu_index, size_t bytes))
KELTO_GPU_ENTRY(void free_device_mem(int gpu_index, void* ptr))

class Tensor;
// Element copies that involve a GPU (no conversion; byte sizes of the tensors).
KELTO_GPU_ENTRY(void cpu_copy_to_gpu(Tensor* src, Tensor* dst))
KELTO_GPU_ENTRY(void cpu_copy_from_gpu(Tensor* src, Tensor* dst))
KELTO_GPU_ENTRY(void gpu_copy_gpu(Tensor* src, Tensor* dst))

// Blocking raw copies: destination first, then source and the byte count.
KELTO_GPU_ENTRY(void HostMem2DevMem(void* dst, const void* src, int64_t bytes, int gpu_index))
KELTO_GPU_ENTRY(void DevMem2HostMem(void* dst, const void* src, int64_t bytes, int gpu_index))
// Direction inferred from the two addresses (also between two GPUs).
KELTO_GPU_ENTRY(void DevMem2DevMem(void* dst, const void* src, int64_t bytes))

// Frees device memory taken with cudaMalloc outside the pools (a descriptor's
// index map).
KELTO_GPU_ENTRY(void gpu_delete_tensor_int(int gpu_index, int* ptr))

// Writes the elements of a GPU buffer to standard output.
KELTO_GPU_ENTRY(void gpu_print(int gpu_index, int64_t dtype, int64_t numel, void* data))
