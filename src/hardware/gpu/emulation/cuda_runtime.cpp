// The emulated devices: a process-wide driver record (device count, memory
// registry, peer access, sticky errors, streams and events) behind the runtime
// calls of cuda_runtime.h.
#include "hardware/gpu/emulation/cuda_runtime.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hardware/gpu/emulation/emulated_device.h"
#include "hardware/gpu/emulation/emulation_control.h"

namespace kelto {
namespace emulation {

// The object behind a cudaStream_t. No work is queued in it; it only remembers the device that was
// current at creation, whose sticky error cudaStreamSynchronize reports.
struct Stream {
  int device;
  unsigned int flags;
};

// The object behind a cudaEvent_t, reduced to a time stamp because there is no pending work to
// track.
struct Event {
  int device;
  unsigned int flags;
  // Stays false until the first cudaEventRecord; cudaEventElapsedTime refuses the event until
  // then, since `when` holds no measured time.
  bool recorded = false;
  std::chrono::steady_clock::time_point when;
};

namespace {

// 8 GiB, or 8,589,934,592 bytes. The cast comes before the shift because the result does not fit a
// 32-bit int.
constexpr size_t kDefaultCapacity = size_t(8) << 30;
// Reported for both driver and runtime, so code that compares the two finds a driver new enough
// for the runtime.
constexpr int kDriverVersion = 13000;

// The record of one visible device, changed only with the driver mutex held.
struct DeviceState {
  size_t capacity = kDefaultCapacity;
  // Sum of the sizes requested through cudaMalloc and not yet freed. It can exceed capacity after
  // set_memory_capacity lowers the limit, so free space is computed with a clamp.
  size_t used = 0;
  // The first fault on the device. It makes later calls that check the device fail, and only
  // clear_errors resets it.
  cudaError_t sticky = cudaSuccess;
  // Devices whose memory this one was given access to. The relation has one direction: 1 in device
  // 0's set says nothing about device 1's set.
  std::set<int> peers;
};

// Number of emulated devices from ZAZEZAD_EMULATED_GPUS (unset, 0 or not a
// number: none, so the machine looks as if it had no GPU driver).
int physical_devices_from_environment() {
  const char* text = std::getenv("ZAZEZAD_EMULATED_GPUS");
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // The whole text must be a number: "2" gives 2, while "2x" and "-1" give 0.
  if (end == text || *end != '\0' || n < 0) return 0;
  // Capped at 64, so "100" yields 64 devices; the cap also keeps the narrowing cast in range.
  return n > 64 ? 64 : static_cast<int>(n);
}

// CUDA_VISIBLE_DEVICES as a driver reads it: a comma-separated list of device
// ordinals, cut at the first entry that is not a fresh, existing ordinal.
std::vector<int> visible_from_environment(int physical) {
  std::vector<int> visible;
  const char* text = std::getenv("CUDA_VISIBLE_DEVICES");
  // An unset variable shows every device, whereas a set but blank one shows none. With 4 physical
  // devices, "2, 0,7,1" gives {2, 0}: 7 does not exist, so the 1 after it is dropped as well.
  if (text == nullptr) {
    for (int i = 0; i < physical; ++i) visible.push_back(i);
    return visible;
  }
  std::string list(text);
  size_t start = 0;
  // The comparison includes the end of the string, so a trailing comma produces an empty token
  // that stops the loop; without one, start moves past the end.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string token = list.substr(start, comma - start);
    const size_t first = token.find_first_not_of(' ');
    const size_t last = token.find_last_not_of(' ');
    token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
    // A minus sign counts as a non-digit, so "-1" ends the list at once and hides every device.
    if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) break;
    const long ordinal = std::strtol(token.c_str(), nullptr, 10);
    bool repeated = false;
    for (int v : visible) repeated = repeated || v == ordinal;
    if (ordinal >= physical || repeated) break;
    visible.push_back(static_cast<int>(ordinal));
    start = comma + 1;
  }
  return visible;
}

// The state shared by all threads. The mutex guards every member, and it is not recursive, so
// helpers that expect it held must not call functions that lock it again.
struct Driver {
  std::mutex mutex;
  // Maps a device number as callers see it to its physical ordinal; devices has the same length
  // and order.
  std::vector<int> visible;
  std::vector<DeviceState> devices;
  // Keyed by base address, which lets locate find the block around an interior pointer.
  std::map<uintptr_t, Allocation> allocations;
  // Streams and events are looked up here before they are dereferenced, so a destroyed or foreign
  // handle yields an error code instead of a bad access.
  std::set<Stream*> streams;
  std::set<Event*> events;
  // Separate from an empty device list: an absent driver and a driver with no visible device give
  // different error codes.
  bool absent = false;

