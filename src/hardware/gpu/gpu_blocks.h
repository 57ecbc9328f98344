#pragma once
// Block geometry shared by GPU host functions.

#include <cstdint>

namespace kelto {
namespace gpu {
constexpr unsigned kBlockThreads = 1024;
// The GPU kernels form 32-bit thread indices: a launch over 2^31 elements or
// more is refused before anything runs (or writes) rather than wrapping.
constexpr int64_t kMaxLaunchElements = INT32_MAX;
[[noreturn]] void refuse_oversized_launch(int64_t n);
// For kernels that count or offset in 32 bits: refuses n elements past that.
inline void require_32_bit_count(int64_t n) {
  if (n > kMaxLaunchElements) refuse_oversized_launch(n);
}
}  // namespace gpu
}  // namespace kelto

// Blocks of 1024 threads covering N elements; raises for N <= 0.
int CUDA_GET_BLOCKS(const int N);
