// Kernel execution of the emulated build: launch checks, the per-thread
// built-in variables, and fibers for kernels that synchronise their blocks.
#include "hardware/gpu/emulation/emulated_launch.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <vector>

#include "hardware/gpu/emulation/emulated_device.h"
#include "hardware/gpu/emulation/emulation_control.h"

namespace kelto {
namespace emulation {

namespace {

constexpr unsigned kMaxThreadsPerBlock = 1024;
constexpr unsigned kMaxBlockZ = 64;
constexpr unsigned kMaxGridYZ = 65535;
constexpr size_t kFiberStack = size_t(64) << 10;

thread_local int tl_launch_device = 0;

std::atomic<unsigned long long> g_threads_launched{0};

// The fibers of the block running on this OS thread.
struct FiberBlock {
  ucontext_t scheduler;
  std::vector<ucontext_t> threads;
  std::vector<char> finished;
  unsigned current = 0;
  void (*body)(void*) = nullptr;
  void* context = nullptr;
};
thread_local FiberBlock* tl_fibers = nullptr;

void fiber_entry() {
  FiberBlock* block = tl_fibers;
  block->body(block->context);
  block->finished[block->current] = 1;
  // Returning resumes the scheduler through uc_link.
}

uint3 thread_coordinates(dim3 block, unsigned linear) {
  return uint3{linear % block.x, (linear / block.x) % block.y, linear / (block.x * block.y)};
}

}  // namespace

bool admit_launch(dim3 grid, dim3 block, std::initializer_list<const void*> pointers) {
  const int device = current_device();
  if (!driver_present() || visible_devices() == 0) {
    record(driver_present() ? cudaErrorNoDevice : cudaErrorInsufficientDriver);
    return false;
  }
  if (sticky_error(device) != cudaSuccess) return false;
  const unsigned long long threads = static_cast<unsigned long long>(block.x) * block.y * block.z;
  if (threads == 0 || threads > kMaxThreadsPerBlock || block.z > kMaxBlockZ || grid.x == 0 || grid.y == 0 ||
      grid.z == 0 || grid.y > kMaxGridYZ || grid.z > kMaxGridYZ) {
    record(cudaErrorInvalidConfiguration);
    return false;
  }
  // A kernel may dereference only memory of its own device, of a peer it has
  // access to, or pinned host memory; anything else faults on a real device.
  for (const void* p : pointers) {
    if (p == nullptr) continue;
    Allocation a;
    const bool reachable = find_allocation(p, 0, &a) &&
                           (a.device == kPinnedHost || a.device == device || peer_access_enabled(device, a.device));
    if (!reachable) {
      set_sticky_error(device, cudaErrorIllegalAddress);
      return false;
    }
  }
  const unsigned long long blocks = static_cast<unsigned long long>(grid.x) * grid.y * grid.z;
  g_threads_launched.fetch_add(blocks * threads, std::memory_order_relaxed);
  return true;
}

void enter_block(dim3 grid, dim3 block, int device, long long linear_block) {
  tl_launch_device = device;
  gridDim = grid;
  blockDim = block;
  const auto b = static_cast<unsigned long long>(linear_block);
  blockIdx = uint3{static_cast<unsigned>(b % grid.x), static_cast<unsigned>((b / grid.x) % grid.y),
                   static_cast<unsigned>(b / (static_cast<unsigned long long>(grid.x) * grid.y))};
}

void leave_kernel() {}

int launch_device() { return tl_launch_device; }

// swapcontext returns twice like setjmp, which makes GCC suspect the
// scheduler's locals; it saves and restores the full register context, so they
// survive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclobbered"
void run_grid_with_barriers(dim3 grid, dim3 block, void (*body)(void*), void* context) {
  const int device = current_device();
  const unsigned count = block.x * block.y * block.z;
  void* stacks = mmap(nullptr, kFiberStack * count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (stacks == MAP_FAILED) {
    record(cudaErrorMemoryAllocation);
    return;
  }
  FiberBlock fibers;
  fibers.threads.resize(count);
  fibers.finished.resize(count);
  fibers.body = body;
  fibers.context = context;
  FiberBlock* outer = tl_fibers;
  tl_fibers = &fibers;
  const long long blocks = static_cast<long long>(grid.x) * grid.y * grid.z;
  for (long long b = 0; b < blocks; ++b) {
    enter_block(grid, block, device, b);
    for (unsigned t = 0; t < count; ++t) {
      ucontext_t& fiber = fibers.threads[t];
      getcontext(&fiber);
      fiber.uc_stack.ss_sp = static_cast<char*>(stacks) + kFiberStack * t;
      fiber.uc_stack.ss_size = kFiberStack;
      fiber.uc_link = &fibers.scheduler;
      makecontext(&fiber, fiber_entry, 0);
      fibers.finished[t] = 0;
    }
    // Each round resumes every unfinished thread once: it runs to its next
    // barrier or to its end, so no thread leaves a barrier before all arrived.
    unsigned remaining = count;
    while (remaining > 0) {
      for (unsigned t = 0; t < count; ++t) {
        if (fibers.finished[t]) continue;
        fibers.current = t;
        threadIdx = thread_coordinates(block, t);
        swapcontext(&fibers.scheduler, &fibers.threads[t]);
        if (fibers.finished[t]) --remaining;
      }
    }
    leave_kernel();
  }
  tl_fibers = outer;
  munmap(stacks, kFiberStack * count);
}
#pragma GCC diagnostic pop

void sync_threads() {
  FiberBlock* block = tl_fibers;
  if (block == nullptr) {
    set_sticky_error(tl_launch_device, cudaErrorLaunchFailure);
    return;
  }
  swapcontext(&block->threads[block->current], &block->scheduler);
}

unsigned long long threads_launched() { return g_threads_launched.load(std::memory_order_relaxed); }

}  // namespace emulation
}  // namespace kelto
