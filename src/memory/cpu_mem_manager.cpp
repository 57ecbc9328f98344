/*
 * Keeps one process-wide manager that creates, serves and deletes the host memory pool.
 * Init_allocator must succeed for a slot before tensor memory is requested or freed there, because
 * those calls go straight to the pool pointer.
 */
#include "memory/cpu_mem_manager.h"

#include "utils/error.h"

namespace kelto {
namespace device {
namespace cpu {

CPUMemoryManager& CPUMemoryManager::GetInstance() {
  // Built on the first call; the language makes this initialization happen once even with several
  // threads.
  static CPUMemoryManager instance;
  return instance;
}

bool CPUMemoryManager::Init_allocator(int slot) {
  if (!use_dynamic_mem_) {
    WarningMsg("Please compile for GPU and SetUseDynamicCPUMem() first", "Init_allocator");
    return false;
  }
  // A second call leaves the existing pool and its blocks alone.
  if (!pool_inited_[slot] && mem_pools_[slot] == nullptr) {
    auto* pool = new CPUMemoryAllocator();
    pool->Init();
    mem_pools_[slot] = pool;
    pool_inited_[slot] = true;
  }
  return true;
}

bool CPUMemoryManager::Release_allocator(int slot) {
  if (!use_dynamic_mem_) {
    WarningMsg("Please compile for GPU and SetUseDynamicGPUMem() first", "Release_allocator");
    return false;
  }
  if (pool_inited_[slot]) {
    delete mem_pools_[slot];
    // Cleared together with the flag, so a later Init_allocator builds a new pool.
    mem_pools_[slot] = nullptr;
    pool_inited_[slot] = false;
  }
  return true;
}

DeviceMemPtr CPUMemoryManager::AllocTensorMem(int slot, size_t size) {
  return mem_pools_[slot]->AllocTensorMem(size);
}

void CPUMemoryManager::FreeTensorMem(int slot, const DeviceMemPtr& addr) {
  mem_pools_[slot]->FreeTensorMem(addr);
}

bool ConfigIfUseDynamicCPUMem() { return CPUMemoryManager::GetInstance().IfUseDynamicCPUMem(); }

void ConfigSetUseDynamicCPUMem(bool use) { CPUMemoryManager::GetInstance().SetUseDynamicCPUMem(use); }

}  // namespace cpu
}  // namespace device
}  // namespace kelto
