// The CUDA driver wrapper, GPU start-up and the GPU pools on emulated devices
// (the failure paths use the emulation's controls).
#if defined(KELTO_GPU_EMULATED)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_test_support.h"
#include "hardware/gpu/emulation/emulation_control.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_launch.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_tensor.h"
#include "memory/cuda_driver.h"
#include "memory/gpu_allocator.h"
#include "memory/gpu_mem_config.h"
#include "memory/gpu_mem_manager.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using gpu_test::error_of;
using kelto::device::DeviceMemPtr;
using kelto::device::gpu::CudaDriver;
using kelto::device::gpu::GPUMemoryAllocator;
using kelto::device::gpu::GPUMemoryManager;

// Checks the CUDA driver wrapper, start-up and the memory pools by squeezing the emulated device 1
// and comparing exact error texts and byte counts. The GpuRuntime fixture makes device 1 current
// and afterwards undoes the changes to capacity, errors and pooling, which are global to the
// process. Tests build a pool of their own on that device or go through the GPUMemoryManager
// singleton, whose pools outlive a test. The parameterised suites at the end run tensor operations
// on a device that is full or has faulted, where the setup must come before the operation under
// test.
constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kGiB = size_t(1) << 30;

class GpuRuntime : public ::testing::Test {
 protected:
  // Device 1 is made current because the wrapper and a pool built directly take no device
  // argument; they act on the current one.
  void SetUp() override {
    REQUIRE_TWO_GPUS();
    capacity_ = kelto::emulation::memory_capacity(1);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  }
  void TearDown() override {
    // A capacity of 0 means SetUp ended before reading it, so there is nothing to restore.
    if (capacity_ != 0) kelto::emulation::set_memory_capacity(1, capacity_);
    kelto::emulation::set_driver_absent(false);
    kelto::emulation::clear_errors();
    // The flag lives in the singleton, so a test that switches pooling off would otherwise make
    // later allocations fail.
    GPUMemoryManager::GetInstance().SetUseDynamicGPUMem(true);
    cudaSetDevice(0);
  }
  // Leaves `bytes` free on device 1 beyond what is already in use there.
  static void leave_free_on_device1(size_t bytes) {
    // The capacity is set relative to current use, because pools made by earlier tests may still
    // hold blocks on the device.
    kelto::emulation::set_memory_capacity(1, kelto::emulation::memory_in_use(1) + bytes);
  }
  size_t capacity_ = 0;
};

// The next request size of the retry rule.
size_t shrink(size_t n) { return static_cast<size_t>(static_cast<float>(n) * 0.99f) & ~size_t(3); }

TEST_F(GpuRuntime, AllocationRetriesWithSmallerSizesOnOutOfMemory) {
  // 0.99f is 16609444 / 2^24, so its product with 2^30 is exactly 16609444 * 64 = 1063004416. That
  // is already a multiple of 4, so the mask changes nothing here.
  EXPECT_EQ(shrink(kGiB), 1063004416u);
  size_t eleventh = kGiB;
  for (int i = 0; i < 11; ++i) eleventh = shrink(eleventh);
  EXPECT_EQ(eleventh, 961362240u);

  // Room for exactly the second smaller size: the full GiB and the first retry fail, the second
  // retry fits. The return value is the size obtained, which a caller must use instead of the size
  // it asked for.
  leave_free_on_device1(shrink(shrink(kGiB)));
  void* p = nullptr;
  EXPECT_EQ(CudaDriver::AllocDeviceMem(kGiB, &p), shrink(shrink(kGiB)));
  // The failed attempts before the successful one must not leave their out-of-memory status behind
  // for a later check to pick up.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  CudaDriver::FreeDeviceMem(p);

  // 900 MiB is 943718400 bytes, still below the eleventh size of 961362240. Two further steps
  // would reach about 942.2 million and fit, so the error shows that the retries are bounded.
  leave_free_on_device1(900 * kMiB);
  EXPECT_EQ(error_of([&] { CudaDriver::AllocDeviceMem(kGiB, &p); }),
            "Kelto runtimeError: cudaMalloc failed, ret[2],out of memory (cudaMalloc)");
}

