/*
 * Wraps the CUDA runtime's calls for memory, copies, streams, events and devices, turning a failed
 * status into an error raised through ErrorMsg. The bool results are therefore true whenever a
 * call returns, except in QueryEvent, where false means the work is still pending. No state is
 * kept here: allocations and memory figures refer to the device that is current in the calling
 * thread, so SetDevice comes first.
 */
#include "memory/cuda_driver.h"

#include <cstdlib>
#include <string>

#include "utils/error.h"

namespace kelto {
namespace device {
namespace gpu {

namespace {

constexpr int kAllocRetries = 11;

// Builds texts such as "cudaMalloc failed, ret[2],out of memory". ErrorMsg must not return, or the
// noreturn promise would be broken.
[[noreturn]] void fail(const char* call, cudaError_t status) {
  ErrorMsg(std::string(call) + " failed, ret[" + std::to_string(static_cast<int>(status)) + "]," +
               cudaGetErrorString(status),
           call);
}

void check(cudaError_t status, const char* call) {
  if (status != cudaSuccess) fail(call, status);
}

// The quotes a shell or launcher may leave around the value.
std::string strip_quotes(std::string value) {
  // Single quotes are stripped before double ones, so '"0,1"' becomes 0,1. A value made of quotes
  // alone ends up empty.
  for (char quote : {'\'', '"'}) {
    while (!value.empty() && value.front() == quote) value.erase(value.begin());
    while (!value.empty() && value.back() == quote) value.pop_back();
  }
  return value;
}

}  // namespace

// May grant less than was asked for, so the caller must go by the returned size, not the requested
// one.
size_t CudaDriver::AllocDeviceMem(size_t size, DeviceMemPtr* addr) {
  cudaError_t status = cudaMalloc(addr, size);
  // Only an out-of-memory status is retried; another failure goes directly to the check after the
  // loop.
  for (int retry = 0; status == cudaErrorMemoryAllocation && retry < kAllocRetries; ++retry) {
    // A failed request leaves the runtime's last error set; the retry clears it.
    (void)cudaGetLastError();
    // Cuts one percent and rounds down to a multiple of 4: 1000 becomes 990, then 988. After all
    // eleven retries a large request has shrunk to a little under 90 percent.
    size = static_cast<size_t>(static_cast<float>(size) * 0.99f) & ~size_t(3);
    status = cudaMalloc(addr, size);
  }
  check(status, "cudaMalloc");
  return size;
}

bool CudaDriver::FreeDeviceMem(const DeviceMemPtr& addr) {
  check(cudaFree(addr), "cudaFree");
  return true;
}

size_t CudaDriver::AllocHostPinnedMem(size_t size, void** addr) {
  if (size == 0) ErrorMsg("cudaHostAlloc size = 0", "AllocHostPinnedMem");
  check(cudaHostAlloc(addr, size, cudaHostAllocDefault), "cudaHostAlloc");
  return size;
}

// Takes only addresses from AllocHostPinnedMem; pinned memory is not released by FreeDeviceMem.
bool CudaDriver::FreeHostPinnedMem(DeviceMemPtr addr) {
  check(cudaFreeHost(addr), "cudaFreeHost");
  return true;
}

bool CudaDriver::CopyHostMemToDevice(const DeviceMemPtr& dst, const void* src, size_t size) {
  check(cudaMemcpy(dst, src, size, cudaMemcpyHostToDevice), "cudaMemcpy");
  return true;
}

bool CudaDriver::CopyDeviceMemToHost(const void* dst, const DeviceMemPtr& src, size_t size) {
  // The destination is declared const in the signature but is written to, hence the cast.
  check(cudaMemcpy(const_cast<void*>(dst), src, size, cudaMemcpyDeviceToHost), "cudaMemcpy");
  return true;
}

// The copy may still be pending on return, so src must stay alive and unchanged until the stream
// has passed it.
bool CudaDriver::CopyHostMemToDeviceAsync(const DeviceMemPtr& dst, const void* src, size_t size,
                                          cudaStream_t stream) {
  check(cudaMemcpyAsync(dst, src, size, cudaMemcpyHostToDevice, stream), "cudaMemcpyAsync");
  return true;
}

// The host data may be read only after the stream, or an event recorded behind the copy, has been
// waited for.
bool CudaDriver::CopyDeviceMemToHostAsync(const void* dst, const DeviceMemPtr& src, size_t size,
                                          cudaStream_t stream) {
  check(cudaMemcpyAsync(const_cast<void*>(dst), src, size, cudaMemcpyDeviceToHost, stream), "cudaMemcpyAsync");
  return true;
}

bool CudaDriver::CopyDeviceMemToDeviceAsync(const DeviceMemPtr& dst, const DeviceMemPtr& src, size_t size,
                                            cudaStream_t stream) {
  check(cudaMemcpyAsync(dst, src, size, cudaMemcpyDeviceToDevice, stream), "cudaMemcpyAsync");
  return true;
}

size_t CudaDriver::total_mem_size() {
  size_t free_bytes = 0;
  size_t total_bytes = 0;
  check(cudaMemGetInfo(&free_bytes, &total_bytes), "cudaMemGetInfo");
  return total_bytes;
}

// Memory held in a caching pool counts as used here, even if no tensor occupies it.
size_t CudaDriver::free_mem_size() {
  size_t free_bytes = 0;
  size_t total_bytes = 0;
  check(cudaMemGetInfo(&free_bytes, &total_bytes), "cudaMemGetInfo");
  return free_bytes;
}

bool CudaDriver::CreateStream(cudaStream_t* stream) {
  // The flag lets the stream run without implicit ordering against the default stream, so any
  // needed order must come from events or synchronization.
  check(cudaStreamCreateWithFlags(stream, cudaStreamNonBlocking), "cudaStreamCreateWithFlags");
  return true;
}

bool CudaDriver::DestroyStream(const cudaStream_t& stream) {
  check(cudaStreamDestroy(stream), "cudaStreamDestroy");
  return true;
}

// Blocks the calling thread until the work queued on the stream is done.
bool CudaDriver::SyncStream(const cudaStream_t& stream) {
  check(cudaStreamSynchronize(stream), "cudaStreamSynchronize");
  return true;
}

bool CudaDriver::CreateEvent(cudaEvent_t* event, uint32_t flags) {
  check(cudaEventCreateWithFlags(event, flags), "cudaEventCreateWithFlags");
  return true;
}

bool CudaDriver::DestroyEvent(const cudaEvent_t& event) {
  check(cudaEventDestroy(event), "cudaEventDestroy");
  return true;
}

// Marks a point in the stream: SyncEvent and QueryEvent then report on the work queued before it.
bool CudaDriver::RecordEvent(cudaEvent_t event, cudaStream_t stream) {
  check(cudaEventRecord(event, stream), "cudaEventRecord");
  return true;
}

bool CudaDriver::SyncEvent(const cudaEvent_t& event) {
  check(cudaEventSynchronize(event), "cudaEventSynchronize");
  return true;
}

bool CudaDriver::QueryEvent(const cudaEvent_t& event) {
  const cudaError_t status = cudaEventQuery(event);
  // Not ready is a normal answer and has to be sorted out before check, which would raise an error
  // for it.
  if (status == cudaErrorNotReady) return false;
  check(status, "cudaEventQuery");
  return true;
}

// Gives milliseconds. Both events must have been recorded and completed; otherwise the runtime's
// status is raised as an error.
bool CudaDriver::ElapsedTime(float* cost_time, const cudaEvent_t& start, const cudaEvent_t& end) {
  check(cudaEventElapsedTime(cost_time, start, end), "cudaEventElapsedTime");
  return true;
}

int CudaDriver::device_count() {
  int version = 0;
  // A version of 0 counts as a missing driver even when the call itself succeeds.
  if (cudaDriverGetVersion(&version) != cudaSuccess || version == 0)
    ErrorMsg("GPU Driver Version can't be detected. No GPU driver!");
  // An unset variable skips this test. The stripped value serves only to detect an empty setting;
  // the runtime reads the variable itself.
  if (const char* visible = std::getenv("CUDA_VISIBLE_DEVICES")) {
    const std::string value = strip_quotes(visible);
    if (value.find_first_not_of(' ') == std::string::npos)
      ErrorMsg("CUDA_VISIBLE_DEVICES or is set to be empty. No GPU detected.");
  }
  int count = 0;
  check(cudaGetDeviceCount(&count), "cudaGetDeviceCount");
  return count;
}

bool CudaDriver::SetDevice(int index) {
  const cudaError_t status = cudaSetDevice(index);
  if (status != cudaSuccess) {
    // Written out instead of using check, so that the message names the device index.
    ErrorMsg("cudaSetDevice set " + std::to_string(index) + " failed, ret[" +
                 std::to_string(static_cast<int>(status)) + "]," + cudaGetErrorString(status),
             "cudaSetDevice");
  }
  return true;
}

}  // namespace gpu
}  // namespace device
}  // namespace kelto
