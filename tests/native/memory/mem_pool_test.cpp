#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "memory/cpu_allocator.h"
#include "memory/cpu_mem_manager.h"
#include "memory/mem_allocator.h"
#include "tensor/tensor.h"

namespace {

using kelto::device::DeviceMemPtr;
using kelto::device::DynamicMemPool;

// A device with a fixed amount of memory, so the block rule can be observed.
// The pool never reads or writes its buffers, so the device hands out
// addresses of a range it never backs with memory: gigabytes cost nothing.
class FakeDevicePool : public DynamicMemPool {
 public:
  explicit FakeDevicePool(size_t capacity) : free_(capacity) {}
  ~FakeDevicePool() override { ReleaseDeviceRes(); }

  size_t AllocDeviceMem(size_t size, DeviceMemPtr* addr) override {
    size_t got = std::min(size, deliver_limit_);
    *addr = reinterpret_cast<DeviceMemPtr>(next_);
    next_ += got;
    free_ -= got;
    requests.push_back(size);
    return got;
  }
  bool FreeDeviceMem(const DeviceMemPtr&, size_t size) override {
    free_ += size;
    ++frees;
    return true;
  }
  size_t free_mem_size() override { return free_; }
  size_t total_mem_size() override { return free_; }

  std::vector<size_t> requests;
  int frees = 0;
  size_t deliver_limit_ = SIZE_MAX;

 private:
  size_t free_;
  uintptr_t next_ = uintptr_t(1) << 44;
};

uint8_t* at(DeviceMemPtr p) { return static_cast<uint8_t*>(p); }

using test_support::error_of;

TEST(MemPool, RoundsRequestsTo512ByteMultiples) {
  FakeDevicePool pool(1 << 20);
  EXPECT_EQ(pool.AlignMemorySize(0), 512u);
  EXPECT_EQ(pool.AlignMemorySize(1), 512u);
  EXPECT_EQ(pool.AlignMemorySize(513), 1024u);
  DeviceMemPtr a = pool.AllocTensorMem(0);
  DeviceMemPtr b = pool.AllocTensorMem(513);
  DeviceMemPtr c = pool.AllocTensorMem(1);
  EXPECT_EQ(at(b) - at(a), 512);
  EXPECT_EQ(at(c) - at(b), 1024);
}

// The host pool reports unlimited free memory, so a request beyond the last
// power-of-two block must still end in the allocation error, not in a block
// size that doubles to 0 and loops forever.
TEST(MemPool, HostRequestsBeyondTheLargestBlockAreRefused) {
  kelto::device::cpu::CPUMemoryAllocator pool;
  for (size_t size : {size_t(1) << 63, (size_t(1) << 63) + 4096, SIZE_MAX - 4096}) {
    EXPECT_NE(error_of([&] { pool.AllocTensorMem(size); }).find("malloc memory failed."), std::string::npos) << size;
  }
  EXPECT_NE(pool.AllocTensorMem(1000), nullptr);
}

TEST(MemPool, BlockIsAllFreeMemoryWhenBelowOneGiB) {
  FakeDevicePool pool(64 << 10);
  DeviceMemPtr a = pool.AllocTensorMem(1000);
  ASSERT_EQ(pool.requests.size(), 1u);
  EXPECT_EQ(pool.requests[0], size_t(64 << 10));
  auto u = pool.usage();
  EXPECT_EQ(u.total, size_t(64 << 10));
  EXPECT_EQ(u.used, 1024u);
  EXPECT_EQ(u.idle, u.total - 1024);
  pool.FreeTensorMem(a);
  EXPECT_EQ(pool.usage().idle, u.total);
}

TEST(MemPool, BestFitReusesSmallestIdleBufferOldestFirst) {
  FakeDevicePool pool(1 << 20);
  std::vector<DeviceMemPtr> p;
  for (size_t sz : {4096, 512, 2048, 512, 2048, 512}) p.push_back(pool.AllocTensorMem(sz));
  // Idle holes: 4096 at p0, 2048 at p2 (freed first) and p4; in-use separators keep them apart.
  pool.FreeTensorMem(p[0]);
  pool.FreeTensorMem(p[2]);
  pool.FreeTensorMem(p[4]);
  EXPECT_EQ(pool.AllocTensorMem(1500), p[2]);  // smallest that holds it, freed earliest
  EXPECT_EQ(pool.AllocTensorMem(2048), p[4]);
  DeviceMemPtr front = pool.AllocTensorMem(1024);  // splits the 4096 hole
  EXPECT_EQ(front, p[0]);
  EXPECT_EQ(pool.AllocTensorMem(3072), at(p[0]) + 1024);
  EXPECT_EQ(pool.requests.size(), 1u);  // everything came from the first block
}

TEST(MemPool, SplitsAHoleOnlyWhenARemainderIsLeft) {
  FakeDevicePool pool(1 << 20);
  DeviceMemPtr a = pool.AllocTensorMem(1024 + 511);  // rounds to 1536
  DeviceMemPtr sep = pool.AllocTensorMem(512);
  pool.FreeTensorMem(a);
  // 1024 out of the 1536 hole leaves a 512 remainder right behind it.
  DeviceMemPtr b = pool.AllocTensorMem(1024);
  EXPECT_EQ(b, a);
  EXPECT_EQ(pool.AllocTensorMem(512), at(a) + 1024);
  pool.FreeTensorMem(b);
  pool.FreeTensorMem(at(a) + 1024);
  // Merged back into one 1536 hole, which 1025 (rounded to 1536) takes whole.
  EXPECT_EQ(pool.AllocTensorMem(1025), a);
  (void)sep;
  auto u = pool.usage();
  EXPECT_EQ(u.used, 1536u + 512u);
}

TEST(MemPool, FreeingMergesNeighboursIntoOneIdleEntry) {
  FakeDevicePool pool(1 << 20);
  DeviceMemPtr a = pool.AllocTensorMem(512);
  DeviceMemPtr b = pool.AllocTensorMem(512);
  DeviceMemPtr c = pool.AllocTensorMem(512);
  pool.FreeTensorMem(b);
  pool.FreeTensorMem(a);
  pool.FreeTensorMem(c);
  auto u = pool.usage();
  EXPECT_EQ(u.used, 0u);
  EXPECT_EQ(u.idle, u.total);
  EXPECT_EQ(u.idle_indexed, u.total);  // a single entry, under the summed size
  EXPECT_EQ(pool.AllocTensorMem(1 << 20), a);
}

TEST(MemPool, StatisticsStayConsistentOverAllocateFreeCycles) {
  FakeDevicePool pool(4 << 20);
  std::vector<DeviceMemPtr> live;
  unsigned seed = 7;
  for (int step = 0; step < 2000; ++step) {
    seed = seed * 1103515245u + 12345u;
    if (live.empty() || (seed >> 16) % 3 != 0) {
      live.push_back(pool.AllocTensorMem((seed >> 8) % 9000));
    } else {
      size_t k = (seed >> 4) % live.size();
      pool.FreeTensorMem(live[k]);
      live.erase(live.begin() + k);
    }
    auto u = pool.usage();
    ASSERT_EQ(u.used + u.idle, u.total);
    ASSERT_EQ(u.idle_indexed, u.idle);
  }
  for (DeviceMemPtr p : live) pool.FreeTensorMem(p);
  auto u = pool.usage();
  EXPECT_EQ(u.used, 0u);
  EXPECT_EQ(u.blocks, 1u);
  testing::internal::CaptureStdout();
  pool.DumpDynamicMemPoolInfo();
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dump.rfind("Start dump dynamic memory pool info.\nDump all mem_block info: counts[1].\n", 0), 0u);
  EXPECT_NE(dump.find("Total allocated memory[4]MB , used memory[0]MB , idle memory[4]MB .\n"), std::string::npos);
}

