// The GPU differential harness: every GPU operation runs on the host and on
// each emulated GPU from the same input, and the results must agree byte for
// byte. A GPU area adds its operations as rows of differential_rows().
#if !defined(KELTO_GPU_OFF)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;

struct DifferentialRow {
  std::string name;
  // Runs the operation on `input` (host or GPU) and returns a new tensor on
  // the input's device.
  std::function<Tensor*(Tensor* input)> run;
  std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

Tensor* same_device_tensor(Tensor* like, int64_t dtype) {
  return new Tensor(like->getShape(), Tensor::option_code(dtype, like->device));
}

template <typename V>
DifferentialRow fill_row(const std::string& name, V value) {
  return {"fill_" + name, [value](Tensor* t) {
            Tensor* out = t->clone();
            out->fill_with_dtypes_<V>(value);
            return out;
          }};
}

DifferentialRow device_fill_row(const std::string& name, void (*host)(Tensor*), void (*gpu)(Tensor*)) {
  return {name, [host, gpu](Tensor* t) {
            Tensor* out = t->clone();
            (out->isCPU() ? host : gpu)(out);
            return out;
          }};
}

std::vector<DifferentialRow> differential_rows() {
  std::vector<DifferentialRow> rows;
  rows.push_back({"clone", [](Tensor* t) { return t->clone(); }});
  // A GPU tensor goes to the other GPU (peer copy) and is compared from there.
  rows.push_back({"move_across_gpus", [](Tensor* t) {
                    Tensor* out = t->clone();
                    if (out->isGPU()) out->toGPU(out->device == 1000 ? 1001 : 1000);
                    return out;
                  }});
  for (int64_t k = 0; k < 10; ++k) {
    rows.push_back({"astype_" + std::to_string(k), [k](Tensor* t) { return t->astype(k); }});
    rows.push_back({"copy_into_" + std::to_string(k), [k](Tensor* t) {
                      Tensor* out = same_device_tensor(t, k);
                      t->CopyToTargetWithDtype(out, k, false);
                      return out;
                    }});
  }
  rows.push_back(fill_row("bool", true));
  rows.push_back(fill_row("uint8", uint8_t{200}));
  rows.push_back(fill_row("int8", int8_t{-1}));
  rows.push_back(fill_row("int16", int16_t{-300}));
  rows.push_back(fill_row("int32", int32_t{-2}));
  rows.push_back(fill_row("int64", (int64_t{1} << 40) + 3));
  rows.push_back(fill_row("float32", 300.5f));
  rows.push_back(fill_row("float64", -2.7));
  rows.push_back(fill_row("float64_nan", std::numeric_limits<double>::quiet_NaN()));
  rows.push_back(fill_row("complex64", C64(0.0f, 2.0f)));
  rows.push_back(fill_row("complex128", C128(1.5, 9.0)));
  rows.push_back(device_fill_row("fill_zero", cpu_fill_zeros_templates_impl, gpu_fill_inplace_zero_impl));
  rows.push_back(device_fill_row("fill_ones", cpu_fill_ones_templates_impl, gpu_fill_inplace_ones_impl));
  return rows;
}

// Values that exercise the conversion rules (signs of zero, truncation,
// wrapping, saturation, NaN, infinities, subnormals, rounding).
const std::vector<double>& edge_values() {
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
std::unique_ptr<Tensor> differential_input(int64_t dtype) {
  const auto& values = edge_values();
  const int64_t n = 1100;
  Tensor source({n}, kelto::kComplex128);
  auto* data = static_cast<C128*>(source.getRawData());
  for (int64_t i = 0; i < n; ++i) data[i] = C128(values[i % values.size()], values[(i + 3) % values.size()]);
  return std::unique_ptr<Tensor>(source.astype(dtype));
}

struct DifferentialCase {
  size_t row;
  int64_t dtype;
  int64_t device;
};

std::vector<DifferentialCase> differential_cases() {
  std::vector<DifferentialCase> cases;
  const auto rows = differential_rows();
  for (size_t r = 0; r < rows.size(); ++r)
    for (int64_t dtype : rows[r].dtypes)
      for (int64_t device : {1000, 1001}) cases.push_back({r, dtype, device});
  return cases;
}

class GpuDifferential : public ::testing::TestWithParam<DifferentialCase> {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

TEST_P(GpuDifferential, GpuResultEqualsTheHostResult) {
  const DifferentialCase c = GetParam();
  const DifferentialRow row = differential_rows()[c.row];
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

INSTANTIATE_TEST_SUITE_P(Rows, GpuDifferential, ::testing::ValuesIn(differential_cases()),
                         [](const ::testing::TestParamInfo<DifferentialCase>& info) {
                           return differential_rows()[info.param.row].name + "_dtype" +
                                  std::to_string(info.param.dtype) + "_gpu" +
                                  std::to_string(info.param.device - 1000);
                         });

}  // namespace
#endif
