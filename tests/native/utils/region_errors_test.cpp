// A failure inside an OpenMP region reaches the caller as the exception it
// was, after the region, instead of ending the process.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>

#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

template <typename E>
bool raises(const std::function<void()>& region) {
  try {
    region();
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

// A four-thread loop whose iteration `failing` raises; the others run.
void loop_failing_at(int64_t failing, const std::function<void()>& raise, std::atomic<int64_t>* ran) {
  kelto::RegionErrors errors;
#pragma omp parallel for schedule(static, 1) num_threads(4)
  for (int64_t i = 0; i < 64; ++i) {
    errors.run([&] {
      if (i == failing) raise();
      ++*ran;
    });
  }
  errors.rethrow();
}

class RegionErrorsRaise : public ::testing::TestWithParam<int> {};

TEST_P(RegionErrorsRaise, AfterTheRegionAsTheSameException) {
  const int64_t failing = GetParam();
  std::atomic<int64_t> ran{0};
  EXPECT_TRUE(raises<std::bad_alloc>([&] { loop_failing_at(failing, [] { throw std::bad_alloc(); }, &ran); }));
  EXPECT_LT(ran.load(), 64);
  ran = 0;
  EXPECT_TRUE(raises<std::runtime_error>(
      [&] { loop_failing_at(failing, [] { throw std::runtime_error("engine refusal"); }, &ran); }));
  ran = 0;
  // Nothing raised: every iteration runs and nothing comes out.
  loop_failing_at(-1, [] {}, &ran);
  EXPECT_EQ(ran.load(), 64);
}

// The first iteration, one in the middle (another thread's) and the last.
INSTANTIATE_TEST_SUITE_P(Iterations, RegionErrorsRaise, ::testing::Values(0, 29, 63));

TEST(RegionErrors, ChunkedLoopsRaiseWhatAPieceRaised) {
  EXPECT_TRUE(raises<std::bad_alloc>([] {
    kelto::for_chunks(1 << 20, 1 << 12, 4, [](int64_t begin, int64_t) {
      if (begin == (int64_t(1) << 19)) throw std::bad_alloc();
    });
  }));
}

}  // namespace