TEST_F(GpuRuntime, DriverCallsReportTheFailingCall) {
  EXPECT_EQ(error_of([] { CudaDriver::SetDevice(5); }),
            "Kelto runtimeError: cudaSetDevice set 5 failed, ret[101],invalid device ordinal (cudaSetDevice)");
  // A stack address that did not come from cudaMalloc, so the driver rejects it.
  int host = 0;
  EXPECT_EQ(error_of([&] { CudaDriver::FreeDeviceMem(&host); }),
            "Kelto runtimeError: cudaFree failed, ret[1],invalid argument (cudaFree)");
  void* pinned = nullptr;
  // A zero size is reported without a ret[] code, unlike the driver failures above.
  EXPECT_EQ(error_of([&] { CudaDriver::AllocHostPinnedMem(0, &pinned); }),
            "Kelto runtimeError: cudaHostAlloc size = 0 (AllocHostPinnedMem)");
  EXPECT_EQ(CudaDriver::AllocHostPinnedMem(64, &pinned), 64u);
  EXPECT_TRUE(CudaDriver::FreeHostPinnedMem(pinned));
  // The rejected SetDevice(5) left device 1 current, so its capacity is the one reported.
  EXPECT_EQ(CudaDriver::total_mem_size(), kelto::emulation::memory_capacity(1));
}

TEST_F(GpuRuntime, StreamsAndEventsThroughTheWrapper) {
  cudaStream_t stream = nullptr;
  cudaEvent_t start = nullptr, end = nullptr;
  ASSERT_TRUE(CudaDriver::CreateStream(&stream));
  ASSERT_TRUE(CudaDriver::CreateEvent(&start, cudaEventDefault));
  ASSERT_TRUE(CudaDriver::CreateEvent(&end, cudaEventDefault));
  EXPECT_TRUE(CudaDriver::RecordEvent(start, stream));
  EXPECT_TRUE(CudaDriver::RecordEvent(end, stream));
  // The stream is drained before the events are queried: both must have completed for QueryEvent
  // to be true and for a time between them to exist.
  EXPECT_TRUE(CudaDriver::SyncStream(stream));
  EXPECT_TRUE(CudaDriver::QueryEvent(end));
  float ms = -1;
  EXPECT_TRUE(CudaDriver::ElapsedTime(&ms, start, end));
  EXPECT_TRUE(CudaDriver::DestroyEvent(start));
  EXPECT_TRUE(CudaDriver::DestroyEvent(end));
  EXPECT_TRUE(CudaDriver::DestroyStream(stream));
  // end was destroyed above, so its old handle serves as the invalid one.
  EXPECT_EQ(error_of([&] { CudaDriver::SyncEvent(end); }),
            "Kelto runtimeError: cudaEventSynchronize failed, ret[400],invalid resource handle (cudaEventSynchronize)");
}

// One setting of the environment variable and whether device_count() must accept it.
struct VisibleCase {
  const char* value;
  bool accepted;
};

class VisibleDevices : public GpuRuntime, public ::testing::WithParamInterface<VisibleCase> {};

TEST_P(VisibleDevices, QuotesAreStrippedBeforeTheEmptinessCheck) {
  gpu_test::ScopedEnv env("CUDA_VISIBLE_DEVICES", GetParam().value);
  // error_of gives the text "<no error>" when nothing is thrown, so both outcomes can be compared
  // as strings.
  const std::string error = error_of([] { CudaDriver::device_count(); });
  if (GetParam().accepted) {
    EXPECT_EQ(error, "<no error>");
  } else {
    EXPECT_EQ(error, "Kelto runtimeError: CUDA_VISIBLE_DEVICES or is set to be empty. No GPU detected.");
  }
}

