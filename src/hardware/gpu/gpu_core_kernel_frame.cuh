#pragma once
// Index forms and launch geometries shared by the GPU core kernels.
#include <cstdint>

#include "hardware/gpu/gpu_blocks.h"
#include "hardware/gpu/gpu_launch.h"

namespace kelto {
namespace gpu {

// The one-thread-per-element index, formed in 64 bits.
__device__ __forceinline__ long long element_index() {
  return static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
}

// First index and step of the grid-stride form.
__device__ __forceinline__ long long grid_stride_start() { return element_index(); }
__device__ __forceinline__ long long grid_stride_step() { return static_cast<long long>(blockDim.x) * gridDim.x; }

// The full-block launch: CUDA_GET_BLOCKS blocks of 1024 threads over n cut to
// 32 bits; raises for a count that is not positive.
inline LaunchGeometry full_block_launch(int64_t n) {
  require_32_bit_count(n);
  return {dim3(static_cast<unsigned>(CUDA_GET_BLOCKS(static_cast<int>(n)))), dim3(kBlockThreads)};
}

}  // namespace gpu
}  // namespace kelto
