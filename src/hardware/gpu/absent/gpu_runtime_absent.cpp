// A build without GPU support: every GPU entry point reports a machine
// without a GPU driver.
#include <stdexcept>

#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_unavailable(const char*) { throw std::runtime_error("GPU Driver Version can't be detected. No GPU driver!"); }

void InitGlobalCudaEnv(int) { gpu_unavailable("InitGlobalCudaEnv"); }
void* alloc_device_mem(int, size_t) { gpu_unavailable("alloc_device_mem"); }
void free_device_mem(int, void*) { gpu_unavailable("free_device_mem"); }
void cpu_copy_to_gpu(Tensor*, Tensor*) { gpu_unavailable("cpu_copy_to_gpu"); }
void cpu_copy_from_gpu(Tensor*, Tensor*) { gpu_unavailable("cpu_copy_from_gpu"); }
void gpu_copy_gpu(Tensor*, Tensor*) { gpu_unavailable("gpu_copy_gpu"); }
