#pragma once
// Helpers shared by the GPU tests.
#include "test_support.h"
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_math.h"

namespace gpu_test {

using test_support::error_of;

// The GPU tests need the two emulated devices the test command configures;
// a build without GPU support has none, whatever the environment says.
inline bool two_devices_configured() {
#if defined(KELTO_GPU_OFF)
  return false;
#else
  const char* n = std::getenv("ZAZEZAD_EMULATED_GPUS");
  return n != nullptr && std::atoi(n) >= 2;
#endif
}

// The element bytes of a host tensor.
inline std::vector<unsigned char> host_bytes(Tensor* t) {
  std::vector<unsigned char> bytes(static_cast<size_t>(t->get_alloc_mem_size()));
  if (!bytes.empty()) std::memcpy(bytes.data(), t->getRawData(), bytes.size());
  return bytes;
}

// Both emulated GPUs still add correctly: a kernel handed another device's
// memory leaves its device failing every later operation.
inline bool gpus_compute() {
  for (int64_t device : {1000, 1001}) {
    try {
      Tensor one({1}, Tensor::option_code(kelto::kFloat32, 0));
      *static_cast<float*>(one.getRawData()) = 1.0f;
      std::unique_ptr<Tensor> a(one.GPU(device));
      Tensor sum({1}, Tensor::option_code(kelto::kFloat32, device));
      kelto::add(1.0f, a.get(), 1.0f, a.get(), &sum, 0);
      std::unique_ptr<Tensor> back(sum.CPU());
      if (*static_cast<const float*>(back->getRawData()) != 2.0f) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

// Overrides an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace gpu_test

#define REQUIRE_TWO_GPUS()                                                           \
  if (!gpu_test::two_devices_configured()) GTEST_SKIP() << "needs ZAZEZAD_EMULATED_GPUS=2"
