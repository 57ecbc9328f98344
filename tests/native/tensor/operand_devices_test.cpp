// Functions of several tensors refuse operands on different devices (the host
// and a GPU, or two GPUs) before any kernel runs, and both GPUs keep computing
// afterwards.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/device_refusal.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using device_refusal::DeviceCase;
using device_refusal::on;
using device_refusal::Placement;
using nn_test::TensorPtr;
using test_support::error_of;

TEST(RequireOneDevice, RefusesTensorsOfSeveralDevicesAndSkipsAbsentOnes) {
  REQUIRE_TWO_GPUS();
  TensorPtr host = on(0, {2}), host2 = on(0, {2}), gpu = on(1000, {2}), gpu2 = on(1000, {2}), other_gpu = on(1001, {2});
  for (std::initializer_list<const Tensor*> same :
       {std::initializer_list<const Tensor*>{}, {host.get(), host2.get()}, {gpu.get(), nullptr, gpu2.get()},
        {nullptr, other_gpu.get()}}) {
    EXPECT_EQ(error_of([&] { kelto::require_one_device(same, "here"); }), "<no error>");
  }
  for (std::initializer_list<const Tensor*> mixed :
       {std::initializer_list<const Tensor*>{host.get(), gpu.get()}, {gpu.get(), other_gpu.get()},
        {nullptr, host.get(), gpu.get()}, {gpu.get(), gpu2.get(), host.get()}}) {
    EXPECT_EQ(error_of([&] { kelto::require_one_device(mixed, "here"); }),
              "Kelto runtimeError: Tensors in different devices (here)");
  }
}

void log_softmax_grad(Placement p) {
  TensorPtr g = on(p.lead, {2, 3}), out = on(p.other, {2, 3});
  TensorPtr(kelto::log_softmax_grad_templates(g.get(), out.get(), 1));
}

void log_softmax_grad_into(Placement p) {
  TensorPtr g = on(p.lead, {2, 3}), out = on(p.lead, {2, 3}), result = on(p.other, {2, 3});
  kelto::log_softmax_grad_templates(g.get(), 1, out.get(), result.get());
}

void indexed_write(Placement p) {
  TensorPtr target = on(p.lead, {2, 3}), index = on(p.lead, {2}, kelto::kInt64), values = on(p.other, {2, 3});
  target->set_adv_indexing_templates(2, 1, 3, {2}, {3}, index.get(), values.get());
}

class OperandDevices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(OperandDevices, RefusesOperandsOnDifferentDevicesAndLeavesTheGpusWorking) {
  REQUIRE_TWO_GPUS();
  device_refusal::expect_refused_at_every_placement(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Functions, OperandDevices,
                         ::testing::Values(DeviceCase{"log_softmax_grad", log_softmax_grad},
                                           DeviceCase{"log_softmax_grad into a result", log_softmax_grad_into},
                                           DeviceCase{"indexed write", indexed_write}),
                         device_refusal::case_name);

}  // namespace
