// The computing service record, its factories and memory-level names.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "apis/kelto/service_factories.h"
#include "net/compserv.h"
#include "support/test_support.h"

using test_support::error_of;

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Both arguments are left to their defaults, which gives every hardware thread and the full memory
// level.
TEST(CompServ, HostServiceWithAllThreads) {
  CaptureStderr();
  std::unique_ptr<CompServ> cs(kelto::CS_CPU());
  EXPECT_EQ(GetCapturedStderr(), "CS with full memory setup\n");
  EXPECT_EQ(cs->type, "local");
  EXPECT_EQ(cs->hw, "CPU");
  // The request and its result are stored apart: threads_arg keeps the -1 as given, while
  // local_threads holds the resolved count.
  EXPECT_EQ(cs->threads_arg, -1);
  EXPECT_EQ(cs->local_threads, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_TRUE(cs->local_gpus.empty());
  EXPECT_EQ(cs->lsb, 0);
  EXPECT_EQ(cs->mem_level, 0);
  EXPECT_FALSE(cs->isshared);
}

struct LevelCase {
  const char* name;
  int level;
  const char* line;
};

class CompServLevels : public testing::TestWithParam<LevelCase> {};

// Four threads are asked for so that the count checked does not depend on the machine; only the
// name changes between cases, and it must decide both the number and the printed line.
TEST_P(CompServLevels, NameGivesLevelAndLine) {
  const LevelCase& c = GetParam();
  CaptureStderr();
  std::unique_ptr<CompServ> cs(kelto::CS_CPU(4, c.name));
  EXPECT_EQ(GetCapturedStderr(), std::string(c.line) + "\n");
  EXPECT_EQ(cs->local_threads, 4);
  EXPECT_EQ(cs->mem_level, c.level);
}

INSTANTIATE_TEST_SUITE_P(Names, CompServLevels,
                         testing::Values(LevelCase{"full_mem", 0, "CS with full memory setup"},
                                         LevelCase{"mid_mem", 1, "CS with mid memory setup"},
                                         LevelCase{"low_mem", 2, "CS with low memory setup"}));

// Names are matched exactly, so capitals, a shortened name and an empty one are all refused. The
// delete only matters if a factory returns after all: the service would then not leak.
TEST(CompServ, BadLevelNamesAreRefusedWithTheFunctionAsLocation) {
  EXPECT_EQ(error_of([] { delete kelto::CS_CPU(4, "LOW_MEM"); }), "Kelto runtimeError: Error mem param (CS_CPU)");
  EXPECT_EQ(error_of([] { delete kelto::CS_GPU({1}, "MID"); }), "Kelto runtimeError: Error mem param (CS_GPU)");
  EXPECT_EQ(error_of([] { kelto::mem_level_of("", "toGPU"); }), "Kelto runtimeError: Error mem param (toGPU)");
}

// The mask is kept by position, zeros included, so {1, 0, 1} stays three entries long instead of
// becoming a list of selected indices.
TEST(CompServ, GpuServiceKeepsTheMask) {
  CaptureStderr();
  std::unique_ptr<CompServ> cs(kelto::CS_GPU({1, 0, 1}));
  GetCapturedStderr();
  EXPECT_EQ(cs->hw, "GPU");
  EXPECT_EQ(cs->threads_arg, 0);
  EXPECT_EQ(cs->local_gpus, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(cs->lsb, 1);
  EXPECT_EQ(cs->mem_level, 0);

  CaptureStderr();
  // With no GPU in the mask the record describes the host, yet with 0 threads; the period of 3 is
  // still stored.
  std::unique_ptr<CompServ> empty(kelto::CS_GPU(std::vector<int>{}, 3));
  GetCapturedStderr();
  EXPECT_EQ(empty->hw, "CPU");
  EXPECT_EQ(empty->local_threads, 0);
  EXPECT_EQ(empty->lsb, 3);
}

TEST(CompServ, NegativePeriodAndBadLevelAreRefused) {
  CaptureStderr();
  try {
    delete kelto::CS_GPU({1}, -1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // This message comes without the "Kelto runtimeError: " prefix that the level errors below
    // carry.
    EXPECT_STREQ(e.what(), "Error creating CS with lsb<0 in CompServ::CompServ");
  }
  // The constructor is called directly because the factories take a level name. 7 and -1 fall on
  // either side of the levels 0 to 2.
  EXPECT_EQ(error_of([] { CompServ cs(1, {}, {}, 0, 7); }),
            "Kelto runtimeError: creating CS with incorrect memory saving level param: 7 ( CompServ)");
  EXPECT_EQ(error_of([] { CompServ cs(1, {}, {}, 0, -1); }),
            "Kelto runtimeError: creating CS with incorrect memory saving level param: -1 ( CompServ)");
  GetCapturedStderr();
}

TEST(CompServ, ShareAndCloneCopyThroughTheFullConstructor) {
  CaptureStderr();
  std::unique_ptr<CompServ> cs(kelto::CS_GPU({1, 1}, 2, "low_mem"));
  std::unique_ptr<CompServ> shared(cs->share());
  std::unique_ptr<CompServ> cloned(cs->clone());
  // One line for the original and one for each copy: both copies run the printing constructor
  // again.
  EXPECT_EQ(GetCapturedStderr(), "CS with low memory setup\nCS with low memory setup\nCS with low memory setup\n");
  for (CompServ* c : {shared.get(), cloned.get()}) {
    EXPECT_EQ(c->type, "local");
    EXPECT_EQ(c->local_gpus, cs->local_gpus);
    EXPECT_EQ(c->lsb, 2);
    EXPECT_EQ(c->mem_level, 2);
  }
  EXPECT_TRUE(shared->isshared);
  EXPECT_FALSE(cloned->isshared);
}

TEST(CompServ, DefaultAndFileServicesAreEmpty) {
  std::unique_ptr<CompServ> cs(kelto::CS_COMPSS("cluster.xml"));
  EXPECT_EQ(cs->type, "");
  EXPECT_EQ(cs->hw, "");
  EXPECT_EQ(cs->local_threads, 0);
  EXPECT_TRUE(cs->local_gpus.empty());
  EXPECT_FALSE(cs->isshared);
}
