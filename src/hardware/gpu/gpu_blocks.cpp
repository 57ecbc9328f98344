/*
 * Rounds an element count up to whole launch blocks and raises the errors for counts a launch
 * cannot take.
 */
#include "hardware/gpu/gpu_blocks.h"

#include <string>

#include "utils/error.h"

int CUDA_GET_BLOCKS(const int N) {
  if (N <= 0) {
    kelto::ErrorMsg("CUDA kernel launch blocks must be positive, but got N=" + std::to_string(N), "CUDA_GET_BLOCKS");
  }
  // Subtracting before dividing avoids overflow near INT_MAX: N = 1024 gives 1, N = 1025 gives 2.
  return (N - 1) / static_cast<int>(kelto::gpu::kBlockThreads) + 1;
}

namespace kelto {
namespace gpu {

[[noreturn]] void refuse_oversized_launch(int64_t n) {
  kelto::ErrorMsg("GPU kernels address at most 2^31 - 1 elements per launch, got " + std::to_string(n),
                  "gpu_launch");
}

}  // namespace gpu
}  // namespace kelto
