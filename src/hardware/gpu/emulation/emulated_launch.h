#pragma once
// The CPU engine behind kernel launches of the emulated build. A plain launch
// runs every thread of a block to completion in turn (blocks spread over the
// engine's team above the serial threshold); a barrier launch runs the threads
// of a block as fibers that switch at each __syncthreads, so every thread
// reaches a barrier before any passes it.
#include <cstdint>
#include <initializer_list>

#include "hardware/gpu/emulation/cuda_runtime.h"
#include "hardware/gpu/emulation/emulated_device.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace emulation {

// Validates the geometry and the pointer arguments against the current device;
// records the failure (invalid configuration; an illegal address is sticky)
// and returns false when the kernel must not run.
bool admit_launch(dim3 grid, dim3 block, std::initializer_list<const void*> pointers);

// Sets the built-in variables of block `linear_block` on the calling OS thread.
void enter_block(dim3 grid, dim3 block, int device, long long linear_block);
void leave_kernel();
int launch_device();

// Small grids run on the calling thread; larger ones hand their blocks to the
// engine's team in pieces as its threads come free.
template <typename Body>
void run_grid(dim3 grid, dim3 block, const Body& body) {
  const int device = current_device();
  const long long blocks = static_cast<long long>(grid.x) * grid.y * grid.z;
  const long long per_block = static_cast<long long>(block.x) * block.y * block.z;
  kelto::for_chunks(blocks, kelto::chunk_for(per_block), kelto::wanted_threads_for(blocks * per_block),
                    [&](int64_t first, int64_t last) {
                      for (int64_t b = first; b < last; ++b) {
                        enter_block(grid, block, device, b);
                        for (unsigned z = 0; z < block.z; ++z)
                          for (unsigned y = 0; y < block.y; ++y)
                            for (unsigned x = 0; x < block.x; ++x) {
                              threadIdx = uint3{x, y, z};
                              body();
                            }
                        leave_kernel();
                      }
                    });
}

// Runs blocks one after the other, the threads of each as fibers.
void run_grid_with_barriers(dim3 grid, dim3 block, void (*body)(void*), void* context);

// __syncthreads: yields the calling fiber until its block's other threads have
// arrived. Outside a barrier launch it poisons the device (the kernel broke the
// launch rule) and returns.
void sync_threads();

}  // namespace emulation
}  // namespace kelto

#define __syncthreads() ::kelto::emulation::sync_threads()