  // The environment is read once, on first use of the driver. Later changes to the variables do
  // not alter the device list.
  Driver() {
    const int physical = physical_devices_from_environment();
    absent = physical == 0;
    visible = visible_from_environment(physical);
    devices.resize(visible.size());
  }
};

// Never destroyed: device memory may be returned by static destructors of
// other units during exit.
Driver& driver() {
  static Driver* instance = new Driver();
  return *instance;
}

// Every thread starts on device 0 and keeps its own selection and last error, as in CUDA.
thread_local int tl_current_device = 0;
thread_local cudaError_t tl_last_error = cudaSuccess;

// Caller holds the mutex.
bool locate(Driver& d, const void* p, Allocation* found) {
  if (p == nullptr || d.allocations.empty()) return false;
  const auto address = reinterpret_cast<uintptr_t>(p);
  // upper_bound finds the first block that starts above the address, so the block before it is the
  // only candidate. With blocks at 0x1000 (size 0x100) and 0x3000, address 0x1080 steps back to
  // 0x1000 and lies below 0x1100; 0x1100 itself is outside.
  auto it = d.allocations.upper_bound(address);
  if (it == d.allocations.begin()) return false;
  --it;
  const auto base = reinterpret_cast<uintptr_t>(it->second.base);
  if (address >= base + it->second.size) return false;
  *found = it->second;
  return true;
}

// The pointer must already be known to lie at or after the base, as locate ensures. Comparing with
// the remainder avoids overflow in offset + bytes: at offset 60 in a block of 100, 40 bytes fit
// and 41 do not.
bool fits(const Allocation& a, const void* p, size_t bytes) {
  const auto offset = static_cast<size_t>(static_cast<const char*>(p) - a.base);
  return offset <= a.size && bytes <= a.size - offset;
}

// The device-independent preconditions of every call that uses a device.
cudaError_t driver_status(Driver& d) {
  // Absence is tested first because the device list can still be filled after
  // set_driver_absent(true).
  if (d.absent) return cudaErrorInsufficientDriver;
  if (d.devices.empty()) return cudaErrorNoDevice;
  return cudaSuccess;
}

// The status of the calling thread's current device. Caller holds the mutex.
cudaError_t current_status(Driver& d) {
  const cudaError_t status = driver_status(d);
  if (status != cudaSuccess) return status;
  if (tl_current_device >= static_cast<int>(d.devices.size())) return cudaErrorInvalidDevice;
  // Returning the sticky error here is what makes one fault fail every later call that starts with
  // this check.
  return d.devices[tl_current_device].sticky;
}

bool valid_device(Driver& d, int device) { return device >= 0 && device < static_cast<int>(d.devices.size()); }

void* map_memory(size_t size) {
  // MAP_NORESERVE and lazy paging let a large emulated allocation succeed without that much
  // physical memory; pages are taken when first touched. A fresh mapping reads as zeros.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Maps `size` bytes and registers them for `device` (kPinnedHost for pinned
// host memory). Caller holds the mutex.
cudaError_t map_and_register(Driver& d, size_t size, int device, void** ptr) {
  // *ptr is written only on success. The device's used count is left to cudaMalloc, because pinned
  // host memory belongs to no device.
  void* memory = map_memory(size);
  if (memory == nullptr) return record(cudaErrorMemoryAllocation);
  Allocation a;
  a.base = static_cast<const char*>(memory);
  a.size = size;
  a.device = device;
  d.allocations[reinterpret_cast<uintptr_t>(memory)] = a;
  *ptr = memory;
  return cudaSuccess;
}

// One side of a copy: a device pointer must hold the whole range; a host
// pointer must not point into device memory.
cudaError_t check_side(Driver& d, const void* p, size_t bytes, bool want_device, bool infer, int* device) {
  Allocation a;
  const bool registered = locate(d, p, &a);
  // Pinned host memory is registered too but carries a negative device number, so it counts as the
  // host side.
  const bool on_device = registered && a.device >= 0;
  *device = on_device ? a.device : kPinnedHost;
  if (p == nullptr && bytes > 0) return cudaErrorInvalidValue;
  // With cudaMemcpyDefault the side is taken from the registry, so this mismatch cannot arise.
  // Otherwise a host pointer given as a device side, or the reverse, is refused.
  if (!infer && on_device != want_device) return cudaErrorInvalidValue;
  // Only device ranges can be checked; the extent of an ordinary host buffer is unknown here.
  if (on_device && !fits(a, p, bytes)) return cudaErrorInvalidValue;
  // This is the device that owns the pointer, which may differ from the current device already
  // checked by the caller.
  if (on_device && d.devices[a.device].sticky != cudaSuccess) return d.devices[a.device].sticky;
  return cudaSuccess;
}

// Common path of the synchronous and asynchronous copies: both sides are validated under the lock,
// then the bytes are moved.
cudaError_t copy_checked(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  Driver& d = driver();
  {
    // The lock ends with this block, so a long copy does not hold up other threads. Both buffers
    // must stay allocated until the copy returns.
    std::lock_guard<std::mutex> lock(d.mutex);
    cudaError_t status = current_status(d);
    if (status != cudaSuccess) return record(status);
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return record(cudaErrorInvalidMemcpyDirection);
    const bool infer = kind == cudaMemcpyDefault;
    const bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    int dst_dev = 0;
    int src_dev = 0;
    status = check_side(d, dst, count, dst_device, infer, &dst_dev);
    if (status == cudaSuccess) status = check_side(d, src, count, src_device, infer, &src_dev);
    if (status != cudaSuccess) return record(status);
  }
  // memmove permits overlapping ranges within one allocation. A count of 0 is skipped because the
  // pointers may then be null.
  if (count > 0) std::memmove(dst, src, count);
  return cudaSuccess;
}

// Returns string literals, so the caller never frees them. A value outside the enumerators falls
// through to the text after the switch.
const char* describe(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorPeerAccessAlreadyEnabled: return "peer access is already enabled";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
  }
  return "unrecognized error code";
}

const char* name_of(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorInsufficientDriver: return "cudaErrorInsufficientDriver";
    case cudaErrorNoDevice: return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorInvalidResourceHandle: return "cudaErrorInvalidResourceHandle";
    case cudaErrorNotReady: return "cudaErrorNotReady";
    case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    case cudaErrorPeerAccessAlreadyEnabled: return "cudaErrorPeerAccessAlreadyEnabled";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
  }
  return "cudaErrorUnknown";
}

}  // namespace

