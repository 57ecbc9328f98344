// Device placement and moves of tensors on the emulated GPUs.
#if !defined(KELTO_GPU_OFF)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_test_support.h"
#include "hardware/gpu/gpu_runtime.h"
#include "memory/gpu_mem_manager.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"

namespace {

using gpu_test::error_of;
using kelto::device::gpu::GPUMemoryManager;

// Moves int32 tensors between the host and two emulated GPUs and checks device fields, buffers and
// elements afterwards. Device code 0 is the host, and 1000 and 1001 are the first two GPUs. toGPU
// and toCPU change the tensor itself, while GPU and CPU return a new one that the caller must
// delete. A parameterised suite built on the same fixture passes refused codes and compares the
// whole message, and the last tests capture what gpu_print writes to standard output.
std::unique_ptr<Tensor> host_int32(const std::vector<int32_t>& values) {
  auto t = std::make_unique<Tensor>(std::vector<int64_t>{static_cast<int64_t>(values.size())}, 4);
  std::memcpy(t->getRawData(), values.data(), values.size() * sizeof(int32_t));
  return t;
}

// Reads through a temporary host copy, so the tensor stays on its device and can be moved again
// afterwards.
std::vector<int32_t> host_values(Tensor* t) {
  std::unique_ptr<Tensor> host(t->CPU());
  const auto* p = static_cast<const int32_t*>(host->getRawData());
  return std::vector<int32_t>(p, p + host->Size());
}

class DeviceMoves : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
  // Includes both int32 extremes. The minimum is written as a subtraction because the literal
  // 2147483648 does not fit an int.
  const std::vector<int32_t> values_{3, -1, 7, 2147483647, -2147483647 - 1};
};

TEST_F(DeviceMoves, InPlaceMovesKeepTheStorageObjectAndElements) {
  auto t = host_int32(values_);
  // Kept only to compare identity: the moves must swap the buffer inside this storage object and
  // not replace the object.
  const auto storage = t->storage.get();
  t->toGPU(1000);
  EXPECT_EQ(t->device, 1000);
  EXPECT_EQ(t->gpu_index, 0);
  EXPECT_EQ(t->storage->device, 1000);
  EXPECT_EQ(t->options->device, 1000);
  // A direct move from one GPU to the other, after which gpu_index is the device code minus 1000.
  t->toGPU(1001);
  EXPECT_EQ(t->device, 1001);
  EXPECT_EQ(t->gpu_index, 1);
  EXPECT_EQ(host_values(t.get()), values_);
  t->toCPU(0);
  EXPECT_EQ(t->device, 0);
  EXPECT_EQ(t->storage->device, 0);
  EXPECT_EQ(t->storage.get(), storage);
  EXPECT_EQ(host_values(t.get()), values_);
}

TEST_F(DeviceMoves, MovesReturnTheOldBufferToItsPool) {
  auto t = host_int32(values_);
  t->toGPU(1000);
  auto* pool = GPUMemoryManager::GetInstance().pool(0);
  // Taken while the tensor is on the GPU, so its own block is part of the figure.
  const size_t used_on_gpu = pool->usage().used;
  void* buffer = t->getRawData();
  t->toGPU(1000);  // already there: nothing happens
  EXPECT_EQ(t->getRawData(), buffer);
  t->toCPU(0);
  // Five int32 elements need 20 bytes but the pool accounts for 512. A larger tensor here could
  // need a different figure.
  EXPECT_EQ(pool->usage().used, used_on_gpu - 512);
  void* host_buffer = t->getRawData();
  t->toCPU(0);
  EXPECT_EQ(t->getRawData(), host_buffer);
}

TEST_F(DeviceMoves, CopiesLeaveTheSourceWhereItIs) {
  auto t = host_int32(values_);
  std::unique_ptr<Tensor> on_one(t->GPU(1001));
  EXPECT_EQ(t->device, 0);
  EXPECT_EQ(on_one->device, 1001);
  EXPECT_EQ(on_one->getDeviceName(), "GPU");
  EXPECT_EQ(t->getDeviceName(), "CPU");
  // Copies from GPU 1 to GPU 0, so the source checked at the end is itself a GPU tensor.
  std::unique_ptr<Tensor> on_zero(on_one->GPU(1000));
  EXPECT_EQ(on_zero->device, 1000);
  EXPECT_EQ(host_values(on_zero.get()), values_);
  EXPECT_EQ(on_one->device, 1001);
}

// One refused call and its full expected message. The calls that return a copy delete it, so
// nothing leaks if the refusal does not happen.
struct RefusalCase {
  const char* name;
  std::function<void(Tensor*)> call;
  std::string message;
};

// WithParamInterface adds the parameter to the existing fixture, which keeps its setup and values
// available.
class DeviceRefusals : public DeviceMoves, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DeviceRefusals, RefuseBeforeTouchingTheTensor) {
  auto t = host_int32(values_);
  t->toGPU(1000);
  // The unchanged buffer address shows that the refusal came before any reallocation.
  void* buffer = t->getRawData();
  EXPECT_EQ(error_of([&] { GetParam().call(t.get()); }), GetParam().message);
  EXPECT_EQ(t->device, 1000);
  EXPECT_EQ(t->getRawData(), buffer);
}

