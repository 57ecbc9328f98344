#pragma once
// The GPU differential harness: every GPU operation runs on the host and on
// each emulated GPU from the same input, and the results must agree byte for
// byte. Each GPU area lists its operations as rows in its own test file and
// instantiates the suite with GPU_DIFFERENTIAL_SUITE(Name, rows_function).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_test_support.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace gpu_differential {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;

struct DifferentialRow {
  std::string name;
  // Runs the operation on `input` (host or GPU) and returns a new tensor on
  // the input's device.
  std::function<Tensor*(Tensor* input)> run;
  std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

inline Tensor* same_device_tensor(Tensor* like, int64_t dtype) {
  return new Tensor(like->getShape(), Tensor::option_code(dtype, like->device));
}

// Values that exercise the conversion rules (signs of zero, truncation,
// wrapping, saturation, NaN, infinities, subnormals, rounding).
inline const std::vector<double>& edge_values() {
  static const std::vector<double> values = {
      0.0,   -0.0,  1.0,    -1.0,     2.5,     -3.7,          3.7,           300.5,
      256.0, 200.0, 65.0,   -200.0,   40000.0, 70000.0,       2147483648.0,  -2147483649.0,
      1e10,  -1e10, 1e-30,  5e-324,   0.1,     16777217.0,    9007199254740993.0,
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity()};
  return values;
}

// A host tensor of `dtype` converted on the host from complex edge values;
// 1100 elements, so launches span more than one block.
inline std::unique_ptr<Tensor> differential_input(int64_t dtype) {
  const auto& values = edge_values();
  const int64_t n = 1100;
  Tensor source({n}, kelto::kComplex128);
  auto* data = static_cast<C128*>(source.getRawData());
  for (int64_t i = 0; i < n; ++i) data[i] = C128(values[i % values.size()], values[(i + 3) % values.size()]);
  return std::unique_ptr<Tensor>(source.astype(dtype));
}

// A tensor of `shape` and `dtype` (default `like`'s) on `like`'s device, with
// irrational parts, so every rounding of the products and sums shows.
inline Tensor* wavy_like(Tensor* like, const std::vector<int64_t>& shape, double phase, int64_t dtype = -1) {
  Tensor host(shape, kelto::kComplex128);
  auto* data = static_cast<C128*>(host.getRawData());
  for (int64_t i = 0; i < host.numel; ++i) data[i] = C128(std::cos(0.37 * i + phase), std::sin(1.13 * i - phase));
  std::unique_ptr<Tensor> typed(host.astype(dtype < 0 ? like->dtype : dtype));
  return like->isCPU() ? typed.release() : typed->GPU(like->device);
}

struct DifferentialCase {
  size_t row;
  int64_t dtype;
  int64_t device;
};

inline std::vector<DifferentialCase> differential_cases(const std::vector<DifferentialRow>& rows) {
  std::vector<DifferentialCase> cases;
  for (size_t r = 0; r < rows.size(); ++r)
    for (int64_t dtype : rows[r].dtypes)
      for (int64_t device : {1000, 1001}) cases.push_back({r, dtype, device});
  return cases;
}

inline void expect_gpu_equals_host(const DifferentialRow& row, const DifferentialCase& c) {
  auto input = differential_input(c.dtype);
  std::unique_ptr<Tensor> on_gpu(input->GPU(c.device));

  std::unique_ptr<Tensor> expected(row.run(input.get()));
  std::unique_ptr<Tensor> produced(row.run(on_gpu.get()));
  ASSERT_TRUE(produced->isGPU());
  std::unique_ptr<Tensor> got(produced->CPU());

  EXPECT_EQ(got->dtype, expected->dtype);
  EXPECT_EQ(got->shape, expected->shape);
  const auto want = gpu_test::host_bytes(expected.get());
  const auto have = gpu_test::host_bytes(got.get());
  ASSERT_EQ(have.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(have[i], want[i]) << "byte " << i << " (element " << i / kelto::dtype_size(got->dtype) << ")";
  }
  // The source is left as it was on both sides.
  std::unique_ptr<Tensor> source_back(on_gpu->CPU());
  EXPECT_EQ(gpu_test::host_bytes(source_back.get()), gpu_test::host_bytes(input.get()));
}

}  // namespace gpu_differential

// Defines the parameterised suite `Suite` over the rows returned by `rows_fn`.
#define GPU_DIFFERENTIAL_SUITE(Suite, rows_fn)                                                              \
  class Suite : public ::testing::TestWithParam<gpu_differential::DifferentialCase> {                       \
   protected:                                                                                               \
    void SetUp() override { REQUIRE_TWO_GPUS(); }                                                            \
  };                                                                                                        \
  TEST_P(Suite, GpuResultEqualsTheHostResult) {                                                             \
    const auto c = GetParam();                                                                              \
    gpu_differential::expect_gpu_equals_host(rows_fn()[c.row], c);                                          \
  }                                                                                                         \
  INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::ValuesIn(gpu_differential::differential_cases(rows_fn())), \
                           [](const ::testing::TestParamInfo<gpu_differential::DifferentialCase>& info) {   \
                             return rows_fn()[info.param.row].name + "_dtype" +                           \
                                    std::to_string(info.param.dtype) + "_gpu" +                           \
                                    std::to_string(info.param.device - 1000);                             \
                           })
