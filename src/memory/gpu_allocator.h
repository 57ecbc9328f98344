#pragma once
// One GPU's caching pool: blocks come from the CUDA driver wrapper, within an
// allowance of 20 GiB per GPU.
#include "memory/mem_allocator.h"

namespace kelto {
namespace device {
namespace gpu {

class GPUMemoryAllocator : public DynamicMemPool {
 public:
  ~GPUMemoryAllocator() override;

  size_t AllocDeviceMem(size_t size, DeviceMemPtr* addr) override;
  // Memory given back returns to the allowance.
  bool FreeDeviceMem(const DeviceMemPtr& addr, size_t size) override;
  // The current device's free memory, capped by what is left of the allowance.
  size_t free_mem_size() override;
  size_t total_mem_size() override;

  // Runs on the GPU the pool serves (the calling thread's current device).
  bool Init();
  bool Finalize();
  bool CheckMaxDeviceMemory() const;
  bool AllocBufferQueueMem(size_t size, DeviceMemPtr* addr);

 private:
  DeviceMemPtr buffer_queue_mem_ = nullptr;
  float limited_device_memory_ = 0.0f;
  uint64_t available_device_memory_ = 0;
};

}  // namespace gpu
}  // namespace device
}  // namespace kelto
