#pragma once
// Block geometry shared by GPU host functions.

namespace kelto {
namespace gpu {
constexpr unsigned kBlockThreads = 1024;
}  // namespace gpu
}  // namespace kelto

// Blocks of 1024 threads covering N elements; raises for N <= 0.
int CUDA_GET_BLOCKS(const int N);
