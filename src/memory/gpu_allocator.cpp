/*
 * Lets the base pool draw its blocks from the CUDA driver while keeping a running allowance. Init
 * must come first, since the allowance starts at 0 and a request then fails. After it,
 * AllocDeviceMem lowers the allowance, FreeDeviceMem raises it, and free_mem_size reports the
 * smaller of it and the driver's figure, which also caps the block size the pool asks for.
 */
#include "memory/gpu_allocator.h"

#include <algorithm>
#include <string>

#include "memory/cuda_driver.h"
#include "utils/error.h"

namespace kelto {
namespace device {
namespace gpu {

namespace {

constexpr float kMaxDeviceMemoryGB = 20.0f;
constexpr uint64_t kMaxDeviceMemoryBytes = uint64_t(20) << 30;

}  // namespace

// The release happens here, not in the base destructor, because ReleaseDeviceRes calls the virtual
// FreeDeviceMem, whose override is gone by then. Separate try blocks let the pool's blocks go back
// even if freeing the buffer queue memory fails.
GPUMemoryAllocator::~GPUMemoryAllocator() {
  // A destructor must not throw: a device that refuses memory back keeps it.
  try {
    Finalize();
  } catch (...) {
  }
  try {
    ReleaseDeviceRes();
  } catch (...) {
  }
}

bool GPUMemoryAllocator::Init() {
  const size_t total = CudaDriver::total_mem_size();
  const size_t free = CudaDriver::free_mem_size();
  limited_device_memory_ = kMaxDeviceMemoryGB;
  available_device_memory_ = kMaxDeviceMemoryBytes;
  if (total == 0 || free == 0) {
    ErrorMsg("GPU device Init error. total memory size " + std::to_string(total >> 20) +
                 ", current free memory size " + std::to_string(free >> 20) + ", set max available memory size " +
                 "20480" + ".",
             "Init");
  }
  return true;
}

bool GPUMemoryAllocator::Finalize() {
  if (buffer_queue_mem_ != nullptr) {
    if (!CudaDriver::FreeDeviceMem(buffer_queue_mem_)) ErrorMsg("Could not free buffer queue memory.", "Finalize");
    buffer_queue_mem_ = nullptr;
  }
  return true;
}

bool GPUMemoryAllocator::CheckMaxDeviceMemory() const {
  if (limited_device_memory_ != kMaxDeviceMemoryGB)
    ErrorMsg("limited_device_memory_ != max_device_memory", "CheckMaxDeviceMemory");
  return true;
}

size_t GPUMemoryAllocator::AllocDeviceMem(size_t size, DeviceMemPtr* addr) {
  if (size == 0) ErrorMsg("The memory alloc size is 0.", "AllocDeviceMem");
  const size_t free = free_mem_size();
  if (free < size) {
    ErrorMsg("Memory not enough: current free memory size[" + std::to_string(free >> 20) +
                 "] is smaller than required size[" + std::to_string(size >> 20) + "].",
             "AllocDeviceMem");
  }
  const size_t got = CudaDriver::AllocDeviceMem(size, addr);
  if (got == 0) ErrorMsg("Alloc device memory[" + std::to_string(size) + "] failed.", "AllocDeviceMem");
  // Charges what the driver gave, which may be less than `size`; the min keeps the unsigned
  // allowance from wrapping below 0. A first block of 1 GiB leaves 19 of the 20 GiB.
  available_device_memory_ -= std::min<uint64_t>(got, available_device_memory_);
  return got;
}

bool GPUMemoryAllocator::FreeDeviceMem(const DeviceMemPtr& addr, size_t size) {
  if (!CudaDriver::FreeDeviceMem(addr)) return false;
  available_device_memory_ = std::min<uint64_t>(available_device_memory_ + size, kMaxDeviceMemoryBytes);
  return true;
}

size_t GPUMemoryAllocator::free_mem_size() {
  return static_cast<size_t>(std::min<uint64_t>(CudaDriver::free_mem_size(), available_device_memory_));
}

size_t GPUMemoryAllocator::total_mem_size() { return CudaDriver::total_mem_size(); }

bool GPUMemoryAllocator::AllocBufferQueueMem(size_t size, DeviceMemPtr* addr) {
  const size_t got = AllocDeviceMem(size, addr);
  buffer_queue_mem_ = *addr;
  // A shorter grant returns false but stays recorded, so Finalize still frees it.
  return got == size;
}

}  // namespace gpu
}  // namespace device
}  // namespace kelto