const std::string kToGpuLocation = " ( FILE: src/tensor/tensor. LINE: 527. FUNC: toGPU\n)";

// Code 1002 means GPU index 2, which is below the engine limit of 8 but is refused by the device
// count check. Code 1008 means index 8, the first one past that limit. toGPU and GPU word the same
// refusal differently, so each has its own rows.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceRefusals,
    ::testing::Values(
        RefusalCase{"toGPU5", [](Tensor* t) { t->toGPU(5); }, "Kelto runtimeError: dev 5 not support" + kToGpuLocation},
        RefusalCase{"toGPU0", [](Tensor* t) { t->toGPU(0); }, "Kelto runtimeError: dev 0 not support" + kToGpuLocation},
        RefusalCase{"toGPU10000", [](Tensor* t) { t->toGPU(10000); },
                    "Kelto runtimeError: dev 10000 not support" + kToGpuLocation},
        RefusalCase{"toGPU1008", [](Tensor* t) { t->toGPU(1008); },
                    "Kelto runtimeError: dev 1008 not support" + kToGpuLocation},
        RefusalCase{"toGPU1002", [](Tensor* t) { t->toGPU(1002); },
                    "Kelto runtimeError: CudaDriver::device_count() <= device_id"},
        RefusalCase{"toCPU1000", [](Tensor* t) { t->toCPU(1000); },
                    "Kelto runtimeError: CPU device should be 0. (Tensor::toCPU())"},
        RefusalCase{"CPU1000", [](Tensor* t) { delete t->CPU(1000); },
                    "Kelto runtimeError: CPU device should be 0. (Tensor::CPU())"},
        RefusalCase{"GPU0", [](Tensor* t) { delete t->GPU(0); },
                    "Kelto runtimeError: GPU device should be integer not less than DEV_GPU . (Tensor::GPU())"},
        RefusalCase{"GPU10000", [](Tensor* t) { delete t->GPU(10000); },
                    "Kelto runtimeError: dev 10000 not support (Tensor::GPU())"},
        RefusalCase{"GPU1008", [](Tensor* t) { delete t->GPU(1008); },
                    "Kelto runtimeError: GPU index 8 is outside the 8 GPUs the engine supports. (InitGlobalCudaEnv)"},
        RefusalCase{"toDevice10000", [](Tensor* t) { t->toDevice(10000); }, "Not compiled "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceMoves, DeviceCheckMessagesComeFirst) {
  auto t = host_int32(values_);
  // rfind with position 0 tests for a prefix, leaving the rest of the message open. Code 5 gets
  // this general message and not the one that toCPU gives for 1000.
  EXPECT_EQ(error_of([&] { t->toCPU(5); }).rfind("Kelto runtimeError: Not exist device: 5 ,", 0), 0u);
  EXPECT_EQ(error_of([&] { delete t->GPU(999); }).rfind("Kelto runtimeError: Not exist device: 999 ,", 0), 0u);
  Tensor empty;
  EXPECT_EQ(error_of([&] { empty.toGPU(1000); }), "Kelto runtimeError: The tensor holds no storage to move. (toGPU)");
}

// Copies the values byte for byte, so T must have the element size of dtype. The GPU copy is made
// before capturing starts, so only the output of gpu_print is returned.
template <typename T>
std::string printed(int64_t dtype, std::vector<T> values) {
  Tensor host({static_cast<int64_t>(values.size())}, static_cast<int>(dtype));
  std::memcpy(host.getRawData(), values.data(), values.size() * sizeof(T));
  std::unique_ptr<Tensor> on_gpu(host.GPU(1001));
  testing::internal::CaptureStdout();
  gpu_print(1, dtype, on_gpu->Size(), on_gpu->getRawData());
  return testing::internal::GetCapturedStdout();
}

TEST_F(DeviceMoves, GpuPrintWritesEachElementByDtype) {
  // A uint8 element is written as a character, so 65 appears as A.
  EXPECT_EQ(printed<uint8_t>(1, {65}), " gpu_device_id 1\n numel 1\n data 0 : A\n");
  EXPECT_EQ(printed<float>(6, {0.1f, -2.5f}), " gpu_device_id 1\n numel 2\n data 0 : 0.1\n data 1 : -2.5\n");
  EXPECT_EQ(printed<complex_scalar::complex<float>>(8, {{1.5f, -2.0f}}),
            " gpu_device_id 1\n numel 1\n data 0 : real 1.5,  imag -2\n");
  testing::internal::CaptureStdout();
  // For dtype code 12 only the two header lines are expected and no data line, so a null data
  // pointer is passed.
  gpu_print(1, 12, 3, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " gpu_device_id 1\n numel 3\n");
}

}  // namespace
#endif
