#pragma once
// Process-wide owner of the host pool and of the host pooling switch.
#include <cstddef>
#include <cstdint>

#include "memory/cpu_allocator.h"

namespace kelto {
namespace device {
namespace cpu {

class CPUMemoryManager {
 public:
  static CPUMemoryManager& GetInstance();

  bool IfUseDynamicCPUMem() const { return use_dynamic_mem_; }
  void SetUseDynamicCPUMem(bool use) { use_dynamic_mem_ = use; }

  bool Init_allocator(int slot);
  bool Release_allocator(int slot);
  DeviceMemPtr AllocTensorMem(int slot, size_t size);
  void FreeTensorMem(int slot, const DeviceMemPtr& addr);
  DynamicMemPool* pool(int slot) { return mem_pools_[slot]; }

 private:
  CPUMemoryManager() = default;
  CPUMemoryManager(const CPUMemoryManager&) = delete;
  CPUMemoryManager& operator=(const CPUMemoryManager&) = delete;

  bool use_dynamic_mem_ = true;
  // The host pool lives until the process ends: it is never destroyed at exit,
  // so tensors released during interpreter shutdown still find it.
  CPUMemoryAllocator* mem_pools_[1] = {nullptr};
  bool pool_inited_[1] = {false};
};

bool ConfigIfUseDynamicCPUMem();
void ConfigSetUseDynamicCPUMem(bool use);

}  // namespace cpu
}  // namespace device

using device::cpu::ConfigIfUseDynamicCPUMem;
using device::cpu::ConfigSetUseDynamicCPUMem;

}  // namespace kelto
