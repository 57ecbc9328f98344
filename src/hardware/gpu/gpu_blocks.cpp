#include "hardware/gpu/gpu_blocks.h"

#include <string>

#include "utils/error.h"

int CUDA_GET_BLOCKS(const int N) {
  if (N <= 0) {
    kelto::ErrorMsg("CUDA kernel launch blocks must be positive, but got N=" + std::to_string(N), "CUDA_GET_BLOCKS");
  }
  return (N - 1) / static_cast<int>(kelto::gpu::kBlockThreads) + 1;
}