// Gives 0 both without a driver and with a driver that shows no device; driver_present tells the
// two apart.
int visible_devices() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.absent ? 0 : static_cast<int>(d.devices.size());
}

bool driver_present() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return !d.absent;
}

// Needs no lock, since the value belongs to the calling thread.
int current_device() { return tl_current_device; }

bool find_allocation(const void* p, size_t bytes, Allocation* found) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Copies the record out, so it stays readable after the lock is released. When the block is
  // found but the range runs past its end, *found is filled although the result is false.
  return locate(d, p, found) && fits(*found, p, bytes);
}

bool peer_access_enabled(int device, int peer_device) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Asks whether `device` may reach `peer_device`; the opposite direction is a separate entry.
  return valid_device(d, device) && d.devices[device].peers.count(peer_device) > 0;
}

cudaError_t sticky_error(int device) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // An unknown device number reads as having no error.
  return valid_device(d, device) ? d.devices[device].sticky : cudaSuccess;
}

void set_sticky_error(int device, cudaError_t error) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The first error on a device is kept and later ones do not replace it, but the calling thread's
  // last error is updated either way.
  if (valid_device(d, device) && d.devices[device].sticky == cudaSuccess) d.devices[device].sticky = error;
  tl_last_error = error;
}

cudaError_t record(cudaError_t error) {
  // Success does not clear an earlier error; only cudaGetLastError and clear_errors do. Returning
  // the argument lets callers write `return record(...)`.
  if (error != cudaSuccess) tl_last_error = error;
  return error;
}

void set_memory_capacity(int device, size_t bytes) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Existing allocations are kept even if the new limit is below what is in use; further requests
  // then fail until enough is freed.
  if (valid_device(d, device)) d.devices[device].capacity = bytes;
}

