#pragma once
// Static wrappers over the CUDA runtime: one runtime call each on the calling
// thread's current device, a failure raised through ErrorMsg.
#include <cstddef>
#include <cstdint>

#include "hardware/gpu/cuda_api.h"
#include "memory/mem_allocator.h"

namespace kelto {
namespace device {
namespace gpu {

class CudaDriver {
 public:
  // Retries on out-of-memory with about 1% less each time (at most 11 retries);
  // returns the bytes obtained.
  static size_t AllocDeviceMem(size_t size, DeviceMemPtr* addr);
  static bool FreeDeviceMem(const DeviceMemPtr& addr);
  static size_t AllocHostPinnedMem(size_t size, void** addr);
  static bool FreeHostPinnedMem(DeviceMemPtr addr);

  static bool CopyHostMemToDevice(const DeviceMemPtr& dst, const void* src, size_t size);
  static bool CopyDeviceMemToHost(const void* dst, const DeviceMemPtr& src, size_t size);
  static bool CopyHostMemToDeviceAsync(const DeviceMemPtr& dst, const void* src, size_t size, cudaStream_t stream);
  static bool CopyDeviceMemToHostAsync(const void* dst, const DeviceMemPtr& src, size_t size, cudaStream_t stream);
  static bool CopyDeviceMemToDeviceAsync(const DeviceMemPtr& dst, const DeviceMemPtr& src, size_t size,
                                         cudaStream_t stream);

  static size_t total_mem_size();
  static size_t free_mem_size();

  static bool CreateStream(cudaStream_t* stream);
  static bool DestroyStream(const cudaStream_t& stream);
  static bool SyncStream(const cudaStream_t& stream);

  static bool CreateEvent(cudaEvent_t* event, uint32_t flags);
  static bool DestroyEvent(const cudaEvent_t& event);
  static bool RecordEvent(cudaEvent_t event, cudaStream_t stream);
  static bool SyncEvent(const cudaEvent_t& event);
  static bool QueryEvent(const cudaEvent_t& event);
  static bool ElapsedTime(float* cost_time, const cudaEvent_t& start, const cudaEvent_t& end);

  // Checks the driver and CUDA_VISIBLE_DEVICES before counting.
  static int device_count();
  static bool SetDevice(int index);
};

}  // namespace gpu
}  // namespace device
}  // namespace kelto
