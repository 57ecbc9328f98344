#pragma once
// The table frame of the tests that hand an entry point operands on different
// devices: each call must be refused with "Tensors in different devices"
// before any kernel runs, and both GPUs must keep computing afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/gpu_test_support.h"
#include "support/nn_test_util.h"

namespace device_refusal {

using nn_test::TensorPtr;

// The device of the call's first operand and of the one placed elsewhere.
struct Placement {
  int64_t lead, other;
};

struct DeviceCase {
  std::string label;
  std::function<void(Placement)> call;
};

// gtest names a failing case by its label.
inline void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.label; }

inline std::string case_name(const ::testing::TestParamInfo<DeviceCase>& info) {
  std::string name;
  for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// A tensor of `shape` with a few distinct values, on `device`.
inline TensorPtr on(int64_t device, const std::vector<int64_t>& shape, int64_t dtype = kelto::kFloat32) {
  TensorPtr host = nn_test::make(shape, dtype, {0.5, 1.0, 0.0, 1.5});
  return device == 0 ? std::move(host) : TensorPtr(host->GPU(device));
}

// The host and a GPU both ways, and two GPUs.
inline void expect_refused_at_every_placement(const DeviceCase& c) {
  for (Placement p : {Placement{0, 1000}, Placement{1000, 0}, Placement{1000, 1001}}) {
    SCOPED_TRACE(c.label + ": " + std::to_string(p.lead) + " and " + std::to_string(p.other));
    const std::string error = test_support::error_of([&] { c.call(p); });
    EXPECT_NE(error.find("Kelto runtimeError: Tensors in different devices"), std::string::npos) << error;
    ASSERT_TRUE(gpu_test::gpus_compute());
  }
}

}  // namespace device_refusal
