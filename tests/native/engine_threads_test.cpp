// The engine picks its team per region: making and combining tensors leaves
// the process-wide OpenMP default as the user set it, and the user's lower
// setting caps the engine's team.
#include <gtest/gtest.h>
#include <omp.h>

#include <memory>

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
}

INSTANTIATE_TEST_SUITE_P(UserSettings, EngineThreads,
                         ::testing::Values(ThreadCase{1, 1}, ThreadCase{2, 2}, ThreadCase{4, 4}, ThreadCase{9, 4}));

}  // namespace
