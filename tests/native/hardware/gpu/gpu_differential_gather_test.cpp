// GPU gather, scatter and their gradients: differential rows against the host
// and the host-side index checks.
#if !defined(KELTO_GPU_OFF)
#include <memory>

#include "gpu_differential.h"
#include "gpu_differential_tame.h"
#include "gpu_test_values.h"
#include "hardware/gpu/gpu_gather.h"
#include "tensor/tensor_utils_core.h"

namespace {

using gpu_differential::DifferentialRow;
using gpu_test::tensor_of;
using gpu_test::values_of;
using TensorPtr = std::unique_ptr<Tensor>;

// An int64 index of `rows` x `cols` on `device`; element (r, c) = pick(r, c).
template <typename Pick>
Tensor* index_of(int64_t rows, int64_t cols, int64_t device, Pick pick) {
  // The values are appended row by row, so v is in the row-major order that the {rows, cols} shape
  // needs: element (r, c) lands at r * cols + c.
  std::vector<int64_t> v;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) v.push_back(pick(r, c));
  return tensor_of<int64_t>({rows, cols}, v, kelto::kInt64, device);
}

// Along axis 1 of a [100, 11] operand: repeated targets for the gathers,
// distinct targets within each row for the scatters.
Tensor* repeating_index(int64_t device) {
  // The modulus keeps the targets within 0 to 10, the valid range of an axis of length 11. Row 0
  // holds 0, 3, 6, 9 and 1, the last from 12 % 11.
  return index_of(100, 5, device, [](int64_t r, int64_t c) { return (r + 3 * c) % 11; });
}
Tensor* distinct_index(int64_t device) {
  // Steps of 2 over five columns span at most 8, less than 11, so no target occurs twice in a row:
  // row 10 gives 10, 1, 3, 5, 7. With a repeated target the scatter result would depend on which
  // write came last.
  return index_of(100, 5, device, [](int64_t r, int64_t c) { return (r + 2 * c) % 11; });
}

// Returns a reshaped clone that the caller owns, so the input t keeps its own shape. It needs an
// input of 1100 elements, since 100 x 11 must match the element count.
Tensor* rows_view(Tensor* t) {
  Tensor* v = t->clone();
  v->reshape_({100, 11});
  return v;
}