// The two nested cases fix the order of stripping: single quotes first, then double. '"" ' without
// the space loses both pairs and is empty, while "''" has no outer single quotes, loses the double
// ones and keeps '', which counts as a value. Blanks alone count as empty.
INSTANTIATE_TEST_SUITE_P(Values, VisibleDevices,
                         ::testing::Values(VisibleCase{"", false}, VisibleCase{"''", false},
                                           VisibleCase{"\"\"", false}, VisibleCase{"'\"\"'", false},
                                           VisibleCase{"   ", false}, VisibleCase{"'\"0\"'", true},
                                           VisibleCase{"\"''\"", true}, VisibleCase{"0,1", true}));

// Both faults are set up at once, an absent driver and an empty variable, so the message shows
// which check comes first.
TEST_F(GpuRuntime, NoDriverIsReportedBeforeTheEnvironmentIsRead) {
  gpu_test::ScopedEnv env("CUDA_VISIBLE_DEVICES", "");
  kelto::emulation::set_driver_absent(true);
  EXPECT_EQ(error_of([] { kelto::GetGPUDeviceCount(); }),
            "Kelto runtimeError: GPU Driver Version can't be detected. No GPU driver!");
  // The same condition gives a count of 0 here instead of an exception.
  EXPECT_EQ(gpu_devices(), 0);
}

TEST_F(GpuRuntime, StatusChecksNameTheCall) {
  EXPECT_NO_THROW(check_cuda(cudaSuccess, "x"));
  EXPECT_NO_THROW(check_cublas(CUBLAS_STATUS_SUCCESS, "x"));
  EXPECT_EQ(error_of([] { check_cuda(cudaErrorMemoryAllocation, "step"); }),
            "[CUDA ERROR]: out of memory (2) raised in step | (check_cuda)");
  EXPECT_EQ(error_of([] { check_cublas(CUBLAS_STATUS_EXECUTION_FAILED, "gemm"); }),
            "error in cublas execution in gemm | (check_cublas)");
}

TEST_F(GpuRuntime, StartUpRetriesHandleCreationAndRefusesMissingGpus) {
  testing::internal::CaptureStderr();
  // Three failures in a row must be absorbed without an error and without output on stderr.
  kelto::emulation::fail_next_cublas_creates(3);
  EXPECT_NO_THROW(gpu_init(1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Eleven failures in a row exhaust the retries. What is printed on the way is captured and
  // dropped, since only the exception is checked.
  kelto::emulation::fail_next_cublas_creates(11);
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of([] { gpu_init(1); }), "problem in cublas create (gpu_init)");
  testing::internal::GetCapturedStderr();
  // With two GPUs the valid indices are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(error_of([] { gpu_init(2); }),
            "GPU 2 not available. Number of available GPUs is 2. Further information running nvidia-smi  | (gpu_init)");
  // Past the per-GPU tables: refused rather than indexed.
  EXPECT_EQ(error_of([] { InitGlobalCudaEnv(8); }),
            "Kelto runtimeError: GPU index 8 is outside the 8 GPUs the engine supports. (InitGlobalCudaEnv)");
}

TEST_F(GpuRuntime, PoolBlocksStayWithinTheAllowance) {
  kelto::emulation::set_memory_capacity(1, kelto::emulation::memory_in_use(1) + 40 * kGiB);
  const size_t in_use = kelto::emulation::memory_in_use(1);
  {
    GPUMemoryAllocator pool;
    ASSERT_TRUE(pool.Init());
    // With 40 GiB free the pool allows itself half, 20 GiB; the 16 GiB request then leaves 4.
    EXPECT_EQ(pool.free_mem_size(), 20 * kGiB);
    pool.AllocTensorMem(16 * kGiB);
    EXPECT_EQ(pool.free_mem_size(), 4 * kGiB);
    // The device itself still has 24 GiB free, so this refusal comes from the pool's allowance:
    // 4096 MB remain against the 8192 MB needed.
    EXPECT_EQ(error_of([&] { pool.AllocTensorMem(8 * kGiB); }),
              "Kelto runtimeError: Memory not enough: current free memory size[4096] MB is smaller than required "
              "size[8192]MB. (CalMemBlockAllocSize)");
    // The refused request must leave the accounting as it was, with the first block alone.
    EXPECT_EQ(pool.usage().total, 16 * kGiB);
  }
  EXPECT_EQ(kelto::emulation::memory_in_use(1), in_use);  // blocks go back with the pool
}

