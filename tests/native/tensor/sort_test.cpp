#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_sort.h"
#include "reduce_test_util.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using namespace reduce_test;
using P = std::unique_ptr<Tensor>;

TEST(Sort, AlongAnAxisAndOverAllElements) {
  P t = make<int32_t>({2, 3}, 4, {30, 10, 20, 5, 50, 40});
  EXPECT_EQ(values_of<int64_t>(P(t->reduced_argsort_templates(1, false, true))), (std::vector<int64_t>{1, 2, 0, 0, 2, 1}));
  EXPECT_EQ(values_of<int64_t>(P(t->argsort_all_templates(false, true))), (std::vector<int64_t>{3, 1, 2, 0, 5, 4}));
  P c = make<int32_t>({3, 2}, 4, {5, 1, 3, 4, 9, 0});
  EXPECT_EQ(values_of<int32_t>(P(c->reduced_sort_templates(0, false, true))), (std::vector<int32_t>{3, 0, 5, 1, 9, 4}));
  P d = make<float>({3}, 6, {3, 1, 2});
  EXPECT_EQ(values_of<float>(P(d->reduced_sort_templates(0, true, false))), (std::vector<float>{3, 2, 1}));
  EXPECT_EQ(values_of<int64_t>(P(d->reduced_argsort_templates(0, true, false))), (std::vector<int64_t>{0, 2, 1}));
}

TEST(Sort, StableTiesAndByteOrdering) {
  P ties = make<int32_t>({4}, 4, {2, 1, 2, 1});
  EXPECT_EQ(values_of<int64_t>(P(ties->reduced_argsort_templates(0, false, true))), (std::vector<int64_t>{1, 3, 0, 2}));
  EXPECT_EQ(values_of<int64_t>(P(ties->reduced_argsort_templates(0, true, true))), (std::vector<int64_t>{0, 2, 1, 3}));
  P b = make<bool>({3}, 0, {true, false, true});
  EXPECT_EQ(values_of<int64_t>(P(b->reduced_argsort_templates(0, true, true))), (std::vector<int64_t>{0, 2, 1}));
  P u = make<uint8_t>({2}, 1, {200, 100});
  EXPECT_EQ(values_of<uint8_t>(P(u->reduced_sort_templates(0, false, true))), (std::vector<uint8_t>{100, 200}));
  P zeros = make<float>({2}, 6, {0.0f, -0.0f});
  auto z = values_of<float>(P(zeros->reduced_sort_templates(0, true, true)));
  EXPECT_FALSE(std::signbit(z[0]));
  EXPECT_TRUE(std::signbit(z[1]));
}

// NaN sorts after every number ascending and before every number descending,
// in both the values and the positions.
TEST(Sort, NaNHasAPlace) {
  std::vector<float> v{NAN, 3, 1, NAN, 2, 0, 5, NAN, 4};
  P t = make<float>({9}, 6, v);
  auto up = values_of<float>(P(t->reduced_sort_templates(0, false, false)));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(up[i], static_cast<float>(i));
  for (int i = 6; i < 9; ++i) EXPECT_TRUE(std::isnan(up[i]));
  auto down = values_of<int64_t>(P(t->reduced_argsort_templates(0, true, true)));
  EXPECT_EQ(down, (std::vector<int64_t>{0, 3, 7, 6, 8, 1, 4, 2, 5}));
}

TEST(Sort, RefusesBadAxesAndComplex) {
  P t = make<int32_t>({2, 3}, 4, std::vector<int32_t>(6, 0));
  EXPECT_THROW(P(t->reduced_sort_templates(2, false, true)), std::runtime_error);
  EXPECT_THROW(P(t->reduced_sort_templates(-1, false, true)), std::runtime_error);
  P c = make<c64>({2}, 8, {c64(1, 0), c64(0, 1)});
  EXPECT_THROW(P(c->reduced_sort_templates(0, false, true)), std::invalid_argument);
}