size_t memory_capacity(int device) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return valid_device(d, device) ? d.devices[device].capacity : 0;
}

size_t memory_in_use(int device) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return valid_device(d, device) ? d.devices[device].used : 0;
}

void set_driver_absent(bool absent) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Passing false cannot create a driver on a machine configured with no emulated devices. The
  // device list and allocations are left as they are.
  d.absent = absent || physical_devices_from_environment() == 0;
}

void clear_errors() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Clears the sticky error of every device but the last error of the calling thread only.
  for (auto& device : d.devices) device.sticky = cudaSuccess;
  tl_last_error = cudaSuccess;
}

}  // namespace emulation
}  // namespace kelto

using kelto::emulation::Allocation;
using kelto::emulation::Driver;
using kelto::emulation::driver;
using kelto::emulation::record;

// The index and dimension variables that kernel code reads; thread-local storage gives each host
// thread its own set.
thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

const char* cudaGetErrorString(cudaError_t error) { return kelto::emulation::describe(error); }
const char* cudaGetErrorName(cudaError_t error) { return kelto::emulation::name_of(error); }

// Returns and resets the thread's last error, but a sticky error on the current device takes
// precedence and survives the call. sticky_error locks the driver mutex, so this must not run with
// it held.
cudaError_t cudaGetLastError() {
  const cudaError_t last = kelto::emulation::tl_last_error;
  kelto::emulation::tl_last_error = cudaSuccess;
  const cudaError_t sticky = kelto::emulation::sticky_error(kelto::emulation::tl_current_device);
  return sticky != cudaSuccess ? sticky : last;
}

// Same precedence as cudaGetLastError, without resetting anything.
cudaError_t cudaPeekAtLastError() {
  const cudaError_t sticky = kelto::emulation::sticky_error(kelto::emulation::tl_current_device);
  return sticky != cudaSuccess ? sticky : kelto::emulation::tl_last_error;
}

cudaError_t cudaDriverGetVersion(int* version) {
  if (version == nullptr) return record(cudaErrorInvalidValue);
  *version = kelto::emulation::driver_present() ? kelto::emulation::kDriverVersion : 0;
  return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* version) {
  if (version == nullptr) return record(cudaErrorInvalidValue);
  *version = kelto::emulation::kDriverVersion;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  // The count is zeroed before the status check, so a caller that ignores the error still sees no
  // devices.
  std::lock_guard<std::mutex> lock(d.mutex);
  *count = 0;
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  *count = static_cast<int>(d.devices.size());
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Looks at the driver but not at sticky errors, so a thread can still select a device that has
  // faulted or move away from it.
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  if (!kelto::emulation::valid_device(d, device)) return record(cudaErrorInvalidDevice);
  kelto::emulation::tl_current_device = device;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  *device = kelto::emulation::tl_current_device;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  if (!kelto::emulation::valid_device(d, device)) return record(cudaErrorInvalidDevice);
  // Zeroes the fields not set below and guarantees the name's terminator, since strncpy copies at
  // most one byte less than the array.
  std::memset(prop, 0, sizeof(*prop));
  // Uses the physical ordinal: with CUDA_VISIBLE_DEVICES set to 2, device 0 is named "Emulated GPU
  // 2".
  const std::string name = "Emulated GPU " + std::to_string(d.visible[device]);
  std::strncpy(prop->name, name.c_str(), sizeof(prop->name) - 1);
  // Follows set_memory_capacity, while the figures below are the same for each device.
  prop->totalGlobalMem = d.devices[device].capacity;
  prop->major = 8;
  prop->minor = 0;
  prop->multiProcessorCount = 4;
  prop->maxThreadsPerBlock = 1024;
  prop->warpSize = 32;
  return cudaSuccess;
}

// There is nothing to wait for, as work completes when issued; what remains is reporting the
// current device's state.
cudaError_t cudaDeviceSynchronize() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return record(kelto::emulation::current_status(d));
}

