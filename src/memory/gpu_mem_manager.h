#pragma once
// Process-wide owner of the GPU pools (one per GPU index 0..7, created on that
// GPU's first allocation) and of the GPU pooling switch.
#include <cstddef>

#include "memory/gpu_allocator.h"
#include "tensor/device_codes.h"

namespace kelto {
namespace device {
namespace gpu {

class GPUMemoryManager {
 public:
  static constexpr int kSlots = kServedGpuCount;

  static GPUMemoryManager& GetInstance();

  bool IfUseDynamicGPUMem() const { return use_dynamic_mem_; }
  void SetUseDynamicGPUMem(bool use) { use_dynamic_mem_ = use; }

  // Creates the pool of GPU `index` on that GPU, once; raises for an index the
  // driver does not report or beyond the slots.
  bool Init_allocator(int index);
  bool Release_allocator(int index);
  // The GPU must be the calling thread's current device (new blocks come from it).
  DeviceMemPtr AllocTensorMem(int index, size_t size);
  void FreeTensorMem(int index, const DeviceMemPtr& addr);
  void DumpGpuMemInfo(int index);
  // The pool of a slot, null before its first allocation.
  GPUMemoryAllocator* pool(int index);

 private:
  GPUMemoryManager() = default;
  GPUMemoryManager(const GPUMemoryManager&) = delete;
  GPUMemoryManager& operator=(const GPUMemoryManager&) = delete;

  bool use_dynamic_mem_ = true;
  // Pools live until the process ends, so tensors released during interpreter
  // shutdown still find theirs.
  GPUMemoryAllocator* mem_pools_[kSlots] = {};
  bool pool_inited_[kSlots] = {};
};

}  // namespace gpu
}  // namespace device
}  // namespace kelto
