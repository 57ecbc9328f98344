// The default random generator of every GPU: made once per device on first
// use, from an entropy seed, with offset 0.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/cuda_driver.h"
#include "memory/random.h"
#include "utils/error.h"

namespace kelto {
namespace generator {

std::shared_ptr<Generator>& GetDefaultCUDAGenerator(int64_t device) {
  static int64_t num_cuda_devices = -1;
  static std::once_flag num_devices_init_flag;
  static std::vector<std::once_flag> cuda_device_flags;
  static std::vector<std::shared_ptr<Generator>> default_cuda_generators;
  std::call_once(num_devices_init_flag, [] {
    num_cuda_devices = kelto::device::gpu::CudaDriver::device_count();
    cuda_device_flags = std::vector<std::once_flag>(static_cast<size_t>(num_cuda_devices));
    default_cuda_generators.resize(static_cast<size_t>(num_cuda_devices));
  });
  if (device < 0) ErrorMsg("cuda device id should be greater than 0: " + std::to_string(device));
  // A GPU the runtime does not count has no slot.
  if (device >= num_cuda_devices) {
    ErrorMsg("cuda device id " + std::to_string(device) + " is not below the GPU count " +
             std::to_string(num_cuda_devices));
  }
  const size_t slot = static_cast<size_t>(device);
  std::call_once(cuda_device_flags[slot],
                 [&] { default_cuda_generators[slot] = std::make_shared<Generator>(device, GetRandomSeed()); });
  return default_cuda_generators[slot];
}

}  // namespace generator
}  // namespace kelto