cudaError_t cudaDeviceCanAccessPeer(int* can_access, int device, int peer_device) {
  if (can_access == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  if (!kelto::emulation::valid_device(d, device) || !kelto::emulation::valid_device(d, peer_device))
    return record(cudaErrorInvalidDevice);
  *can_access = device != peer_device ? 1 : 0;
  return cudaSuccess;
}

cudaError_t cudaDeviceEnablePeerAccess(int peer_device, unsigned int flags) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::current_status(d);
  if (status != cudaSuccess) return record(status);
  if (flags != 0) return record(cudaErrorInvalidValue);
  const int self = kelto::emulation::tl_current_device;
  if (!kelto::emulation::valid_device(d, peer_device) || peer_device == self) return record(cudaErrorInvalidDevice);
  // Grants access from the current device to the peer only. insert reports false in .second when
  // the entry was already there, which becomes the already-enabled error.
  if (!d.devices[self].peers.insert(peer_device).second) return record(cudaErrorPeerAccessAlreadyEnabled);
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** ptr, size_t size) {
  if (ptr == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::current_status(d);
  if (status != cudaSuccess) return record(status);
  *ptr = nullptr;
  // A request for 0 bytes succeeds with a null pointer and registers nothing.
  if (size == 0) return cudaSuccess;
  auto& device = d.devices[kelto::emulation::tl_current_device];
  // Comparing with the free space avoids overflow in used + size. With capacity 100 and 70 in use,
  // 30 bytes are granted and 31 refused; if capacity drops to 50, the clamp gives 0 free instead
  // of wrapping.
  if (size > device.capacity - std::min(device.capacity, device.used)) return record(cudaErrorMemoryAllocation);
  const cudaError_t mapped = kelto::emulation::map_and_register(d, size, kelto::emulation::tl_current_device, ptr);
  if (mapped == cudaSuccess) device.used += size;
  return mapped;
}

cudaError_t cudaFree(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  // Looks for the exact base address, so a pointer into the middle of a block is refused, as is
  // pinned host memory.
  auto it = d.allocations.find(reinterpret_cast<uintptr_t>(ptr));
  if (it == d.allocations.end() || it->second.device < 0) return record(cudaErrorInvalidValue);
  // The owner comes from the allocation, so memory can be freed while another device is current.
  auto& device = d.devices[it->second.device];
  if (device.sticky != cudaSuccess) return record(device.sticky);
  // The size is read from the record for both the unmapping and the accounting, so the entry is
  // erased last.
  munmap(ptr, it->second.size);
  device.used -= it->second.size;
  d.allocations.erase(it);
  return cudaSuccess;
}

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  if (ptr == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::driver_status(d);
  if (status != cudaSuccess) return record(status);
  *ptr = nullptr;
  if (size == 0) return cudaSuccess;
  // Not charged to any device's capacity, and not blocked by a sticky error on the current device.
  return kelto::emulation::map_and_register(d, size, kelto::emulation::kPinnedHost, ptr);
}

cudaError_t cudaMallocHost(void** ptr, size_t size) { return cudaHostAlloc(ptr, size, cudaHostAllocDefault); }

cudaError_t cudaFreeHost(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // No driver check here, so pinned memory can be returned even after set_driver_absent.
  auto it = d.allocations.find(reinterpret_cast<uintptr_t>(ptr));
  if (it == d.allocations.end() || it->second.device != kelto::emulation::kPinnedHost)
    return record(cudaErrorInvalidValue);
  munmap(ptr, it->second.size);
  d.allocations.erase(it);
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free_bytes, size_t* total_bytes) {
  if (free_bytes == nullptr || total_bytes == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::current_status(d);
  if (status != cudaSuccess) return record(status);
  const auto& device = d.devices[kelto::emulation::tl_current_device];
  *total_bytes = device.capacity;
  *free_bytes = device.capacity - std::min(device.capacity, device.used);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  return kelto::emulation::copy_checked(dst, src, count, kind);
}

namespace {

// A null stream means the default stream and always counts as live. The caller holds the mutex.
bool live_stream(Driver& d, cudaStream_t stream) { return stream == nullptr || d.streams.count(stream) > 0; }

// Takes the lock itself and releases it on return, because the copy or fill that follows locks the
// same mutex.
bool stream_usable(cudaStream_t stream) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  return live_stream(d, stream);
}

}  // namespace

// The copy is already complete when this returns; the stream is checked but does not defer the
// work.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
  if (!stream_usable(stream)) return record(cudaErrorInvalidResourceHandle);
  return kelto::emulation::copy_checked(dst, src, count, kind);
}

