#pragma once
// The whole-tensor sum shared by the host and the GPU: fixed blocks of
// kSumBlock elements, each summed over kSumLanes interleaved accumulators
// that are then added pairwise, and the block sums combined by a pairwise
// tree in block order. The order of additions depends only on the count, so
// every thread count and both devices give the same bits, and the rounding
// error grows with the logarithm of the count rather than with the count.
// Integer and bool sums are order-free, so they stay exact.
#include <cstdint>

#include "hardware/elementwise/element_ops.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

constexpr int64_t kSumBlock = 4096;
constexpr int kSumLanes = 8;

KELTO_HOST_DEVICE inline int64_t sum_block_count(int64_t n) { return (n + kSumBlock - 1) / kSumBlock; }

// The sum of block `block` of data[0, n).
template <typename T>
KELTO_HOST_DEVICE T block_sum(const T* data, int64_t n, int64_t block) {
  const int64_t begin = block * kSumBlock;
  const int64_t end = n - begin < kSumBlock ? n : begin + kSumBlock;
  T lane[kSumLanes];
  for (int j = 0; j < kSumLanes; ++j) lane[j] = T{};
  int64_t i = begin;
  for (; i + kSumLanes <= end; i += kSumLanes)
    for (int j = 0; j < kSumLanes; ++j) lane[j] = Arith<T>::add(lane[j], data[i + j]);
  for (int j = 0; i < end; ++i, ++j) lane[j] = Arith<T>::add(lane[j], data[i]);
  for (int width = 1; width < kSumLanes; width *= 2)
    for (int j = 0; j + width < kSumLanes; j += 2 * width) lane[j] = Arith<T>::add(lane[j], lane[j + width]);
  return lane[0];
}

// Combines sums[0, count) pairwise in place; the total (zero for no blocks).
template <typename T>
KELTO_HOST_DEVICE T combine_block_sums(T* sums, int64_t count) {
  if (count == 0) return T{};
  for (int64_t width = 1; width < count; width *= 2)
    for (int64_t j = 0; j + width < count; j += 2 * width) sums[j] = Arith<T>::add(sums[j], sums[j + width]);
  return sums[0];
}

}  // namespace element
}  // namespace kelto
