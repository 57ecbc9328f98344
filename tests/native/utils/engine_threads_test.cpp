// The engine picks its team per region: making and combining tensors leaves
// the process-wide OpenMP default as the user set it, and the user's lower
// setting caps the engine's team.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace {

struct ThreadCase {
  int user_threads;
  int engine_team;
};

class EngineThreads : public ::testing::TestWithParam<ThreadCase> {
 protected:
  void SetUp() override { saved_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_); }
  int saved_ = 1;
};

TEST_P(EngineThreads, TensorsLeaveTheDefaultAndTheUserCapsTheTeam) {
  const ThreadCase c = GetParam();
  omp_set_num_threads(c.user_threads);
  Tensor a({1 << 16}, kelto::kFloat32);
  Tensor b({3}, kelto::kFloat64);
  std::unique_ptr<Tensor> sum(a.add_tensor_templates(&a));
  EXPECT_EQ(omp_get_max_threads(), c.user_threads);
  EXPECT_EQ(kelto::engine_threads(), c.engine_team);
  EXPECT_EQ(kelto::engine_threads_for(kelto::kSerialElementLimit - 1), 1);
  EXPECT_EQ(kelto::engine_threads_for(kelto::kSerialElementLimit), c.engine_team);
  EXPECT_EQ(kelto::engine_threads_for_stream(kelto::kSerialStreamLimit - 1), 1);
  EXPECT_EQ(kelto::engine_threads_for_stream(kelto::kSerialStreamLimit), c.engine_team);
  EXPECT_EQ(kelto::engine_threads_for_products(kelto::kSerialProductWork - 1), 1);
  EXPECT_EQ(kelto::engine_threads_for_products(kelto::kSerialProductWork), c.engine_team);
}

// Inside a region already running, the engine adds no team of its own.
TEST(EngineThreadsNested, ARegionInsideARegionRunsOnItsThread) {
  int inner = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    inner = kelto::engine_threads_for(kelto::kSerialElementLimit * 4);
  }
  EXPECT_EQ(inner, 1);
}

struct ChunkCase {
  int64_t count, chunk;
  int threads;
};

class ForChunks : public ::testing::TestWithParam<ChunkCase> {};

// Every index is visited once, in pieces of the given size (the last one
// shorter), on the calling thread when the team is one.
TEST_P(ForChunks, CoversEveryIndexOnceInPiecesOfTheChunk) {
  const ChunkCase c = GetParam();
  std::vector<int> visits(static_cast<size_t>(c.count), 0);
  std::vector<int64_t> piece_sizes(static_cast<size_t>(c.count) + 1, 0);
  bool off_caller = false;
  const auto caller = std::this_thread::get_id();
  kelto::for_chunks(c.count, c.chunk, c.threads, [&](int64_t begin, int64_t end) {
    if (std::this_thread::get_id() != caller) off_caller = true;
    piece_sizes[static_cast<size_t>(begin)] = end - begin;
    for (int64_t i = begin; i < end; ++i) ++visits[static_cast<size_t>(i)];
  });
  for (int64_t i = 0; i < c.count; ++i) ASSERT_EQ(visits[static_cast<size_t>(i)], 1) << i;
  if (c.threads == 1) {
    EXPECT_FALSE(off_caller);
    if (c.count > 0) {
      EXPECT_EQ(piece_sizes[0], c.count);
    }
  } else {
    for (int64_t begin = 0; begin < c.count; begin += c.chunk)
      EXPECT_EQ(piece_sizes[static_cast<size_t>(begin)], std::min(c.chunk, c.count - begin)) << begin;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForChunks,
                         ::testing::Values(ChunkCase{0, 4, 4}, ChunkCase{1, 4, 4}, ChunkCase{7, 4, 1},
                                           ChunkCase{1000, 7, 4}, ChunkCase{1001, 1, 3}, ChunkCase{64, 64, 4},
                                           ChunkCase{65, 64, 4}));

INSTANTIATE_TEST_SUITE_P(UserSettings, EngineThreads,
                         ::testing::Values(ThreadCase{1, 1}, ThreadCase{2, 2}, ThreadCase{4, 4}, ThreadCase{9, 4}));

}  // namespace