TEST(Sort, EmptyGroupIsRefused) {
  P t = make<int32_t>({2}, 4, {2, 1});
  P out = make<int32_t>({2}, 4, {0, 0});
  ReduceDescriptor2 rd({0}, false, 0);
  rd.index_groups = {{}};
  EXPECT_THROW(cpu_sort_templates(t.get(), out.get(), &rd, false, true), std::runtime_error);
}

TEST(TopK, ValuesPositionsAndBounds) {
  P t = make<int32_t>({4}, 4, {3, 1, 3, 2});
  EXPECT_EQ(values_of<int32_t>(P(kelto::topk_templates(t.get(), 2, -1, true))), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(values_of<int64_t>(P(kelto::argtopk_templates(t.get(), 2, -1, true))), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(values_of<int32_t>(P(kelto::topk_templates(t.get(), 2, 0, false))), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(values_of<int64_t>(P(kelto::argtopk_templates(t.get(), 2, 0, false))), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(values_of<int32_t>(P(kelto::topk_templates(t.get(), 4, 0, false))), (std::vector<int32_t>{1, 2, 3, 3}));
  for (int k : {0, -1, 5}) EXPECT_THROW(P(kelto::topk_templates(t.get(), k, 0, true)), std::runtime_error) << k;
  P b = make<bool>({2}, 0, {true, false});
  EXPECT_THROW(P(kelto::topk_templates(b.get(), 9, 7, true)), std::runtime_error);
  P m = make<float>({2, 3}, 6, {1, 5, 2, 7, 0, 9});
  P cols(kelto::topk_templates(m.get(), 1, 0, true));
  EXPECT_EQ(cols->shape, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(values_of<float>(cols), (std::vector<float>{7, 5, 9}));
}

TEST(TopK, GradientRoutesToTheChosenPositions) {
  P t = make<float>({4}, 6, {3, 1, 3, 2});
  P g = make<float>({2}, 6, {7, 9});
  EXPECT_EQ(values_of<float>(P(kelto::topk_grad_templates(t.get(), g.get(), 2, 0, true))),
            (std::vector<float>{7, 0, 9, 0}));
  P v = make<float>({4}, 6, {1, 3, 3, 2});
  EXPECT_EQ(values_of<float>(P(kelto::topk_grad_templates(v.get(), g.get(), 2, 0, true))),
            (std::vector<float>{0, 7, 9, 0}));
  P wrong = make<float>({3}, 6, {1, 2, 3});
  EXPECT_THROW(P(kelto::topk_grad_templates(t.get(), wrong.get(), 2, 0, true)), std::runtime_error);
}

TEST(SortGrad, RoutesBackThroughThePermutation) {
  P v = make<float>({3}, 6, {3, 1, 2});
  P g = make<float>({3}, 6, {10, 20, 30});
  EXPECT_EQ(values_of<float>(P(kelto::sort_grad_templates(v.get(), g.get(), 0, false, true))),
            (std::vector<float>{30, 10, 20}));
  EXPECT_EQ(values_of<float>(P(kelto::sort_grad_templates(v.get(), g.get(), 0, true, true))),
            (std::vector<float>{10, 30, 20}));
  P ties = make<float>({3}, 6, {5, 5, 1});
  EXPECT_EQ(values_of<float>(P(kelto::sort_grad_templates(ties.get(), g.get(), 0, false, true))),
            (std::vector<float>{20, 30, 10}));
  P i8 = make<int8_t>({3}, 2, {2, 1, 2});
  P h = make<int8_t>({3}, 2, {4, 5, 6});
  EXPECT_EQ(values_of<int8_t>(P(kelto::sort_grad_templates(i8.get(), h.get(), 0, false, true))),
            (std::vector<int8_t>{5, 4, 6}));
  P other_dtype = make<double>({3}, 7, {1, 2, 3});
  EXPECT_THROW(P(kelto::sort_grad_templates(v.get(), other_dtype.get(), 0, false, true)), std::runtime_error);
}

}  // namespace
