// The host loop frames cover counts of 2^31 and more whole: every index is
// visited once and the largest one reaches count - 1 (32-bit indices would
// wrap or cut the loop short and leave most of an output unwritten).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_reduce_lines.h"

namespace {

constexpr int64_t kBeyond32Bits[] = {(int64_t(1) << 31) + 3};

class LoopFrameCounts : public ::testing::TestWithParam<int64_t> {};

// The runs of consecutive indices one thread was handed, [begin, end) each.
// The run being extended lives on a cache line of its own, so the team's
// threads never write to a line another thread reads.
struct alignas(64) ThreadRuns {
  int64_t begin = 0, end = -1;
  std::vector<std::pair<int64_t, int64_t>> closed;

  void visit(int64_t i) {
    if (i == end) {
      ++end;
      return;
    }
    if (end >= 0) closed.emplace_back(begin, end);
    begin = i;
    end = i + 1;
  }
  void close() {
    if (end >= 0) closed.emplace_back(begin, end);
    end = -1;
  }
};

TEST_P(LoopFrameCounts, ParallelElementsVisitsEveryIndexOnce) {
  const int64_t count = GetParam();
  std::vector<ThreadRuns> threads(omp_get_max_threads());
  kelto::cpu::parallel_elements(count, [&](int64_t i) { threads[omp_get_thread_num()].visit(i); });
  // The runs of all threads, in index order, must tile [0, count) with no gap
  // and no overlap: every index was visited exactly once.
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (auto& t : threads) {
    t.close();
    runs.insert(runs.end(), t.closed.begin(), t.closed.end());
  }
  ASSERT_FALSE(runs.empty());
  std::sort(runs.begin(), runs.end());
  int64_t covered = 0;
  for (const auto& [begin, end] : runs) {
    ASSERT_EQ(begin, covered) << (begin < covered ? "an index visited twice" : "an index skipped");
    covered = end;
  }
  EXPECT_EQ(covered, count);
}

TEST_P(LoopFrameCounts, ParallelBlockedSumAddsEveryTerm) {
  const int64_t count = GetParam();
  const int64_t sum = kelto::reduce_lines::parallel_blocked_sum<int64_t>(count, [](int64_t i) { return i & 1; });
  EXPECT_EQ(sum, count / 2);
}

INSTANTIATE_TEST_SUITE_P(Beyond32Bits, LoopFrameCounts, ::testing::ValuesIn(kBeyond32Bits));

}  // namespace
