// GPU differential rows of argsort and the sort and top-k gradients. The
// edge values hold NaN, both infinities, both zeros and repeated values, so
// the rows check that NaN and ties are placed as on the host.
#if !defined(KELTO_GPU_OFF)
#include <cmath>
#include <functional>
#include <memory>

#include "gpu_core_test_operands.h"
#include "gpu_ordering_values.h"
#include "gpu_test_values.h"
#include "tensor/tensor_utils_reduce.h"
#if defined(KELTO_GPU_EMULATED)
#include "hardware/gpu/emulation/emulation_control.h"
#endif

namespace {

using gpu_core_test::operand_of_shape;
using gpu_core_test::reshaped;
using gpu_differential::DifferentialRow;
using gpu_ordering::ordering_row;

// Builds named rows of sorting, top-k and gradient calls whose GPU results are held against the
// host's, then pins the orderings down with small hand-worked inputs. A row is a name, a lambda
// that makes a result from the tensor it is given, and the dtype codes it runs for; sort_rows and
// ordering_rows fill the lists and the suite macros take them. The parameterised tests below need
// no host result to compare with, because they state the expected values outright. In emulated
// builds a last suite reads the launched-thread counter around a single call, so it bounds the
// work done and not the values.
const std::vector<int64_t> kReal = {0, 1, 2, 3, 4, 5, 6, 7};
// Top-k refuses bool.
const std::vector<int64_t> kTopk = {1, 2, 3, 4, 5, 6, 7};

std::vector<DifferentialRow> sort_rows() {
  std::vector<DifferentialRow> rows;
  // The lambdas run after this function has returned, so they capture the direction, and k further
  // down, by value; a reference to a loop variable would dangle.
  for (bool descending : {false, true}) {
    const std::string order = descending ? "_descending" : "_ascending";
    rows.push_back({"argsort_all" + order,
                    [descending](Tensor* t) { return t->argsort_all_templates(descending, true); }, kReal});
    rows.push_back({"argsort_rows" + order,
                    [descending](Tensor* t) {
                      // The 1100 elements become 20 rows of 55. Sorting along axis 1 handles runs
                      // of neighbouring elements, while the axis 0 row below handles groups of 20
                      // whose members lie 55 apart.
                      auto x = reshaped(t, {20, 55});
                      return x->reduced_argsort_templates(1, descending, true);
                    },
                    kReal});
    rows.push_back({"argsort_columns" + order,
                    [descending](Tensor* t) {
                      auto x = reshaped(t, {20, 55});
                      return x->reduced_argsort_templates(0, descending, true);
                    },
                    kReal});
    // Stable only: the host's unstable sort leaves the order of ties open.
    rows.push_back({"sort_grad" + order,
                    [descending](Tensor* t) {
                      auto x = reshaped(t, {25, 44});
                      // The gradient has the shape of the sorted values, since a sort gives back
                      // as many elements as it takes. Axis -1 is the last one, so there are 25
                      // groups of 44.
                      auto g = operand_of_shape(t, {25, 44}, t->dtype, 5);
                      return kelto::sort_grad_templates(x.get(), g.get(), -1, descending, true);
                    },
                    kReal});
    // The sorted axis has length 25, so these cover one element, a part, and the whole axis, where
    // no position is left without a gradient.
    for (int k : {1, 7, 25})
      rows.push_back({"topk_grad_k" + std::to_string(k) + order,
                      [descending, k](Tensor* t) {
                        auto x = reshaped(t, {25, 44});
                        // One gradient per chosen element: k along the sorted axis and the other
                        // axis unchanged. With k = 7 that is 7 by 44 values to be spread over 25
                        // by 44 positions.
                        auto g = operand_of_shape(t, {k, 44}, t->dtype, 2);
                        return kelto::topk_grad_templates(x.get(), g.get(), k, 0, descending);
                      },
                      kReal});
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialSort, sort_rows);

// Stable sorts of NaNs of both signs, both zeros and runs of ties: the sorted
// values, the positions and the routed gradients all as on the host, so the
// values of top-k are the elements its positions name.
std::vector<DifferentialRow> ordering_rows() {
  // The two lengths differ, so a mix-up of axis and stride shows. Axis 0 has 44 groups of 25 and
  // axis 1 has 25 groups of 44.
  const std::vector<int64_t> matrix = {25, 44};
  std::vector<DifferentialRow> rows;
  for (bool descending : {false, true}) {
    const std::string order = descending ? "_descending" : "_ascending";
    rows.push_back(ordering_row("sort_all" + order, kReal, {1100},
                                [descending](Tensor* v) { return v->sort_all_templates(descending, true); }));
    rows.push_back(ordering_row("argsort_all" + order, kReal, {1100},
                                [descending](Tensor* v) { return v->argsort_all_templates(descending, true); }));
    for (int axis : {0, 1}) {
      const std::string along = "_axis" + std::to_string(axis) + order;
      rows.push_back(ordering_row("sort" + along, kReal, matrix, [axis, descending](Tensor* v) {
        return v->reduced_sort_templates(axis, descending, true);
      }));
      rows.push_back(ordering_row("argsort" + along, kReal, matrix, [axis, descending](Tensor* v) {
        return v->reduced_argsort_templates(axis, descending, true);
      }));
      rows.push_back(ordering_row("sort_grad" + along, kReal, matrix, [axis, descending](Tensor* v) {
        // The operand is derived from v and matches its shape, as the sort's gradient must.
        auto g = gpu_core_test::shifted_operand(v, v->dtype, 5);
        return kelto::sort_grad_templates(v, g.get(), axis, descending, true);
      }));
      // k must not exceed the shorter axis, 25, because the same values are used along both axes.
      for (int k : {1, 7}) {
        const std::string name = "_k" + std::to_string(k) + along;
        rows.push_back(ordering_row("topk" + name, kTopk, matrix, [axis, descending, k](Tensor* v) {
          return kelto::topk_templates(v, k, axis, descending);
        }));
        rows.push_back(ordering_row("argtopk" + name, kTopk, matrix, [axis, descending, k](Tensor* v) {
          return kelto::argtopk_templates(v, k, axis, descending);
        }));
        // Unlike the two rows above, the gradient also runs for dtype code 0, so it takes kReal
        // and not kTopk.
        rows.push_back(ordering_row("topk_grad" + name, kReal, matrix, [axis, descending, k](Tensor* v) {
          std::vector<int64_t> shape = v->shape;
          // Only the sorted axis shrinks to k: for k = 7 the gradient is {7, 44} along axis 0 and
          // {25, 7} along axis 1.
          shape[axis] = k;
          auto g = operand_of_shape(v, shape, v->dtype, 2);
          return kelto::topk_grad_templates(v, g.get(), k, axis, descending);
        }));
      }
    }
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialOrdering, ordering_rows);

// The orderings themselves, on the host and on each GPU.
class OrderingOnEveryDevice : public ::testing::TestWithParam<int64_t> {
 protected:
  // The parameter is the device code, with 0 for the host. The GPU requirement is applied only to
  // the other codes, so the host case still runs on a machine without GPUs.
  void SetUp() override {
    if (GetParam() != 0) REQUIRE_TWO_GPUS();
  }
  // Makes a one-dimensional float tensor on the device under test. The caller owns the raw pointer
  // and wraps it at once.
  Tensor* floats(const std::vector<float>& values) const {
    return gpu_test::tensor_of<float>({static_cast<int64_t>(values.size())}, values, kelto::kFloat32, GetParam());
  }
};

// NaN ranks above every number whatever its sign bit. For {-NaN, 3, 1, 2} ascending order is 1, 2,
// 3, NaN, and the largest two are NaN at position 0 and 3 at position 1. An ordering by raw sign
// would put this NaN before 1 instead.
TEST_P(OrderingOnEveryDevice, ASignedNaNSortsLikeAnyNaNAndTopkAgreesWithItself) {
  const float signed_nan = std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f);
  std::unique_ptr<Tensor> v(floats({signed_nan, 3, 1, 2}));
  const auto up = gpu_test::values_of<float>(std::unique_ptr<Tensor>(v->sort_all_templates(false, true)).get());
  // NaN is unequal to itself, so a comparison of the whole vector could not succeed; the three
  // numbers are compared here and the last place is tested with isnan.
  EXPECT_EQ(std::vector<float>(up.begin(), up.begin() + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_TRUE(std::isnan(up[3]));
  const auto top = gpu_test::values_of<float>(std::unique_ptr<Tensor>(kelto::topk_templates(v.get(), 2, 0, true)).get());
  EXPECT_TRUE(std::isnan(top[0]));
  EXPECT_EQ(top[1], 3.0f);
  std::unique_ptr<Tensor> where(kelto::argtopk_templates(v.get(), 2, 0, true));
  EXPECT_EQ(gpu_test::values_of<int64_t>(where.get()), (std::vector<int64_t>{0, 1}));
  std::unique_ptr<Tensor> g(floats({10, 20}));
  std::unique_ptr<Tensor> dv(kelto::topk_grad_templates(v.get(), g.get(), 2, 0, true));
  // The gradients follow the positions found above: 10 goes to position 0 and 20 to position 1,
  // while the elements that were not chosen get 0.
  EXPECT_EQ(gpu_test::values_of<float>(dv.get()), (std::vector<float>{10, 20, 0, 0}));
}

// The two zeros compare equal and are therefore ties, which a stable sort may not reorder. A sort
// on bit patterns would group the negative zeros apart from the positive ones.
TEST_P(OrderingOnEveryDevice, AStableSortKeepsTheOrderOfTheTwoZeros) {
  std::unique_ptr<Tensor> v(floats({0.0f, -0.0f, 1, -0.0f, 0.0f, -1}));
  for (bool descending : {false, true}) {
    const auto sorted =
        gpu_test::values_of<float>(std::unique_ptr<Tensor>(v->sort_all_templates(descending, true)).get());
    std::vector<bool> negative;
    // Comparing the values would hide a swap, as -0 equals +0, so only the sign bits are kept.
    // They also mark where -1 lands: first when ascending, last when descending.
    for (float x : sorted) negative.push_back(std::signbit(x));
    // The zeros come out in their input order, +0, -0, -0, +0, either way.
    const std::vector<bool> expected = descending ? std::vector<bool>{false, false, true, true, false, true}
                                                  : std::vector<bool>{true, false, true, true, false, false};
    EXPECT_EQ(negative, expected) << (descending ? "descending" : "ascending");
  }
}

// Codes 1000 and 1001 name the first and second GPU, and the case name drops the offset, so 1001
// becomes gpu1.
INSTANTIATE_TEST_SUITE_P(Devices, OrderingOnEveryDevice, ::testing::Values(0, 1000, 1001),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           return info.param == 0 ? std::string("host") : "gpu" + std::to_string(info.param - 1000);
                         });

#if defined(KELTO_GPU_EMULATED)
// Sorting along an axis launches work for the elements sorted, whatever the
// number of groups: 64 columns of 256 elements each, sorted along the
// columns, run a few threads per element (filling the result included), not
// a whole-tensor launch per column.
struct SortWorkCase {
  const char* name;
  // Gets the values and a three-row gradient, which most cases ignore, and returns a new tensor
  // that the caller must free.
  std::function<Tensor*(Tensor* values, Tensor* column_grad)> run;
};

class SortWork : public ::testing::TestWithParam<SortWorkCase> {};

TEST_P(SortWork, LaunchesAFewThreadsPerElement) {
  REQUIRE_TWO_GPUS();
  // With 16384 elements, one whole-tensor launch per column would come to 64 threads per element,
  // far above the limit of 6 checked below.
  const int64_t rows = 256, columns = 64, elements = rows * columns;
  std::vector<float> values(static_cast<size_t>(elements)), column_grad(static_cast<size_t>(3 * columns));
  // 1009 is prime and a column has only 256 elements, so the values within a column are all
  // different; they run from -500 to 508.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7919) % 1009) - 500.0f;
  for (size_t i = 0; i < column_grad.size(); ++i) column_grad[i] = static_cast<float>(i + 1);
  std::unique_ptr<Tensor> v(gpu_test::tensor_of<float>({rows, columns}, values, kelto::kFloat32, 1000));
  std::unique_ptr<Tensor> g(gpu_test::tensor_of<float>({3, columns}, column_grad, kelto::kFloat32, 1000));
  // The inputs are already on the GPU at this point, so the difference of the two readings leaves
  // out the work of creating them.
  const unsigned long long before = kelto::emulation::threads_launched();
  std::unique_ptr<Tensor> out(GetParam().run(v.get(), g.get()));
  const unsigned long long launched = kelto::emulation::threads_launched() - before;
  // A call that launched nothing would satisfy the upper bound without having been measured at
  // all.
  EXPECT_GT(launched, 0u);
  EXPECT_LE(launched, static_cast<unsigned long long>(6 * elements)) << launched / elements << " threads per element";
}

// The cases sort along axis 0, where a group's elements lie 64 apart. sort_grad passes the values
// as their own gradient because the shapes agree, and topk_grad uses k = 3 to match the three
// gradient rows.
INSTANTIATE_TEST_SUITE_P(
    AlongColumns, SortWork,
    ::testing::Values(
        SortWorkCase{"sort", [](Tensor* v, Tensor*) { return v->reduced_sort_templates(0, false, true); }},
        SortWorkCase{"argsort", [](Tensor* v, Tensor*) { return v->reduced_argsort_templates(0, true, false); }},
        SortWorkCase{"sort_grad",
                     [](Tensor* v, Tensor*) { return kelto::sort_grad_templates(v, v, 0, false, true); }},
        SortWorkCase{"topk_grad",
                     [](Tensor* v, Tensor* g) { return kelto::topk_grad_templates(v, g, 3, 0, true); }}),
    [](const ::testing::TestParamInfo<SortWorkCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
#endif
