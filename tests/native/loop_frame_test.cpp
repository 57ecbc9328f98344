// The host loop frames cover counts of 2^31 and more whole: every index is
// visited once and the largest one reaches count - 1 (32-bit indices would
// wrap or cut the loop short and leave most of an output unwritten).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_reduce_lines.h"

namespace {

constexpr int64_t kBeyond32Bits[] = {(int64_t(1) << 31) + 3};

class LoopFrameCounts : public ::testing::TestWithParam<int64_t> {};

TEST_P(LoopFrameCounts, ParallelElementsVisitsEveryIndexOnce) {
  const int64_t count = GetParam();
  const int threads = omp_get_max_threads();
  std::vector<int64_t> visits(threads, 0), largest(threads, -1), smallest(threads, INT64_MAX);
  kelto::cpu::parallel_elements(count, [&](int64_t i) {
    const int k = omp_get_thread_num();
    ++visits[k];
    largest[k] = std::max(largest[k], i);
    smallest[k] = std::min(smallest[k], i);
  });
  EXPECT_EQ(std::accumulate(visits.begin(), visits.end(), int64_t(0)), count);
  EXPECT_EQ(*std::max_element(largest.begin(), largest.end()), count - 1);
  EXPECT_EQ(*std::min_element(smallest.begin(), smallest.end()), 0);
}

TEST_P(LoopFrameCounts, ParallelBlockedSumAddsEveryTerm) {
  const int64_t count = GetParam();
  const int64_t sum = kelto::reduce_lines::parallel_blocked_sum<int64_t>(count, [](int64_t i) { return i & 1; });
  EXPECT_EQ(sum, count / 2);
}

INSTANTIATE_TEST_SUITE_P(Beyond32Bits, LoopFrameCounts, ::testing::ValuesIn(kBeyond32Bits));

}  // namespace
