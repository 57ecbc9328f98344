// A build without GPU support: every GPU entry point reports a machine
// without a GPU driver, and the GPU memory switch is a plain setting.
#include <stdexcept>

#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_unavailable.h"
#include "memory/gpu_mem_config.h"
#include "tensor/device_codes.h"
#include "utils/error.h"

void gpu_unavailable(const char*) { throw std::runtime_error("GPU Driver Version can't be detected. No GPU driver!"); }

int gpu_devices() { return 0; }
void InitGlobalCudaEnv(int) { gpu_unavailable("InitGlobalCudaEnv"); }
void* alloc_device_mem(int, size_t) { gpu_unavailable("alloc_device_mem"); }
void free_device_mem(int, void*) { gpu_unavailable("free_device_mem"); }
void cpu_copy_to_gpu(Tensor*, Tensor*) { gpu_unavailable("cpu_copy_to_gpu"); }
void cpu_copy_from_gpu(Tensor*, Tensor*) { gpu_unavailable("cpu_copy_from_gpu"); }
void gpu_copy_gpu(Tensor*, Tensor*) { gpu_unavailable("gpu_copy_gpu"); }
void HostMem2DevMem(void*, const void*, int64_t, int) { gpu_unavailable("HostMem2DevMem"); }
void DevMem2HostMem(void*, const void*, int64_t, int) { gpu_unavailable("DevMem2HostMem"); }
void DevMem2DevMem(void*, const void*, int64_t) { gpu_unavailable("DevMem2DevMem"); }
void gpu_print(int, int64_t, int64_t, void*) { gpu_unavailable("gpu_print"); }
void gpu_delete_tensor_int(int, int*) { gpu_unavailable("gpu_delete_tensor_int"); }

namespace kelto {

namespace {
bool gpu_pooling = true;
}

bool ConfigIfUseDynamicGPUMem() { return gpu_pooling; }
void ConfigSetUseDynamicGPUMem(bool use) { gpu_pooling = use; }
bool ConfigDumpGpuMemInfo(int device) {
  if (!is_served_gpu_code(device)) ErrorMsg("Not valid GPU device.");
  return false;
}
int GetGPUDeviceCount() { gpu_unavailable("GetGPUDeviceCount"); }

}  // namespace kelto
