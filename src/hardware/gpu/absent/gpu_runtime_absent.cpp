// A build without GPU support: the no-driver error every GPU entry point
// raises there (their stubs come from gpu_entry_points_absent.cpp), and the
// GPU memory switch as a plain setting.
#include <stdexcept>

#include "hardware/gpu/gpu_unavailable.h"
#include "memory/gpu_mem_config.h"
#include "tensor/device_codes.h"
#include "utils/error.h"

void gpu_unavailable(const char*) { throw std::runtime_error("GPU Driver Version can't be detected. No GPU driver!"); }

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

}  // namespace kelto
