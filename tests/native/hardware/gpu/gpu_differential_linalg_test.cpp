// GPU matrix products (cuBLAS), the row-wise add and 2-D axis sum, the power
// of a scalar base and the eigen-decomposition entry points.
#if !defined(KELTO_GPU_OFF)
#include <cmath>
#include <limits>
#include <memory>

#include "gpu_differential.h"
#include "gpu_differential_tame.h"
#include "gpu_test_values.h"
#include "hardware/cpu/cpu_linalg.h"
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_powb.h"
#include "tensor/tensor_utils_linalg.h"

namespace {

using gpu_differential::C128;
using gpu_differential::DifferentialRow;
using gpu_differential::tame_tensor;
using gpu_test::tensor_of;
using gpu_test::values_of;
using TensorPtr = std::unique_ptr<Tensor>;

// op(A) [7, 5] and op(B) [5, 9], stored transposed where the flag is set
// (batch dimensions in front).
std::vector<int64_t> stored(std::vector<int64_t> batch, int64_t rows, int64_t cols, bool trans) {
  // The batch vector is taken by value, so the caller's copy is not changed. With batch {3}, 7
  // rows and 5 columns, a set flag gives {3, 5, 7} and a clear one {3, 7, 5}; either way op() of
  // the stored matrix is 7 x 5.
  batch.push_back(trans ? cols : rows);
  batch.push_back(trans ? rows : cols);
  return batch;
}

std::vector<DifferentialRow> linalg_rows() {
  std::vector<DifferentialRow> rows;
  const std::vector<int64_t> floating = {6, 7, 8, 9};
  // The pairs of flags give the name parts _t00, _t02, _t10 and _t12, so each combination of plain
  // and transposed operands is a row of its own.
  for (int ta : {0, 1}) {
    for (int tb : {0, 2}) {  // any non-zero flag transposes
      const std::string flags = "_t" + std::to_string(ta) + std::to_string(tb);
      for (int accumulate : {0, 1}) {
        // The lambda captures by value because the rows are run after these loops have ended. The
        // type list starts at 1, which leaves bool out.
        rows.push_back({"mult2D" + flags + "_acc" + std::to_string(accumulate),
                        [=](Tensor* t) {
                          TensorPtr a(tame_tensor(stored({}, 7, 5, ta), t->dtype, t->device));
                          TensorPtr b(tame_tensor(stored({}, 5, 9, tb), t->dtype, t->device));
                          // The output holds known values before the call. With accumulate set
                          // they are added to; without it a floating product must replace them.
                          // For an integer type the GPU call may leave them as they were, and then
                          // the result is still defined.
                          Tensor* c = tame_tensor({7, 9}, t->dtype, t->device);
                          kelto::mult2D_templates(a.get(), ta, b.get(), tb, c, accumulate);
                          return c;
                        },
                        {1, 2, 3, 4, 5, 6, 7, 8, 9}});
      }
      // One batch dimension of 3 goes in front of both factors and the output. There is no
      // accumulate flag here, so the starting values in c must not show in the result.
      rows.push_back({"bmm" + flags,
                      [=](Tensor* t) {
                        TensorPtr a(tame_tensor(stored({3}, 7, 5, ta), t->dtype, t->device));
                        TensorPtr b(tame_tensor(stored({3}, 5, 9, tb), t->dtype, t->device));
                        Tensor* c = tame_tensor({3, 7, 9}, t->dtype, t->device);
                        kelto::bmm_templates(a.get(), ta, b.get(), tb, c);
                        return c;
                      },
                      floating});
      // The same product with two batch dimensions, 2 x 3, which makes six 7 x 5 by 5 x 9 products
      // in one call.
      rows.push_back({"matmul4D" + flags,
                      [=](Tensor* t) {
                        TensorPtr a(tame_tensor(stored({2, 3}, 7, 5, ta), t->dtype, t->device));
                        TensorPtr b(tame_tensor(stored({2, 3}, 5, 9, tb), t->dtype, t->device));
                        Tensor* c = tame_tensor({2, 3, 7, 9}, t->dtype, t->device);
                        kelto::matmul4D_templates(a.get(), ta, b.get(), tb, c);
                        return c;
                      },
                      floating});
    }
  }
  rows.push_back({"sum2D_rowwise", [](Tensor* t) {
                    // The clone is reshaped so that t keeps its shape for the line that takes b
                    // from it. b holds 11 values, one for each column, and is added to each of the
                    // 100 rows.
                    TensorPtr a(t->clone());
                    a->reshape_({100, 11});
                    TensorPtr b(gpu_differential::leading_elements(t, {11}));
                    Tensor* c = Tensor::empty_with_dtypes({100, 11}, t->device, t->dtype);
                    kelto::sum2D_rowwise_templates(a.get(), b.get(), c);
                    return c;
                  }});
  for (int axis : {0, 1}) {
    for (int accumulate : {0, 1}) {
      rows.push_back({"reduce_sum2D_axis" + std::to_string(axis) + "_acc" + std::to_string(accumulate),
                      [=](Tensor* t) {
                        TensorPtr a(tame_tensor({100, 11}, t->dtype, t->device));
                        // Summing over axis 0 removes the 100 rows and leaves 11 values; summing
                        // over axis 1 leaves 100. The output is filled beforehand so that the
                        // accumulating rows have something to add to and the others something to
                        // overwrite.
                        Tensor* out = tame_tensor({axis == 0 ? 11 : 100}, t->dtype, t->device);
                        kelto::reduce_sum2D_templates(a.get(), out, axis, accumulate);
                        return out;
                      },
                      floating});
    }
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialLinalg, linalg_rows);

class GpuLinalg : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// With a = [i, 2] and b = [i, 1 + i], a^T b has i * i = -1 at (0, 0), i * (1 + i) = -1 + i at (0,
// 1) and 2 + 2i at (1, 1). Conjugating a would turn the first into +1. The 9 + 9i in c must vanish
// because accumulate is 0.
TEST_F(GpuLinalg, ProductsOverwriteOrAccumulateAndTransposeComplexPlainly) {
  using C = gpu_differential::C64;
  TensorPtr a(tensor_of<C>({1, 2}, {C(0, 1), C(2, 0)}, kelto::kComplex64));
  TensorPtr b(tensor_of<C>({1, 2}, {C(0, 1), C(1, 1)}, kelto::kComplex64));
  TensorPtr c(tensor_of<C>({2, 2}, {C(9, 9), C(9, 9), C(9, 9), C(9, 9)}, kelto::kComplex64));
  gpu_mult2D_templates(a.get(), 1, b.get(), 0, c.get(), 0);  // a^T b, no conjugate
  const auto v = values_of<C>(c.get());
  EXPECT_EQ(v[0].real, -1.0f);
  EXPECT_EQ(v[0].imag, 0.0f);
  EXPECT_EQ(v[1].real, -1.0f);
  EXPECT_EQ(v[1].imag, 1.0f);
  EXPECT_EQ(v[3].real, 2.0f);
  EXPECT_EQ(v[3].imag, 2.0f);

  // An integer product on the GPU returns without an error and without writing: the output keeps
  // 7, although 3 * 3 is 9.
  TensorPtr ints(tensor_of<int32_t>({1, 1}, {3}, kelto::kInt32));
  TensorPtr int_out(tensor_of<int32_t>({1, 1}, {7}, kelto::kInt32));
  gpu_mult2D_templates(ints.get(), 0, ints.get(), 0, int_out.get(), 0);
  EXPECT_EQ(values_of<int32_t>(int_out.get()), std::vector<int32_t>{7});

  // The inner sizes 2 and 3 do not match, while c24 has the outer shape 2 x 4. The mismatch is
  // reported through the status of the cuBLAS call, as the message shows, and not by a shape check
  // before it.
  TensorPtr a22(tensor_of<float>({2, 2}, {1, 2, 3, 4}, kelto::kFloat32));
  TensorPtr b34(tensor_of<float>({3, 4}, std::vector<float>(12, 1), kelto::kFloat32));
  TensorPtr c24(new Tensor({2, 4}, Tensor::option_code(kelto::kFloat32, 1000)));
  EXPECT_EQ(gpu_test::error_of([&] { gpu_mult2D_templates(a22.get(), 0, b34.get(), 0, c24.get(), 0); }),
            "error in cublas execution in mult2D | (check_cublas)");
}

TEST_F(GpuLinalg, PowerOfAScalarBase) {
  TensorPtr x(tensor_of<float>({4}, {0, 1, 3, -1}, kelto::kFloat32));
  TensorPtr out(new Tensor({4}, Tensor::option_code(kelto::kFloat32, 1000)));
  // The scalar is the base and the tensor holds the exponents: 2^0, 2^1, 2^3 and 2^-1 give 1, 2, 8
  // and 0.5.
  gpu_powb_templates(out.get(), x.get(), 2.0f);
  EXPECT_EQ(values_of<float>(out.get()), (std::vector<float>{1, 2, 8, 0.5f}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A negative base works for whole exponents, (-2)^2 = 4 and (-2)^3 = -8, and gives NaN for 0.5.
  // y has three elements and out has four, so only the first three results are checked.
  TensorPtr y(tensor_of<float>({3}, {2, 3, 0.5f}, kelto::kFloat32));
  gpu_powb_templates(out.get(), y.get(), -2.0f);
  const auto r = values_of<float>(out.get());
  EXPECT_EQ(r[0], 4.0f);
  EXPECT_EQ(r[1], -8.0f);
  EXPECT_TRUE(std::isnan(r[2]));
  // One to the power of NaN is 1, as the C function pow defines it, so NaN does not spread here.
  TensorPtr z(tensor_of<float>({1}, {nan}, kelto::kFloat32));
  TensorPtr one(new Tensor({1}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_powb_templates(one.get(), z.get(), 1.0f);
  EXPECT_EQ(values_of<float>(one.get()), std::vector<float>{1});

  TensorPtr ints(tensor_of<int32_t>({2}, {1, 2}, kelto::kInt32));
  TensorPtr int_out(new Tensor({2}, Tensor::option_code(kelto::kInt32, 1000)));
  // 0.5 and 0.25 both become 0 when stored as int32.
  gpu_powb_templates(int_out.get(), ints.get(), 0.5f);
  EXPECT_EQ(values_of<int32_t>(int_out.get()), (std::vector<int32_t>{0, 0}));
  TensorPtr u(tensor_of<uint8_t>({1}, {1}, kelto::kUint8));
  // (-1)^1 is -1, which a uint8 result stores as 0 and not as the wrapped 255; the int8 case below
  // keeps -1. Input and output are the same tensor in these calls.
  gpu_powb_templates(u.get(), u.get(), -1.0f);
  EXPECT_EQ(values_of<uint8_t>(u.get()), std::vector<uint8_t>{0});
  TensorPtr s(tensor_of<int8_t>({1}, {1}, kelto::kInt8));
  gpu_powb_templates(s.get(), s.get(), -1.0f);
  EXPECT_EQ(values_of<int8_t>(s.get()), std::vector<int8_t>{-1});
  TensorPtr flags(tensor_of<bool>({2}, {false, true}, kelto::kBool));
  // 0^0 is 1 and 0^1 is 0, so the flags come out inverted.
  gpu_powb_templates(flags.get(), flags.get(), 0.0f);
  EXPECT_EQ(values_of<bool>(flags.get()), (std::vector<bool>{true, false}));
  TensorPtr c(new Tensor({1}, Tensor::option_code(kelto::kComplex64, 1000)));
  EXPECT_EQ(gpu_test::error_of([&] { gpu_powb_templates(c.get(), c.get(), 2.0f); }),
            "Kelto runtimeError: Not support data type.");
}

TEST_F(GpuLinalg, EigenEntryPointsSolveOnTheHostAndWriteBack) {
  // A symmetric 3 x 3 matrix in row-major order, with a batch dimension of 1 in front.
  const std::vector<double> sym = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  TensorPtr host(tensor_of<double>({1, 3, 3}, sym, kelto::kFloat64, 0));
  // Device 1001 is the second GPU, so the write-back must go to the device of the output and not
  // simply to the first one.
  TensorPtr gpu(host->GPU(1001));
  TensorPtr host_v(new Tensor({1, 3, 3}, Tensor::option_code(kelto::kFloat64, 0)));
  TensorPtr gpu_v(new Tensor({1, 3, 3}, Tensor::option_code(kelto::kFloat64, 1001)));
  cpu_eigvec(host.get(), host_v.get());
  gpu_eigvec(gpu.get(), gpu_v.get());
  // Exact equality of doubles can be asked for because both calls get their result from the same
  // host solver; two different solvers could differ in the last bits or in the sign of a vector.
  EXPECT_EQ(values_of<double>(gpu_v.get()), values_of<double>(host_v.get()));

  // The eigenvalues are 3 and 1. Comparing their sum with 4 leaves their order open. A real
  // float32 input still needs a complex64 output, since a general matrix may have complex
  // eigenvalues.
  TensorPtr diagonal(tensor_of<float>({2, 2}, {3, 0, 0, 1}, kelto::kFloat32));
  TensorPtr w(new Tensor({1, 2}, Tensor::option_code(kelto::kComplex64, 1000)));
  gpu_eigvalsh(diagonal.get(), w.get());
  const auto values = values_of<gpu_differential::C64>(w.get());
  EXPECT_EQ(values[0].real + values[1].real, 4.0f);
  EXPECT_EQ(values[0].imag, 0.0f);
  // A rotation has the conjugate pair +-i.
  TensorPtr rotation(tensor_of<double>({2, 2}, {0, -1, 1, 0}, kelto::kFloat64));
  TensorPtr pair(new Tensor({1, 2}, Tensor::option_code(kelto::kComplex128, 1000)));
  gpu_eigvalsh(rotation.get(), pair.get());
  const auto p = values_of<C128>(pair.get());
  // Which of +i and -i comes first is left open: the size of one imaginary part must be 1 and the
  // two must cancel.
  EXPECT_NEAR(std::fabs(p[0].imag), 1.0, 1e-12);
  EXPECT_NEAR(p[0].imag + p[1].imag, 0.0, 1e-12);
  TensorPtr ints(tensor_of<int32_t>({2, 2}, {1, 0, 0, 1}, kelto::kInt32));
  // The 4 in the message is the type code of int32. The type is refused, so it does not matter
  // that pair has a type made for double input.
  EXPECT_EQ(gpu_test::error_of([&] { gpu_eigvalsh(ints.get(), pair.get()); }),
            "Kelto runtimeError: Not supported data type for gpu_eigvalsh_impl(), got 4");
}

}  // namespace
#endif