// Split and merged buffers reuse the nodes and records of erased entries: a
// reused record must describe its new buffer alone, so no two live buffers
// ever share a byte and every freed buffer goes back whole.
TEST(MemPool, LiveBuffersNeverOverlapOverAllocateFreeCycles) {
  FakeDevicePool pool(16 << 20);
  std::vector<std::pair<uint8_t*, size_t>> live;
  unsigned seed = 11;
  for (int step = 0; step < 3000; ++step) {
    seed = seed * 1103515245u + 12345u;
    if (live.empty() || (live.size() < 200 && (seed >> 16) % 2 == 0)) {
      const size_t size = pool.AlignMemorySize((seed >> 8) % 20000);
      uint8_t* p = at(pool.AllocTensorMem(size));
      for (const auto& other : live) {
        ASSERT_TRUE(p + size <= other.first || other.first + other.second <= p) << "step " << step;
      }
      live.emplace_back(p, size);
    } else {
      const size_t k = (seed >> 4) % live.size();
      pool.FreeTensorMem(live[k].first);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    size_t held = 0;
    for (const auto& buffer : live) held += buffer.second;
    ASSERT_EQ(pool.usage().used, held) << "step " << step;
  }
}

TEST(MemPool, DoubleFreeAndShortDeviceAreRefused) {
  FakeDevicePool pool(1 << 20);
  DeviceMemPtr a = pool.AllocTensorMem(512);
  DeviceMemPtr b = pool.AllocTensorMem(512);
  pool.AllocTensorMem(512);
  pool.FreeTensorMem(b);
  EXPECT_EQ(error_of([&] { pool.FreeTensorMem(b); }),
            "Kelto runtimeError: Find the mem_buf is not used. (CombineMemBuf)");
  pool.FreeTensorMem(a);  // merges b into a
  EXPECT_EQ(error_of([&] { pool.FreeTensorMem(b); }),
            "Kelto runtimeError: Can't find the device address . (CombineMemBuf)");
  EXPECT_EQ(error_of([&] { pool.AllocTensorMem(2 << 20); }),
            "Kelto runtimeError: Memory not enough: current free memory size[0] MB is smaller than required size[2]MB. "
            "(CalMemBlockAllocSize)");

  FakeDevicePool stingy(1 << 20);
  stingy.deliver_limit_ = 256;
  EXPECT_EQ(error_of([&] { stingy.AllocTensorMem(4096); }),
            "Kelto runtimeError: Memory not enough: alloc size[0]MB is smaller than required size[0]MB. "
            "(AddMemBlockAndMemBuf)");
  EXPECT_EQ(stingy.frees, 1);  // the short block went straight back
}

// A request that neither an idle buffer nor the device's free memory can
// serve first gives back the blocks nothing uses, and only those: a block
// with a live buffer stays, and a request beyond what is then free is refused.
TEST(MemPool, ARequestThatDoesNotFitReleasesTheIdleBlocksFirst) {
  constexpr size_t kGiB = size_t(1) << 30, kMiB = size_t(1) << 20;
  FakeDevicePool pool(8 * kGiB);
  DeviceMemPtr live = pool.AllocTensorMem(600 * kMiB);                 // a 1 GiB block
  pool.FreeTensorMem(pool.AllocTensorMem(kGiB + 512 * kMiB));          // a 2 GiB block, then idle
  ASSERT_EQ(pool.usage().total, 3 * kGiB);
  DeviceMemPtr large = pool.AllocTensorMem(6 * kGiB);                  // 5 GiB free until the 2 go back
  auto u = pool.usage();
  EXPECT_EQ(pool.frees, 1);
  EXPECT_EQ(u.blocks, 2u);
  EXPECT_EQ(u.total, kGiB + 7 * kGiB);
  EXPECT_EQ(u.used, 600 * kMiB + 6 * kGiB);
  EXPECT_EQ(error_of([&] { pool.AllocTensorMem(2 * kGiB); }),
            "Kelto runtimeError: Memory not enough: current free memory size[0] MB is smaller than required "
            "size[2048]MB. (CalMemBlockAllocSize)");
  EXPECT_EQ(pool.frees, 1);
  pool.FreeTensorMem(live);
  pool.FreeTensorMem(large);
  EXPECT_EQ(pool.usage().used, 0u);
}

TEST(MemPool, ContinuousPiecesFreeIndividually) {
  FakeDevicePool pool(1 << 20);
  auto addrs = pool.AllocContinuousTensorMem(1500, {500, 1000});
  ASSERT_EQ(addrs.size(), 2u);
  EXPECT_EQ(at(addrs[1]) - at(addrs[0]), 500);
  EXPECT_EQ(pool.usage().used, 1536u);  // the slack joined the last piece
  pool.FreeTensorMem(addrs[1]);
  pool.FreeTensorMem(addrs[0]);
  EXPECT_EQ(pool.usage().used, 0u);
}

TEST(HostPool, FirstTensorTakesOneGiBBlockAndBuffersReturnToIt) {
  auto& manager = kelto::device::cpu::CPUMemoryManager::GetInstance();
  { Tensor warm({1}, 6); }
  auto* pool = manager.pool(0);
  ASSERT_NE(pool, nullptr);
  auto before = pool->usage();
  EXPECT_EQ(before.total % (size_t(1) << 30), 0u);
  {
    Tensor t({1000}, 7);
    EXPECT_EQ(pool->usage().used, before.used + 8192u);
  }
  EXPECT_EQ(pool->usage().used, before.used);
  manager.Init_allocator(0);
  EXPECT_EQ(manager.pool(0), pool);  // initialising twice makes one pool
}

TEST(HostPool, SwitchOffRefusesAllocationAndOnRestoresIt) {
  auto& manager = kelto::device::cpu::CPUMemoryManager::GetInstance();
  auto held = std::make_unique<Tensor>(std::vector<int64_t>{4}, 6);
  kelto::ConfigSetUseDynamicCPUMem(false);
  EXPECT_FALSE(kelto::ConfigIfUseDynamicCPUMem());
  EXPECT_EQ(error_of([] { Tensor t({2}, 6); }), "Kelto runtimeError:  SetUseDynamicCPUMem(True) is need.");
  auto used = manager.pool(0)->usage().used;
  held.reset();  // a pooled buffer still goes back while the switch is off
  EXPECT_LT(manager.pool(0)->usage().used, used);
  kelto::ConfigSetUseDynamicCPUMem(true);
  EXPECT_NO_THROW(Tensor t({2}, 6));
}

TEST(HostPool, SharedStorageLivesUntilTheLastView) {
  auto* pool = kelto::device::cpu::CPUMemoryManager::GetInstance().pool(0);
  auto base_used = pool->usage().used;
  auto owner = std::make_unique<Tensor>(std::vector<int64_t>{256}, 6);
  auto view = std::make_unique<Tensor>();
  view->storage = owner->storage;
  view->is_view = true;
  static_cast<float*>(owner->getRawData())[3] = 2.5f;
  owner.reset();
  EXPECT_EQ(pool->usage().used, base_used + 1024u);
  EXPECT_EQ(static_cast<float*>(view->getRawData())[3], 2.5f);
  view.reset();
  EXPECT_EQ(pool->usage().used, base_used);
}

}  // namespace
