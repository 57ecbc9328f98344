#pragma once
// The sum shared by the host and the GPU: fixed blocks of kSumBlock
// elements, each summed over kSumLanes interleaved accumulators that are then
// added pairwise, and the block sums combined by a pairwise tree in block
// order. The order of additions depends only on the count, so every thread
// count, every memory layout of the summed line and both devices give the
// same bits, and the rounding error grows with the logarithm of the count
// rather than with the count. Integer and bool sums are order-free, so they
// stay exact.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hardware/elementwise/element_ops.h"
#include "utils/convert.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

// The lanes as one vector operation on the host (the loop has no dependence
// between lanes, so the bits stay those of the scalar loop).
#if defined(__CUDA_ARCH__)
#define KELTO_LANES_SIMD
#else
#define KELTO_LANES_SIMD _Pragma("omp simd")
#endif

constexpr int64_t kSumBlock = 4096;
constexpr int kSumLanes = 8;

KELTO_HOST_DEVICE inline int64_t sum_block_count(int64_t n) { return (n + kSumBlock - 1) / kSumBlock; }

// A NaN total gets one fixed bit pattern: which of two NaN operands an
// addition passes on follows the operand order the compiler picks for its
// vector code, and the host and the GPU must give the same bytes.
template <typename T>
KELTO_HOST_DEVICE T settled_nan(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v != v ? std::numeric_limits<T>::quiet_NaN() : v;
  } else if constexpr (is_complex_scalar<T>::value) {
    return T(settled_nan(v.real), settled_nan(v.imag));
  } else {
    return v;
  }
}

// Adds the lanes pairwise into lane[0].
template <typename T>
KELTO_HOST_DEVICE T fold_lanes(T* lane) {
  for (int width = 1; width < kSumLanes; width *= 2)
    for (int j = 0; j + width < kSumLanes; j += 2 * width) lane[j] = Arith<T>::add(lane[j], lane[j + width]);
  return lane[0];
}

// The sum of terms term(i), i in [begin, end), for a block starting at a
// multiple of kSumBlock: term i goes to lane (i - begin) mod kSumLanes.
template <typename T, typename Term>
KELTO_HOST_DEVICE T block_sum_of(int64_t begin, int64_t end, const Term& term) {
  T lane[kSumLanes];
  for (int j = 0; j < kSumLanes; ++j) lane[j] = T{};
  int64_t i = begin;
  for (; i + kSumLanes <= end; i += kSumLanes) {
    KELTO_LANES_SIMD
    for (int j = 0; j < kSumLanes; ++j) lane[j] = Arith<T>::add(lane[j], term(i + j));
  }
  for (int j = 0; i < end; ++i, ++j) lane[j] = Arith<T>::add(lane[j], term(i));
  return fold_lanes(lane);
}

template <typename T>
struct ContiguousTerm {
  const T* data;
  KELTO_HOST_DEVICE T operator()(int64_t i) const { return data[i]; }
};

// The sum of block `block` of data[0, n).
template <typename T>
KELTO_HOST_DEVICE T block_sum(const T* data, int64_t n, int64_t block) {
  const int64_t begin = block * kSumBlock;
  const int64_t end = n - begin < kSumBlock ? n : begin + kSumBlock;
  return block_sum_of<T>(begin, end, ContiguousTerm<T>{data});
}

// Combines sums[0, count) pairwise in place; the total (zero for no blocks).
template <typename T>
KELTO_HOST_DEVICE T combine_block_sums(T* sums, int64_t count) {
  if (count == 0) return T{};
  for (int64_t width = 1; width < count; width *= 2)
    for (int64_t j = 0; j + width < count; j += 2 * width) sums[j] = Arith<T>::add(sums[j], sums[j + width]);
  return settled_nan(sums[0]);
}

// The same pairwise tree as combine_block_sums, fed one block sum at a time
// in block order and holding one partial sum per set bit of the count, so a
// line needs no array of its block sums.
template <typename T>
class BlockCombiner {
 public:
  KELTO_HOST_DEVICE void push(T v) {
    for (uint64_t c = count_; c & 1u; c >>= 1) v = Arith<T>::add(stack_[--depth_], v);
    stack_[depth_++] = v;
    ++count_;
  }
  KELTO_HOST_DEVICE T total() const {
    if (depth_ == 0) return T{};
    T acc = stack_[depth_ - 1];
    for (int d = depth_ - 2; d >= 0; --d) acc = Arith<T>::add(stack_[d], acc);
    return settled_nan(acc);
  }

 private:
  T stack_[48];
  int depth_ = 0;
  uint64_t count_ = 0;
};

// The blocked sum of term(i), i in [0, n), on one thread.
template <typename T, typename Term>
KELTO_HOST_DEVICE T blocked_sum_of(int64_t n, const Term& term) {
  if (n <= kSumBlock) return n <= 0 ? T{} : settled_nan(block_sum_of<T>(0, n, term));
  BlockCombiner<T> combiner;
  for (int64_t begin = 0; begin < n; begin += kSumBlock)
    combiner.push(block_sum_of<T>(begin, n - begin < kSumBlock ? n : begin + kSumBlock, term));
  return combiner.total();
}

}  // namespace element
}  // namespace kelto