// Works whatever device is current and without peer access being enabled. Each pointer must lie in
// memory of the device named for it, with the whole range inside one allocation.
cudaError_t cudaMemcpyPeer(void* dst, int dst_device, const void* src, int src_device, size_t count) {
  Driver& d = driver();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    const cudaError_t status = kelto::emulation::driver_status(d);
    if (status != cudaSuccess) return record(status);
    if (!kelto::emulation::valid_device(d, dst_device) || !kelto::emulation::valid_device(d, src_device))
      return record(cudaErrorInvalidDevice);
    Allocation to;
    Allocation from;
    if (!kelto::emulation::locate(d, dst, &to) || to.device != dst_device || !kelto::emulation::fits(to, dst, count))
      return record(cudaErrorInvalidValue);
    if (!kelto::emulation::locate(d, src, &from) || from.device != src_device ||
        !kelto::emulation::fits(from, src, count))
      return record(cudaErrorInvalidValue);
    // A fault on either device blocks the copy.
    for (int device : {dst_device, src_device})
      if (d.devices[device].sticky != cudaSuccess) return record(d.devices[device].sticky);
  }
  if (count > 0) std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* ptr, int value, size_t count) {
  Driver& d = driver();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    const cudaError_t status = kelto::emulation::current_status(d);
    if (status != cudaSuccess) return record(status);
    Allocation a;
    // Only device memory is accepted, so a pinned host pointer is an invalid value here.
    if (!kelto::emulation::locate(d, ptr, &a) || a.device < 0 || !kelto::emulation::fits(a, ptr, count))
      return record(cudaErrorInvalidValue);
  }
  // memset uses the low byte of value: 0x1FF fills with 0xFF.
  if (count > 0) std::memset(ptr, value, count);
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream) {
  if (!stream_usable(stream)) return record(cudaErrorInvalidResourceHandle);
  return cudaMemset(ptr, value, count);
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  if (stream == nullptr || flags > cudaStreamNonBlocking) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::current_status(d);
  if (status != cudaSuccess) return record(status);
  *stream = new kelto::emulation::Stream{kelto::emulation::tl_current_device, flags};
  // Registration is what makes the handle usable; the other stream calls accept only null or
  // members of this set.
  d.streams.insert(*stream);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // erase returns 0 for a handle that is not live, so a second destroy is caught before the
  // delete. The default stream cannot be destroyed.
  if (stream == nullptr || d.streams.erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
  delete stream;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!live_stream(d, stream)) return record(cudaErrorInvalidResourceHandle);
  // The default stream has no object, so it stands for the calling thread's current device; other
  // streams report the device they were created on.
  if (stream == nullptr) return record(kelto::emulation::current_status(d));
  return record(d.devices[stream->device].sticky);
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  if (event == nullptr || flags > (cudaEventBlockingSync | cudaEventDisableTiming))
    return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  const cudaError_t status = kelto::emulation::current_status(d);
  if (status != cudaSuccess) return record(status);
  *event = new kelto::emulation::Event();
  (*event)->device = kelto::emulation::tl_current_device;
  (*event)->flags = flags;
  // From here on the event passes the membership tests of the calls below.
  d.events.insert(*event);
  return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (event == nullptr || d.events.erase(event) == 0) return record(cudaErrorInvalidResourceHandle);
  delete event;
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  // A null event is never in the set, so this test also covers it.
  if (d.events.count(event) == 0 || !live_stream(d, stream)) return record(cudaErrorInvalidResourceHandle);
  // Recording again overwrites the previous time, so an event can be reused.
  event->recorded = true;
  event->when = std::chrono::steady_clock::now();
  return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.events.count(event) == 0) return record(cudaErrorInvalidResourceHandle);
  // Reports the device the event was created on, which need not be the current one. An event never
  // recorded is accepted too.
  return record(d.devices[event->device].sticky);
}

// Work is complete when it is issued, so an event never reports not-ready.
cudaError_t cudaEventQuery(cudaEvent_t event) { return cudaEventSynchronize(event); }

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (ms == nullptr) return record(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.events.count(start) == 0 || d.events.count(end) == 0) return record(cudaErrorInvalidResourceHandle);
  for (cudaEvent_t e : {start, end})
    if (!e->recorded || (e->flags & cudaEventDisableTiming) != 0) return record(cudaErrorInvalidResourceHandle);
  *ms = std::chrono::duration<float, std::milli>(end->when - start->when).count();
  return cudaSuccess;
}
