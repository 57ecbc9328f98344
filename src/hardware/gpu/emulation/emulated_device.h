#pragma once
// Internal state of the emulated devices, shared by the runtime stand-in, the
// kernel launcher and the cuBLAS stand-in.
#include <cstddef>

#include "hardware/gpu/emulation/cuda_runtime.h"

namespace kelto {
namespace emulation {

// A registered range: device memory of one emulated device, or pinned host
// memory (device -1).
struct Allocation {
  const char* base = nullptr;
  size_t size = 0;
  int device = -1;
};
constexpr int kPinnedHost = -1;

// Visible emulated devices (after CUDA_VISIBLE_DEVICES); 0 without a driver.
int visible_devices();
bool driver_present();
// The calling thread's current device (0 until cudaSetDevice).
int current_device();

// The allocation holding [p, p + bytes), if any (bytes 0: p may be its end).
bool find_allocation(const void* p, size_t bytes, Allocation* found);
bool peer_access_enabled(int device, int peer_device);

// Sticky errors poison a device until the process ends (or a test clears them);
// every later call that touches that device returns them.
cudaError_t sticky_error(int device);
void set_sticky_error(int device, cudaError_t error);
// Records a failing status as the calling thread's last error; returns it.
cudaError_t record(cudaError_t error);

}  // namespace emulation
}  // namespace kelto