std::vector<DifferentialRow> gather_rows() {
  // Codes of the two real floating types and the two complex types; only the gradient rows below
  // are limited to them.
  const std::vector<int64_t> floating = {6, 7, 8, 9};
  std::vector<DifferentialRow> rows;
  rows.push_back({"gather", [](Tensor* t) {
                    TensorPtr in(rows_view(t)), index(repeating_index(t->device));
                    return kelto::gather_templates(in.get(), index.get(), 1);
                  }});
  rows.push_back({"gather_axis0", [](Tensor* t) {
                    TensorPtr in(rows_view(t));
                    // Indexes along axis 0 must stay below 100. The largest here is 6 * 13 + 10 =
                    // 88, so the modulus does not wrap for this shape.
                    TensorPtr index(
                        index_of(7, 11, t->device, [](int64_t r, int64_t c) { return (r * 13 + c) % 100; }));
                    return kelto::gather_templates(in.get(), index.get(), 0);
                  }});
  rows.push_back({"scatter", [](Tensor* t) {
                    TensorPtr self(rows_view(t)), index(distinct_index(t->device));
                    // The source has the shape of the index, one value for each target, while self
                    // keeps the full 100 x 11 shape.
                    TensorPtr src(gpu_differential::leading_elements(t, {100, 5}));
                    return kelto::scatter_templates(self.get(), src.get(), index.get(), 1);
                  }});
  rows.push_back({"gather_grad",
                  [](Tensor* t) {
                    // The operand gives the gradient its 100 x 11 shape, and g has the 100 x 5
                    // shape of the index because it is the gradient of the gathered output.
                    TensorPtr like(rows_view(t)), index(repeating_index(t->device));
                    TensorPtr g(gpu_differential::tame_like(t, {100, 5}));
                    return kelto::gather_grad_templates(like.get(), g.get(), index.get(), 1);
                  },
                  floating});
  for (bool src_grad : {true, false}) {
    rows.push_back({src_grad ? "scatter_grad_src" : "scatter_grad_self",
                    [src_grad](Tensor* t) {
                      // The upstream gradient has the shape of the scatter's output, which is also
                      // that of self, so g->shape serves as the shape argument. src_grad then
                      // picks which of the two operands gets its gradient.
                      TensorPtr g(rows_view(t)), index(repeating_index(t->device));
                      return kelto::scatter_grad_templates(g.get(), g->shape, index.get(), 1, src_grad);
                    },
                    floating});
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialGather, gather_rows);

class GpuGatherScatter : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// Row 0 picks columns 2 and 0, giving 3 and 1; row 1 picks column 1 twice, giving 5 and 5. The
// shapes are compared after the call because a change made to an operand for the kernel's sake
// would otherwise reach the caller.
TEST_F(GpuGatherScatter, AHostIndexServesAndKeepsItsShape) {
  TensorPtr in(tensor_of<float>({2, 3}, {1, 2, 3, 4, 5, 6}, kelto::kFloat32));
  // Device 0 is the host, while the output is on device 1000, the first GPU, so this call mixes
  // the two.
  TensorPtr host_index(tensor_of<int64_t>({2, 2}, {2, 0, 1, 1}, kelto::kInt64, 0));
  TensorPtr out(new Tensor({2, 2}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_gather_templates(in.get(), host_index.get(), 1, out.get());
  EXPECT_EQ(values_of<float>(out.get()), (std::vector<float>{3, 1, 5, 5}));
  EXPECT_EQ(host_index->shape, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(in->shape, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(out->shape, (std::vector<int64_t>{2, 2}));
}

// Both gathered positions read column 1, so its gradient is 2 + 5 = 7. Columns 0 and 2 were not
// read and get 0. A kernel that assigned in place of adding would leave 2 or 5.
TEST_F(GpuGatherScatter, RepeatedGatherPositionsSumTheirGradients) {
  TensorPtr like(tensor_of<float>({1, 3}, {0, 0, 0}, kelto::kFloat32));
  TensorPtr index(tensor_of<int64_t>({1, 2}, {1, 1}, kelto::kInt64));
  TensorPtr g(tensor_of<float>({1, 2}, {2, 5}, kelto::kFloat32));
  TensorPtr grad(kelto::gather_grad_templates(like.get(), g.get(), index.get(), 1));
  EXPECT_EQ(values_of<float>(grad.get()), (std::vector<float>{0, 7, 0}));
}

TEST_F(GpuGatherScatter, OutOfRangeIndicesRaiseTheHostMessagesBeforeAnyWrite) {
  TensorPtr in(tensor_of<float>({2, 3}, {1, 2, 3, 4, 5, 6}, kelto::kFloat32));
  // The axis has length 3, so 3 is the first index past its end, and -1 shows that negative
  // indexes do not count from the end. The bad value comes second, after a valid 0, so a check of
  // the first element alone would miss it.
  for (int64_t bad : {3, -1}) {
    TensorPtr index(tensor_of<int64_t>({2, 1}, {0, bad}, kelto::kInt64));
    EXPECT_EQ(gpu_test::error_of([&] { TensorPtr r(kelto::gather_templates(in.get(), index.get(), 1)); }),
              "Kelto runtimeError: Not valid index value for gather axis.");
    TensorPtr src(tensor_of<float>({2, 1}, {9, 9}, kelto::kFloat32));
    EXPECT_EQ(gpu_test::error_of([&] { TensorPtr r(kelto::scatter_templates(in.get(), src.get(), index.get(), 1)); }),
              "Kelto runtimeError: Not valid index value for scatter axis.");
    // The index keeps its shape on the error path too, so the caller can still use it after the
    // exception.
    EXPECT_EQ(index->shape, (std::vector<int64_t>{2, 1}));
  }
  // The device stays usable.
  TensorPtr good(tensor_of<int64_t>({2, 1}, {2, 0}, kelto::kInt64));
  // Index 2 in row 0 reads 3 and index 0 in row 1 reads 4.
  TensorPtr r(kelto::gather_templates(in.get(), good.get(), 1));
  EXPECT_EQ(values_of<float>(r.get()), (std::vector<float>{3, 4}));
}

}  // namespace
#endif
