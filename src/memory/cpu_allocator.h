#pragma once
// The host's caching pool: blocks come from the C heap.
#include "memory/mem_allocator.h"

namespace kelto {
namespace device {
namespace cpu {

class CPUMemoryAllocator : public DynamicMemPool {
 public:
  ~CPUMemoryAllocator() override;

  size_t AllocDeviceMem(size_t size, DeviceMemPtr* addr) override;
  bool FreeDeviceMem(const DeviceMemPtr& addr, size_t size) override;
  // The host never reports a shortage, so every block is 1 GiB or the first
  // power-of-two multiple of it that holds the request.
  size_t free_mem_size() override;
  size_t total_mem_size() override;

  bool Init() { return true; }
  bool Finalize() { return true; }
};

}  // namespace cpu
}  // namespace device
}  // namespace kelto
