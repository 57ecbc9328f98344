/*
 * Starts each GPU on first use, hands out and takes back pooled device memory, and turns failed
 * CUDA and cuBLAS statuses into exceptions. InitGlobalCudaEnv guards gpu_init with a per-GPU flag,
 * and gpu_init fills that GPU's entry in hcublas, so the handle must not be used earlier. Tensor
 * memory goes through the GPUMemoryManager singleton, whereas gpu_delete_tensor_int frees
 * cudaMalloc memory directly.
 */
#include "hardware/gpu/gpu_tensor.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "hardware/gpu/gpu_runtime.h"
#include "memory/gpu_mem_manager.h"
#include "tensor/device_codes.h"
#include "utils/error.h"

cublasHandle_t hcublas[64];

namespace {

using kelto::device::gpu::GPUMemoryManager;

constexpr int kCublasCreateRetries = 10;
constexpr int kFlagSlots = kelto::kServedGpuCount;

// Per-GPU first-use flags: set once gpu_init has returned for that GPU.
int initcuda[kFlagSlots] = {};

}  // namespace

void check_cuda(cudaError_t status, const char* call) {
  if (status == cudaSuccess) return;
  throw std::runtime_error(std::string("[CUDA ERROR]: ") + cudaGetErrorString(status) + " (" +
                           std::to_string(static_cast<int>(status)) + ") raised in " + call + " | (check_cuda)");
}

void check_cublas(cublasStatus_t status, const char* call) {
  if (status == CUBLAS_STATUS_SUCCESS) return;
  throw std::runtime_error(std::string("error in cublas execution in ") + call + " | (check_cublas)");
}

void gpu_init(int gpu_index) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  int count = 0;
  check_cuda(cudaGetDeviceCount(&count), "cudaGetDeviceCount");
  if (gpu_index >= count) {
    throw std::runtime_error("GPU " + std::to_string(gpu_index) + " not available. Number of available GPUs is " +
                             std::to_string(count) + ". Further information running nvidia-smi  | (gpu_init)");
  }
  cudaSetDevice(gpu_index);
  cudaDeviceProp properties;
  check_cuda(cudaGetDeviceProperties(&properties, gpu_index), "cudaGetDeviceProperties");
  cublasStatus_t status = cublasCreate(&hcublas[gpu_index]);
  // The first attempt stands outside the loop, so a GPU that keeps failing gets eleven
  // cublasCreate calls before the error is thrown.
  for (int retry = 0; status != CUBLAS_STATUS_SUCCESS && retry < kCublasCreateRetries; ++retry)
    status = cublasCreate(&hcublas[gpu_index]);
  if (status != CUBLAS_STATUS_SUCCESS) throw std::runtime_error("problem in cublas create (gpu_init)");
  // With atomics off, cuBLAS avoids the routine variants whose results can differ slightly between
  // identical runs.
  if (cublasSetAtomicsMode(hcublas[gpu_index], CUBLAS_ATOMICS_NOT_ALLOWED) != CUBLAS_STATUS_SUCCESS)
    throw std::runtime_error("problem in cublas execution getting: NOT IMPLEMENTED |  (gpu_init)");
}

void InitGlobalCudaEnv(int gpu_index) {
  // The flag table has one entry per pool slot; an index past it names no GPU
  // the engine can serve.
  if (gpu_index < 0 || gpu_index >= kFlagSlots) {
    kelto::ErrorMsg("GPU index " + std::to_string(gpu_index) + " is outside the " + std::to_string(kFlagSlots) +
                        " GPUs the engine supports.",
                    "InitGlobalCudaEnv");
  }
  if (initcuda[gpu_index] != 0) return;
  gpu_init(gpu_index);
  // Set only after gpu_init has returned: if it throws, the flag stays 0 and the next call tries
  // the start-up again.
  initcuda[gpu_index] = 1;
}

void* alloc_device_mem(int gpu_index, size_t bytes) {
  cudaSetDevice(gpu_index);
  auto& manager = GPUMemoryManager::GetInstance();
  if (!manager.IfUseDynamicGPUMem()) kelto::ErrorMsg(" SetUseDynamicGPUMem(True) is need.");
  // Called on every allocation, so the allocator of this GPU is set up before the request reaches
  // it.
  manager.Init_allocator(gpu_index);
  return manager.AllocTensorMem(gpu_index, bytes);
}

void free_device_mem(int gpu_index, void* ptr) {
  check_cuda(cudaSetDevice(gpu_index), "cudaSetDevice");
  auto& manager = GPUMemoryManager::GetInstance();
  // A buffer goes back to the pool it came from even after pooling was
  // switched off, so the switch never strands memory as in use.
  if (manager.pool(gpu_index) == nullptr && !manager.IfUseDynamicGPUMem())
    kelto::ErrorMsg(" SetUseDynamicGPUMem(True) is need.");
  manager.FreeTensorMem(gpu_index, ptr);
}

// Expects a pointer from cudaMalloc, such as the map gpu_initialize_rd makes; pooled buffers go to
// free_device_mem instead.
void gpu_delete_tensor_int(int gpu_index, int* ptr) {
  check_cuda(cudaSetDevice(gpu_index), "cudaSetDevice");
  check_cuda(cudaFree(ptr), "delete_tensor");
}

int gpu_devices() {
  int count = 0;
  // A failed query counts as no GPU here, while gpu_init throws on the same failure.
  if (cudaGetDeviceCount(&count) != cudaSuccess) return 0;
  return count;
}
