/*
 * Checks the operations that change a tensor's shape or axis order and those that expand it by
 * broadcasting. Operands count up from 0, so element values show whether data was kept in order or
 * moved. Copying forms must leave the operand as it was, while in-place forms must keep the same
 * storage pointer. Broadcasting can hand back an operand itself, which decides whether a test may
 * take ownership of the result. The last suite runs the reshaping and unsqueezing calls against
 * the limit on the number of axes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tensor/tensor_utils_core.h"
#include "support/test_helpers_shapes.h"

using shapes_test::contains;
using shapes_test::error_of;
using shapes_test::iota;
using shapes_test::values_of;

namespace {

TEST(Reshape, CopyKeepsTheOperandAndInPlaceKeepsTheStorage) {
  auto t = iota({2, 3});
  // An extent of -1 is worked out from the element count: 6 here, and 6 / 3 = 2 in the in-place
  // call below.
  std::unique_ptr<Tensor> r(t->reshape_templates({-1}));
  EXPECT_EQ(r->shape, (std::vector<int64_t>{6}));
  EXPECT_EQ(t->shape, (std::vector<int64_t>{2, 3}));
  EXPECT_NE(r->getRawData(), t->getRawData());
  void* storage = t->getRawData();
  t->reshape_inplace_templates({3, -1});
  EXPECT_EQ(t->shape, (std::vector<int64_t>{3, 2}));
  // Strides must be recomputed with the shape; stale strides of {3, 1} would address the wrong
  // elements.
  EXPECT_EQ(t->strides, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(t->getRawData(), storage);
  EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

struct FlattenCase {
  int start, end;
  std::vector<int64_t> shape;
};

class Flatten : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(Flatten, MergesTheAxesBetweenStartAndEnd) {
  auto t = iota({2, 3, 4});
  std::unique_ptr<Tensor> f(t->flatten_templates(GetParam().start, GetParam().end));
  EXPECT_EQ(f->shape, GetParam().shape);
  EXPECT_EQ(values_of<float>(f.get()), values_of<float>(t.get()));
}

// Both ends are included and negative ones count from the last axis, so (-2, -1) equals (1, 2) on
// three axes. Equal ends merge nothing.
INSTANTIATE_TEST_SUITE_P(Axes, Flatten,
                         ::testing::Values(FlattenCase{0, -1, {24}}, FlattenCase{1, 2, {2, 12}},
                                           FlattenCase{-2, -1, {2, 12}}, FlattenCase{0, 1, {6, 4}},
                                           FlattenCase{-1, -1, {2, 3, 4}}));

TEST(Flatten, RefusesEndBeforeStart) {
  auto t = iota({2, 3, 4});
  EXPECT_TRUE(contains(error_of([&] { t->flatten_templates(2, 1); }), "Not correct dim for flatten."));
  EXPECT_TRUE(contains(error_of([&] { t->flatten(2, 1); }), "FUNC: flattenImplWithNdim"));
}

TEST(Squeeze, RemovesAxesOfExtentOne) {
  auto t = iota({1, 3, 1});
  // The temporary pointer lives until the end of the full statement, so its shape can be compared
  // before the tensor is freed.
  EXPECT_EQ(std::unique_ptr<Tensor>(t->squeeze_templates())->shape, (std::vector<int64_t>{3}));
  // Naming an axis whose extent is not 1 is accepted and changes nothing.
  EXPECT_EQ(std::unique_ptr<Tensor>(t->squeeze_templates(1))->shape, (std::vector<int64_t>{1, 3, 1}));
  auto ones = iota({1, 1});
  ones->squeeze_inplace_templates();
  // Removing the last axes leaves a tensor without axes that still holds one element.
  EXPECT_EQ(ones->ndim, 0);
  EXPECT_EQ(ones->numel, 1);
  // An axis equal to the rank is valid and appends the new axis at the end.
  EXPECT_EQ(std::unique_ptr<Tensor>(t->unsqueeze_templates(3))->shape, (std::vector<int64_t>{1, 3, 1, 1}));
  EXPECT_EQ(std::unique_ptr<Tensor>(t->unsqueeze_templates(0))->shape, (std::vector<int64_t>{1, 1, 3, 1}));
}

TEST(Permute, GathersTheElementsInTheNewAxisOrder) {
  auto t = iota({2, 3, 4});
  std::unique_ptr<Tensor> p(t->permute_templates({2, 0, 1}));
  // An assertion stops the test here on a wrong shape, before the loops index into v with it.
  ASSERT_EQ(p->shape, (std::vector<int64_t>{4, 2, 3}));
  const auto v = values_of<float>(p.get());
  // Output axis n comes from input axis dims[n], so output (k, i, j) is input (i, j, k), whose
  // value is i*12 + j*4 + k.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(v[(k * 2 + i) * 3 + j], i * 12 + j * 4 + k);
  std::unique_ptr<Tensor> neg(t->permute_templates({-1, 0, 1}));
  EXPECT_EQ(values_of<float>(neg.get()), v);
  EXPECT_TRUE(contains(error_of([&] { t->permute_templates({0, 0, 1}); }), "dim 0 is not valid "));
  EXPECT_TRUE(contains(error_of([&] { t->permute_templates({0}); }), "permute size 1 not equal to tensor shape 3"));
}

TEST(Permute, InPlaceRewritesTheStorageOrder) {
  auto t = iota({2, 3});
  void* storage = t->getRawData();
  t->permute_inplace_templates({1, 0});
  EXPECT_EQ(t->shape, (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(t->getRawData(), storage);
  // The elements themselves are moved within the same storage, not just viewed through other
  // strides.
  EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{0, 3, 1, 4, 2, 5}));
}

TEST(Transpose, ReversesAxesAndRefusesRankOne) {
  auto t = iota({2, 3, 4});
  std::unique_ptr<Tensor> r(t->transpose_templates());
  EXPECT_EQ(r->shape, (std::vector<int64_t>{4, 3, 2}));
  EXPECT_EQ(values_of<float>(r.get())[1], 12);  // (0,0,1) came from (1,0,0)
  auto v = iota({3});
  EXPECT_TRUE(contains(error_of([&] { v->transpose_templates(); }), "shape < 2, can not transpose."));
}

TEST(SwapAxis, ExchangesTwoAxes) {
  auto t = iota({2, 3});
  std::unique_ptr<Tensor> s(t->swapaxis_templates(0, 1));
  EXPECT_EQ(values_of<float>(s.get()), (std::vector<float>{0, 3, 1, 4, 2, 5}));
  // Swapping an axis with itself still returns a separate tensor, which the pointer can own.
  std::unique_ptr<Tensor> same(t->swapaxis_templates(1, 1));
  EXPECT_EQ(values_of<float>(same.get()), values_of<float>(t.get()));
  // Negative axes are refused here, although permute accepts them.
  EXPECT_TRUE(contains(error_of([&] { t->swapaxis_templates(-1, 0); }), "Invalid axis,axis should >=0 "));
  EXPECT_TRUE(contains(error_of([&] { t->swapaxis_templates(0, 2); }), "Invalid axis"));
}

TEST(Broadcast, ExpandsToATargetShape) {
  auto row = iota({3});
  std::unique_ptr<Tensor> two(Tensor::broadcast_to_templates(row.get(), {2, 3}));
  EXPECT_EQ(values_of<float>(two.get()), (std::vector<float>{0, 1, 2, 0, 1, 2}));
  auto col = iota({3, 1});
  std::unique_ptr<Tensor> wide(Tensor::broadcast_to_templates(col.get(), {3, 4}));
  // Index 5 is row 1, column 1 of the expanded tensor, which repeats the value 1 of that row.
  EXPECT_EQ(values_of<float>(wide.get())[5], 1);
  EXPECT_EQ(col->shape, (std::vector<int64_t>{3, 1}));
  // Shapes are aligned from the last axis, so the operand's 3 meets the target's 2 at dimension 1.
  EXPECT_EQ(error_of([&] { Tensor::broadcast_to_templates(row.get(), {3, 2}); }),
            "Kelto runtimeError:  The expanded size : ( 3, 2 )  must match the input shape: ( 3 )  at non-singleton "
            "dimension 1.");
  auto m = iota({2, 3});
  EXPECT_TRUE(contains(error_of([&] { Tensor::broadcast_to_templates(m.get(), {3}); }), "reference shape's size"));
}

TEST(Broadcast, BringsTwoTensorsToTheirCommonShape) {
  auto a = iota({2, 1}), b = iota({1, 3});
  auto pair = Tensor::broadcast_templates(a.get(), b.get());
  std::unique_ptr<Tensor> pa(pair[0]), pb(pair[1]);
  EXPECT_EQ(pa->shape, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(values_of<float>(pa.get()), (std::vector<float>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(values_of<float>(pb.get()), (std::vector<float>{0, 1, 2, 0, 1, 2}));
  auto c = iota({4, 2, 3}), d = iota({3});
  auto pair2 = Tensor::broadcast_templates(c.get(), d.get());
  // Both results are owned here, so c must come back as a separate tensor though it already has
  // the common shape; returning c itself would free it twice.
  std::unique_ptr<Tensor> pc(pair2[0]), pd(pair2[1]);
  EXPECT_EQ(pd->shape, (std::vector<int64_t>{4, 2, 3}));
  auto same = Tensor::broadcast_templates(a.get(), a.get());
  // With equal shapes the operand itself is returned, so the result must not be put in a
  // unique_ptr.
  EXPECT_EQ(same[0], a.get());
  auto e = iota({2, 3}), f = iota({4, 3}), g = iota({2});
  // The line numbers in the messages tell the refusal for equal ranks from the one for different
  // ranks.
  EXPECT_TRUE(contains(error_of([&] { Tensor::broadcast_templates(e.get(), f.get()); }), "LINE: 775"));
  EXPECT_TRUE(contains(error_of([&] { Tensor::broadcast_templates(e.get(), g.get()); }), "LINE: 862"));
  Tensor scalar({}, 6);
  *static_cast<float*>(scalar.getRawData()) = 7;
  auto s = Tensor::broadcast_templates(&scalar, e.get());
  std::unique_ptr<Tensor> ps(s[0]);
  // Beside a scalar the other operand comes back as itself, so just the expanded scalar is owned
  // by the test.
  EXPECT_EQ(s[1], e.get());
  EXPECT_EQ(values_of<float>(ps.get()), std::vector<float>(6, 7));
}

// Every shape change that could give a tensor more axes than the constructor
// accepts refuses with the constructor's message and leaves its operand as it
// was; nineteen axes stay accepted.
struct AxisLimitCase {
  std::string name;
  // Axes of the operand that the change takes to `axes` axes.
  int operand_axes_below;
  std::function<void(Tensor*, int axes)> change;
};

// GoogleTest uses this to show the case by name in its output; otherwise it would print the
// struct's raw bytes.
void PrintTo(const AxisLimitCase& c, std::ostream* os) { *os << c.name; }

class AxisLimit : public ::testing::TestWithParam<AxisLimitCase> {
 protected:
  // Every extent is 1, so the tensor holds one element and can take any number of axes of extent
  // 1. A value of 0 starts from a single axis; a value of 1 starts one short, so unsqueezing from
  // 19 axes would reach 20.
  static std::unique_ptr<Tensor> operand(int axes) {
    const int below = GetParam().operand_axes_below;
    return std::make_unique<Tensor>(std::vector<int64_t>(below == 0 ? 1 : axes - below, 1), 6);
  }
};

TEST_P(AxisLimit, MoreThanNineteenAxesAreRefusedAsByTheConstructor) {
  auto t = operand(20);
  const std::vector<int64_t> before = t->shape;
  EXPECT_EQ(error_of([&] { GetParam().change(t.get(), 20); }), "Kelto runtimeError: shape.size() 20 not supported");
  // The in-place forms must refuse before touching the shape or the axis count.
  EXPECT_EQ(t->shape, before);
  EXPECT_EQ(t->ndim, static_cast<int>(before.size()));
  auto u = operand(19);
  EXPECT_EQ(error_of([&] { GetParam().change(u.get(), 19); }), "<no error>");
}

INSTANTIATE_TEST_SUITE_P(
    ShapeChanges, AxisLimit,
    ::testing::Values(
        AxisLimitCase{"reshape_templates", 0,
                      [](Tensor* t, int axes) { std::unique_ptr<Tensor>(t->reshape_templates(std::vector<int>(axes, 1))); }},
        AxisLimitCase{"reshape", 0,
                      [](Tensor* t, int axes) { std::unique_ptr<Tensor>(t->reshape(std::vector<int64_t>(axes, 1))); }},
        AxisLimitCase{"reshape_inplace_templates", 0,
                      [](Tensor* t, int axes) { t->reshape_inplace_templates(std::vector<int>(axes, 1)); }},
        AxisLimitCase{"reshape_in_place", 0, [](Tensor* t, int axes) { t->reshape_(std::vector<int64_t>(axes, 1)); }},
        AxisLimitCase{"unsqueeze_templates", 1, [](Tensor* t, int) { std::unique_ptr<Tensor>(t->unsqueeze_templates(0)); }},
        AxisLimitCase{"unsqueeze", 1, [](Tensor* t, int) { std::unique_ptr<Tensor>(t->unsqueeze(0)); }},
        AxisLimitCase{"unsqueeze_in_place", 1, [](Tensor* t, int) { t->unsqueeze_(0); }}),
    [](const ::testing::TestParamInfo<AxisLimitCase>& info) { return info.param.name; });

}  // namespace
