#include "memory/cpu_allocator.h"

#include <cstdlib>
#include <limits>

#include "utils/error.h"

namespace kelto {
namespace device {
namespace cpu {

CPUMemoryAllocator::~CPUMemoryAllocator() {
  Finalize();
  try {
    ReleaseDeviceRes();
  } catch (...) {
    // free() cannot refuse; nothing to report from a destructor.
  }
}

size_t CPUMemoryAllocator::AllocDeviceMem(size_t size, DeviceMemPtr* addr) {
  if (size == 0) ErrorMsg("The memory alloc size is 0.", "AllocDeviceMem");
  *addr = std::malloc(size);
  if (*addr == nullptr) ErrorMsg("malloc memory failed.", "AllocDeviceMem");
  return size;
}

bool CPUMemoryAllocator::FreeDeviceMem(const DeviceMemPtr& addr) {
  std::free(addr);
  return true;
}

size_t CPUMemoryAllocator::free_mem_size() { return std::numeric_limits<size_t>::max(); }

size_t CPUMemoryAllocator::total_mem_size() { return size_t(1) << 30; }

}  // namespace cpu
}  // namespace device
}  // namespace kelto
