// A build without GPU support: every GPU entry point reports a machine
// without a GPU driver.
#include <stdexcept>

#include "hardware/gpu/gpu_runtime.h"

namespace {

[[noreturn]] void no_gpu_driver() {
  throw std::runtime_error("GPU Driver Version can't be detected. No GPU driver!");
}

}  // namespace

void InitGlobalCudaEnv(int) { no_gpu_driver(); }
void* alloc_device_mem(int, size_t) { no_gpu_driver(); }
void free_device_mem(int, void*) { no_gpu_driver(); }
void cpu_copy_to_gpu(Tensor*, Tensor*) { no_gpu_driver(); }
void cpu_copy_from_gpu(Tensor*, Tensor*) { no_gpu_driver(); }
void gpu_copy_gpu(Tensor*, Tensor*) { no_gpu_driver(); }