// A buffer freed, then a larger one than its idle block holds: the pool gives
// the idle block back and takes the request from the device. On an 8 GiB
// device 3 GiB came in a 4 GiB block and 5 GiB needs an 8 GiB one; on a
// 40 GiB device the blocks of 12 and 18 GiB (16 and 20 GiB) fit the 20 GiB
// allowance only if memory given back returns to it.
struct ReleaseCase {
  const char* name;
  // capacity is what device 1 has free at the start, first and second are the request sizes, and
  // second_block is the size of the block that must serve the second request.
  size_t capacity, first, second, second_block;
};

class GpuPoolRelease : public GpuRuntime, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(GpuPoolRelease, AFreedBlockGoesBackWhenALargerRequestDoesNotFit) {
  const ReleaseCase c = GetParam();
  kelto::emulation::set_memory_capacity(1, kelto::emulation::memory_in_use(1) + c.capacity);
  const size_t in_use = kelto::emulation::memory_in_use(1);
  GPUMemoryAllocator pool;
  ASSERT_TRUE(pool.Init());
  // Freeing at once leaves the block idle in the pool, not returned to the device, which is the
  // state the second request has to deal with.
  pool.FreeTensorMem(pool.AllocTensorMem(c.first));
  DeviceMemPtr second = pool.AllocTensorMem(c.second);
  // A single block shows that the first was given back and not kept beside the new one; the
  // device's own count below must agree with the pool's.
  EXPECT_EQ(pool.usage().blocks, 1u);
  EXPECT_EQ(pool.usage().total, c.second_block);
  EXPECT_EQ(kelto::emulation::memory_in_use(1), in_use + c.second_block);
  pool.FreeTensorMem(second);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GpuPoolRelease,
                         ::testing::Values(ReleaseCase{"device8GiB", 8 * kGiB, 3 * kGiB, 5 * kGiB, 8 * kGiB},
                                           ReleaseCase{"allowance", 40 * kGiB, 12 * kGiB, 18 * kGiB, 20 * kGiB}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// The request of 1000 bytes is rounded up to two 512-byte units, hence 1024 used, while the block
// around it takes the whole 512 MiB.
TEST_F(GpuRuntime, ASmallDeviceGivesAllItsFreeMemoryToTheFirstBlock) {
  leave_free_on_device1(512 * kMiB);
  GPUMemoryAllocator pool;
  ASSERT_TRUE(pool.Init());
  pool.AllocTensorMem(1000);
  EXPECT_EQ(pool.usage().total, 512 * kMiB);
  EXPECT_EQ(pool.usage().used, 1024u);
}

TEST_F(GpuRuntime, InitOnAFullDeviceIsRefused) {
  leave_free_on_device1(0);
  GPUMemoryAllocator pool;
  // rfind with position 0 finds the text only at the start, so this is a prefix check; the sizes
  // that follow in the message depend on the device.
  EXPECT_EQ(error_of([&] { pool.Init(); }).rfind("Kelto runtimeError: GPU device Init error. total memory size ", 0),
            0u);
}

TEST_F(GpuRuntime, ManagerRefusesIndicesBeyondDevicesAndSlots) {
  auto& manager = GPUMemoryManager::GetInstance();
  // Index 2 fits the engine's eight slots but has no device behind it, while 8 is outside the
  // slots, so the two messages differ.
  EXPECT_EQ(error_of([&] { manager.Init_allocator(2); }), "Kelto runtimeError: CudaDriver::device_count() <= device_id");
  EXPECT_EQ(error_of([&] { manager.Init_allocator(8); }),
            "Kelto runtimeError: GPU index 8 is outside the 8 GPUs the engine supports. (Init_allocator)");
  // GPU i is written as 1000 + i here, so 999 lies just below the first code and 1008 just past
  // the eighth slot.
  EXPECT_EQ(error_of([] { kelto::ConfigDumpGpuMemInfo(999); }), "Kelto runtimeError: Not valid GPU device.");
  EXPECT_EQ(error_of([] { kelto::ConfigDumpGpuMemInfo(1008); }), "Kelto runtimeError: Not valid GPU device.");
}

TEST_F(GpuRuntime, PoolsAreMadeOnFirstAllocationAndKeepStatistics) {
  auto& manager = GPUMemoryManager::GetInstance();
  auto gpu_tensor = std::make_unique<Tensor>(std::vector<int64_t>{1000}, Tensor::option_code(7, 1001));
  ASSERT_NE(manager.pool(1), nullptr);
  const auto usage = manager.pool(1)->usage();
  // A lower bound, because the manager's pool is shared and may still serve buffers from elsewhere
  // in the process.
  EXPECT_GE(usage.used, 8000u);
  // Bytes are either used or idle, and the idle total must match the one kept by the index; a
  // difference would mean a buffer was lost from one of them.
  EXPECT_EQ(usage.total, usage.used + usage.idle);
  EXPECT_EQ(usage.idle, usage.idle_indexed);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(kelto::ConfigDumpGpuMemInfo(1001));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Start dump dynamic memory pool info."), std::string::npos);
  gpu_tensor.reset();
  // The 1000 elements of 8 bytes need 8000 bytes, which the pool rounds up to 16 * 512 = 8192, so
  // that is the amount returned.
  EXPECT_EQ(manager.pool(1)->usage().used, usage.used - 8192);
}

TEST_F(GpuRuntime, SwitchingPoolingOffRefusesAllocationButStillFrees) {
  auto& manager = GPUMemoryManager::GetInstance();
  // Allocated while pooling is still on, so there is a live buffer to free after the switch.
  auto gpu_tensor = std::make_unique<Tensor>(std::vector<int64_t>{256}, Tensor::option_code(6, 1000));
  const size_t used = manager.pool(0)->usage().used;
  kelto::ConfigSetUseDynamicGPUMem(false);
  EXPECT_FALSE(kelto::ConfigIfUseDynamicGPUMem());
  EXPECT_EQ(error_of([] { alloc_device_mem(0, 64); }), "Kelto runtimeError:  SetUseDynamicGPUMem(True) is need.");
  EXPECT_EQ(error_of([] { Tensor({4}, Tensor::option_code(6, 1000)); }),
            "Kelto runtimeError:  SetUseDynamicGPUMem(True) is need.");
  EXPECT_NO_THROW(gpu_tensor.reset());
  // 256 elements of 4 bytes are 1024 bytes, already a multiple of 512, so no rounding shows in the
  // difference.
  EXPECT_EQ(manager.pool(0)->usage().used, used - 1024);
}

// A float tensor on GPU 1 holding `values`.
std::unique_ptr<Tensor> on_gpu1(const std::vector<int64_t>& shape, const std::vector<float>& values) {
  Tensor host(shape, Tensor::option_code(kelto::kFloat32, 0));
  // The copy length comes from values, so it must not hold more elements than shape describes.
  std::memcpy(host.getRawData(), values.data(), values.size() * sizeof(float));
  return std::unique_ptr<Tensor>(host.GPU(1001));
}

std::vector<float> host_values(Tensor* t) {
  std::unique_ptr<Tensor> host(t->CPU());
  const float* data = static_cast<const float*>(host->getRawData());
  return std::vector<float>(data, data + host->numel);
}

// One Kronecker entry on A = [[1, 2], [3, 4]], B = [[5], [6]] and the upstream
// gradient G = ones([4, 2]): what it writes and the result it must hold.
struct KronEntry {
  const char* name;
  std::vector<int64_t> result_shape;
  // The entries share one signature so that the test can call them alike; the product ignores G.
  std::function<void(Tensor* A, Tensor* B, Tensor* G, Tensor* result)> run;
  std::vector<float> expected;
};

// The expected values follow from A and B: the first two rows of the product are 5 * [1, 2] and 6
// * [1, 2]. With G all ones, an element of A gets the sum of B, 5 + 6 = 11, and an element of B
// gets the sum of A, 1 + 2 + 3 + 4 = 10.
std::vector<KronEntry> kron_entries() {
  return {{"product", {4, 2}, [](Tensor* A, Tensor* B, Tensor*, Tensor* r) { gpu_kron_templates(A, B, r); },
           {5, 10, 6, 12, 15, 20, 18, 24}},
          {"gradient_of_first", {2, 2}, [](Tensor* A, Tensor* B, Tensor* G, Tensor* r) {
             gpu_kron_grad1_templates(G, A, B, r);
           }, {11, 11, 11, 11}},
          {"gradient_of_second", {2, 1}, [](Tensor* A, Tensor* B, Tensor* G, Tensor* r) {
             gpu_kron_grad2_templates(G, A, B, r);
           }, {10, 10}}};
}

// The entries' stride tables come from the pool, which serves them from a
// block the operands left room in although the device has nothing free, and
// refuses them with its own out-of-memory error once it runs out. A, B, G and
// the result take one 512-byte pool buffer each; the block that runs out holds
// one buffer more, so a table (or a gradient's scratch) takes it and the next
// table finds none.
struct KronTablesCase {
  KronEntry entry;
  // True leaves ample space in the block for the tables; false leaves one spare buffer, too little
  // for the operation.
  bool room_in_block;
};

class KronTablesOnAFullDevice : public GpuRuntime, public ::testing::WithParamInterface<KronTablesCase> {};

TEST_P(KronTablesOnAFullDevice, ComeFromThePool) {
  const KronTablesCase c = GetParam();
  auto& manager = GPUMemoryManager::GetInstance();
  // The pool must exist before the capacity is cut, because its Init refuses a device with nothing
  // free.
  ASSERT_TRUE(manager.Init_allocator(1));
  // A request no device holds makes the pool give back every idle block first.
  EXPECT_NE(error_of([&] { manager.AllocTensorMem(1, size_t(1) << 50); }), "<no error>");
  // An idle block left from earlier tests could serve the operands or the tables, and the sizes
  // arranged below would then prove nothing.
  ASSERT_EQ(manager.pool(1)->usage().idle, 0u);
  // Four operands take 4 * 512 = 2048 bytes. In 1 MiB that leaves plenty; in 5 * 512 = 2560 bytes
  // it leaves exactly one buffer.
  leave_free_on_device1(c.room_in_block ? kMiB : 5 * kelto::device::DynamicMemPool::kAlign);
  auto A = on_gpu1({2, 2}, {1, 2, 3, 4});
  auto B = on_gpu1({2, 1}, {5, 6});
  auto G = on_gpu1({4, 2}, std::vector<float>(8, 1.0f));
  Tensor result(c.entry.result_shape, Tensor::option_code(kelto::kFloat32, 1001));
  // Confirms that the pool took the rest of the device as one block, so a table allocated directly
  // from the device would fail.
  ASSERT_EQ(kelto::emulation::memory_capacity(1), kelto::emulation::memory_in_use(1));
  const std::string error = error_of([&] { c.entry.run(A.get(), B.get(), G.get(), &result); });
  if (c.room_in_block) {
    EXPECT_EQ(error, "<no error>");
    EXPECT_EQ(host_values(&result), c.entry.expected);
  } else {
    // Sizes are printed in whole MB, so a request this small reads as 0.
    EXPECT_EQ(error,
              "Kelto runtimeError: Memory not enough: current free memory size[0] MB is smaller than required "
              "size[0]MB. (CalMemBlockAllocSize)");
  }
}

// Crosses the three entries with both amounts of room, giving six cases, each with its own copy of
// the entry.
std::vector<KronTablesCase> kron_tables_cases() {
  std::vector<KronTablesCase> cases;
  for (const KronEntry& entry : kron_entries()) {
    for (bool room : {true, false}) cases.push_back({entry, room});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, KronTablesOnAFullDevice, ::testing::ValuesIn(kron_tables_cases()),
                         [](const ::testing::TestParamInfo<KronTablesCase>& info) {
                           // Gives names such as product_room_in_block; the suffix keeps the two
                           // cases of an entry distinct, as test names must be.
                           return std::string(info.param.entry.name) +
                                  (info.param.room_in_block ? "_room_in_block" : "_pool_runs_out");
                         });

// The write goes through whatever pointer the launch was given, so a host address makes it an
// illegal access.
__global__ void write_one_kernel(int* out) { out[threadIdx.x] = 1; }

// A kernel handed host memory faults and poisons device 1, as it would a real GPU.
void poison_device1() {
  int host = 0;
  cudaSetDevice(1);
  kelto::gpu::gpu_launch(write_one_kernel, dim3(1), dim3(1), &host);
}

// Operations that copy a table to the device or a single result between host
// and device: on a device a faulting kernel poisoned, the copy fails, and the
// operation must raise rather than return what the buffers held before.
struct PoisonedCase {
  const char* name;
  // Makes its operands, poisons the device and calls the operation, so the whole sequence runs
  // when the test starts and not when the table is built.
  std::function<void()> run;
};

class OnAPoisonedDevice : public GpuRuntime, public ::testing::WithParamInterface<PoisonedCase> {};

std::vector<PoisonedCase> poisoned_cases() {
  // Filled, so an operation that still runs on the host reads set values.
  const auto on_device1 = [](int64_t dtype, const std::vector<int64_t>& shape) {
    // The rows capture this helper by value, since it is a local of poisoned_cases() and gone by
    // the time they run.
    return std::shared_ptr<Tensor>(Tensor::zeros_with_dtypes(shape, 1001, dtype));
  };
  // Each row makes its operands before it poisons the device.
  return {{"kron", [=] {
             auto A = on_device1(kelto::kFloat32, {2, 2}), B = on_device1(kelto::kFloat32, {2, 1});
             auto out = on_device1(kelto::kFloat32, {4, 2});
             poison_device1();
             gpu_kron_templates(A.get(), B.get(), out.get());
           }},
          {"median_of_whole_tensor", [=] {
             auto in = on_device1(kelto::kFloat32, {5}), out = on_device1(kelto::kFloat32, {});
             poison_device1();
             gpu_median_templates(in.get(), out.get(), nullptr);
           }},
          {"max_of_whole_tensor", [=] {
             auto in = on_device1(kelto::kFloat32, {5});
             poison_device1();
             // The result is a new tensor owned by the caller; wrapping it frees it should the
             // call return instead of raising.
             std::unique_ptr<Tensor>(gpu_max_dtypes(in.get()));
           }},
          {"var_of_whole_integer_tensor", [=] {
             auto in = on_device1(kelto::kInt32, {5}), out = on_device1(kelto::kInt32, {});
             poison_device1();
             gpu_var_std_templates(in.get(), out.get(), false, nullptr, false);
           }},
          {"var_of_whole_bool_tensor", [=] {
             auto in = on_device1(kelto::kBool, {5}), out = on_device1(kelto::kBool, {});
             poison_device1();
             gpu_var_std_templates(in.get(), out.get(), false, nullptr, false);
           }}};
}

TEST_P(OnAPoisonedDevice, RaisesTheDeviceError) {
  const std::string error = error_of(GetParam().run);
  // The fault stays on the device until TearDown clears it. Checking it first proves that the
  // kernel did poison the device, so the error text below is not judged on a healthy one.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
  EXPECT_NE(error.find("an illegal memory access was encountered"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Operations, OnAPoisonedDevice, ::testing::ValuesIn(poisoned_cases()),
                         [](const ::testing::TestParamInfo<PoisonedCase>& info) { return std::string(info.param.name); });

}  // namespace
#endif
