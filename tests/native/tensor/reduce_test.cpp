#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_reduce.h"
#include "reduce_test_util.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_reduce.h"
#include "utils/convert.h"

namespace {

using namespace reduce_test;
using P = std::unique_ptr<Tensor>;

P on_axis_result(Tensor* in, int axis, int64_t dtype, ReduceDescriptor2& rd) {
  rd.build(in->shape);
  return P(kelto::empty_result(rd.output_shape, 0, dtype));
}

TEST(Sum, AccumulatesInTheElementType) {
  P b = make<bool>({2}, 0, {true, true}), s8 = make<int8_t>({2}, 2, {100, 100});
  P ob = make<bool>({}, 0, {false}), o8 = make<int8_t>({}, 2, {0});
  cpu_sum_templates(b.get(), ob.get(), nullptr);
  cpu_sum_templates(s8.get(), o8.get(), nullptr);
  EXPECT_EQ(values_of<bool>(ob)[0], true);
  EXPECT_EQ(values_of<int8_t>(o8)[0], -56);
  // 16777217 float32 ones sum to 16777216 in storage order.
  P ones = make<float>({16777217}, 6, std::vector<float>(16777217, 1.0f));
  EXPECT_EQ(values_of<float>(P(ones->sum_templates()))[0], 16777216.0f);
}

TEST(Sum, FrontEndWidensIntegersAndReducesSeveralAxes) {
  P t = make<int32_t>({2, 3, 4}, 4, [] {
    std::vector<int32_t> v(24);
    for (int i = 0; i < 24; ++i) v[i] = i;
    return v;
  }());
  P s(t->sum_templates({0, 2}, false));
  EXPECT_EQ(s->dtype, 5);
  EXPECT_EQ(s->shape, (std::vector<int64_t>{3}));
  EXPECT_EQ(values_of<int64_t>(s), (std::vector<int64_t>{60, 92, 124}));
  P all(t->sum_templates());
  EXPECT_EQ(all->ndim, 0);
  EXPECT_EQ(values_of<int64_t>(all)[0], 276);
}

TEST(Mean, GroupsAndWholeTensor) {
  P i = make<int32_t>({2}, 4, {-3, 0});
  ReduceDescriptor2 rd({0}, false, 0);
  P oi = on_axis_result(i.get(), 0, 4, rd);
  cpu_mean_templates(i.get(), oi.get(), &rd);
  EXPECT_EQ(values_of<int32_t>(oi)[0], -1);
  P c = make<c64>({2}, 8, {c64(1, 2), c64(3, 4)});
  P m(c->mean_templates());
  EXPECT_EQ(values_of<c64>(m)[0].real, 2.0f);
  EXPECT_EQ(values_of<c64>(m)[0].imag, 3.0f);
  P i64 = make<int64_t>({2}, 5, {1, 2});
  EXPECT_THROW(P(i64->mean_templates()), std::runtime_error);
}

struct SpreadCase {
  int64_t dtype;
  std::vector<double> values;  // complex: pairs
  bool unbiased, take_sqrt;
  double expected;
};

class Spread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(Spread, MatchesTheWorkedValue) {
  const SpreadCase& c = GetParam();
  P in;
  const int64_t n = static_cast<int64_t>(c.dtype >= 8 ? c.values.size() / 2 : c.values.size());
  const int64_t out_dtype = c.dtype >= 8 ? c.dtype - 2 : c.dtype;
  kelto::dispatch_dtype_or_throw(c.dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    std::vector<T> v(n);
    for (int64_t k = 0; k < n; ++k) {
      if constexpr (kelto::is_complex_scalar<T>::value) {
        v[k] = T(c.values[2 * k], c.values[2 * k + 1]);
      } else {
        v[k] = static_cast<T>(c.values[k]);
      }
    }
    in = make<T>({n}, c.dtype, v);
  });
  P out(kelto::empty_result({}, 0, out_dtype));
  cpu_var_std_templates(in.get(), out.get(), c.unbiased, nullptr, c.take_sqrt);
  double got = 0;
  kelto::dispatch_dtype_or_throw(out_dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!kelto::is_complex_scalar<T>::value) got = static_cast<double>(values_of<T>(out)[0]);
  });
  EXPECT_NEAR(got, c.expected, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, Spread,
    ::testing::Values(SpreadCase{6, {1, 2, 3, 4}, false, false, 1.25}, SpreadCase{6, {1, 2, 3, 4}, true, false, 1.6666666},
                      SpreadCase{6, {1, 2, 3, 4}, false, true, 1.118034},
                      SpreadCase{8, {1, 1, 3, 3}, false, false, 2.0}, SpreadCase{8, {1, 1, 3, 3}, true, false, 4.0},
                      SpreadCase{8, {1, 1, 3, 3}, true, true, 2.0}, SpreadCase{4, {1, 2}, false, false, 0},
                      SpreadCase{4, {1, 2}, true, false, 1}, SpreadCase{3, {3, 4, 5, 6}, false, true, 1},
                      SpreadCase{0, {1, 0}, true, false, 1}, SpreadCase{0, {1, 0}, false, false, 0},
                      // A zero divisor of an integer variance gives 0 instead of a division trap.
                      SpreadCase{4, {7}, true, false, 0}));

TEST(Spread, FrontEndGivesRealResultsForComplexInput) {
  P c = make<c64>({2, 2}, 8, {c64(1, 1), c64(3, 3), c64(0, 0), c64(0, 2)});
  P v(c->var_templates({1}, false, false));
  EXPECT_EQ(v->dtype, 6);
  EXPECT_EQ(values_of<float>(v), (std::vector<float>{2.0f, 1.0f}));
}

TEST(Median, WorkedValues) {
  EXPECT_EQ(values_of<double>(P(make<double>({3}, 7, {3, 1, 2})->median_templates()))[0], 2.0);
  EXPECT_EQ(values_of<float>(P(make<float>({4}, 6, {4, 1, 3, 2})->median_templates()))[0], 2.5f);
  EXPECT_EQ(values_of<int32_t>(P(make<int32_t>({2}, 4, {5, 3})->median_templates()))[0], 3);
  EXPECT_EQ(values_of<int32_t>(P(make<int32_t>({2}, 4, {1, 1})->median_templates()))[0], 0);
  EXPECT_EQ(values_of<int64_t>(P(make<int64_t>({2}, 5, {-3, -3})->median_templates()))[0], -2);
  P m = make<int16_t>({2, 3}, 3, {1, 9, 5, 2, 8, 4});
  EXPECT_EQ(values_of<int16_t>(P(m->median_templates({1}, false))), (std::vector<int16_t>{5, 4}));
  EXPECT_EQ(values_of<int16_t>(P(m->median_templates({0}, false))), (std::vector<int16_t>{1, 8, 4}));
  // NaN sorts last, so a median with NaN still picks from the numbers.
  EXPECT_EQ(values_of<float>(P(make<float>({3}, 6, {NAN, 1, 2})->median_templates()))[0], 2.0f);
}

TEST(Extrema, FirstPositionWinsAndNaNIsNeverChosen) {
  EXPECT_EQ(make<int32_t>({4}, 4, {3, 7, 7, 1})->argmax_dtypes(), 1);
  EXPECT_EQ(make<int32_t>({3}, 4, {2, 1, 1})->argmin_dtypes(), 1);
  P f = make<float>({4}, 6, {1, NAN, 3, 3});
  EXPECT_EQ(values_of<float>(P(f->max_templates()))[0], 3.0f);
  EXPECT_EQ(f->argmax_dtypes(), 2);
  EXPECT_EQ(values_of<float>(P(make<float>({2}, 6, {NAN, NAN})->max_templates()))[0], -FLT_MAX);
  P m = make<int32_t>({2, 3}, 4, {1, 5, 5, 9, 0, 9});
  P a(m->argmax_dtypes({1}, false));
  EXPECT_EQ(a->dtype, 4);
  EXPECT_EQ(values_of<int32_t>(a), (std::vector<int32_t>{1, 0}));
  P b = make<bool>({3}, 0, {true, false, true});
  EXPECT_EQ(b->argmin_dtypes(), 1);
}

TEST(Extrema, ResultDoesNotDependOnTheTeamSize) {
  std::mt19937 gen(3);
  std::vector<int32_t> v(100003);
  for (auto& x : v) x = static_cast<int32_t>(gen() % 1000);
  P t = make<int32_t>({100003}, 4, v);
  omp_set_num_threads(1);
  const int64_t serial = t->argmax_dtypes();
  omp_set_num_threads(4);
  EXPECT_EQ(t->argmax_dtypes(), serial);
  EXPECT_EQ(serial, std::max_element(v.begin(), v.end()) - v.begin());
}

TEST(Extrema, ComplexInputIsRefused) {
  P c = make<c64>({1}, 8, {c64(1, 1)});
  EXPECT_THROW(P(c->max_templates()), std::runtime_error);
  EXPECT_THROW(P(c->min_dtypes()), std::runtime_error);
  EXPECT_THROW(delete cpu_max_dtypes(c.get()), std::invalid_argument);
}

TEST(AxisForms, RefuseOtherThanOneAxis) {
  P t = make<float>({2, 3}, 6, std::vector<float>(6, 1));
  try {
    P(t->mean_templates({0, 1}, false));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("The number of axis size should be 1. But the axis.size() now is 2"),
              std::string::npos);
  }
  EXPECT_THROW(P(t->max_templates({}, false)), std::runtime_error);
}

TEST(Cumsum, PrefixSumsAlongTheAxis) {
  P f = make<float>({2, 2}, 6, {1, 2, 3, 4});
  EXPECT_EQ(values_of<float>(P(kelto::cumsum_templates(f.get(), 0))), (std::vector<float>{1, 2, 4, 6}));
  EXPECT_EQ(values_of<float>(P(kelto::cumsum_templates(f.get(), -1))), (std::vector<float>{1, 3, 3, 7}));
  P i = make<int32_t>({3}, 4, {1, 2, 3});
  P ci(kelto::cumsum_templates(i.get(), 0));
  EXPECT_EQ(ci->dtype, 5);
  EXPECT_EQ(values_of<int64_t>(ci), (std::vector<int64_t>{1, 3, 6}));
  P u = make<uint8_t>({2}, 1, {200, 100});
  ReduceDescriptor2 rd({0}, true, 0);
  rd.build(u->shape);
  P ou(kelto::empty_result({2}, 0, 1));
  cpu_cumsum_templates(u.get(), ou.get(), &rd);
  EXPECT_EQ(values_of<uint8_t>(ou), (std::vector<uint8_t>{200, 44}));
  P c = make<c64>({2}, 8, {c64(1, 1), c64(2, -1)});
  auto cc = values_of<c64>(P(kelto::cumsum_templates(c.get(), 0)));
  EXPECT_EQ(cc[1].real, 3.0f);
  EXPECT_EQ(cc[1].imag, 0.0f);
  EXPECT_THROW(P(kelto::cumsum_templates(f.get(), 2)), std::runtime_error);
  EXPECT_THROW(P(kelto::cumsum_templates(f.get(), -3)), std::runtime_error);
}

TEST(Cumsum, GradientAddsSuffixSums) {
  P g = make<float>({4}, 6, {1, 1, 1, 1});
  EXPECT_EQ(values_of<float>(P(kelto::cumsumgrad_templates(g.get(), 0))), (std::vector<float>{4, 3, 2, 1}));
  P into = make<float>({4}, 6, {1, 0, 0, 0});
  ReduceDescriptor2 rd({0}, true, 0);
  rd.build({4});
  cpu_cumsumgrad_templates(g.get(), into.get(), &rd);
  EXPECT_EQ(values_of<float>(into), (std::vector<float>{5, 3, 2, 1}));
}

TEST(LogSoftmax, SlicesAndGradient) {
  P x = make<float>({3}, 6, {1, 2, 3});
  P y(kelto::log_softmax_templates(x.get(), 0));
  auto v = values_of<float>(y);
  EXPECT_NEAR(v[0], -2.4076059f, 1e-6);
  EXPECT_NEAR(v[2], -0.40760595f, 1e-6);
  P g = make<float>({3}, 6, {1, 0, 0});
  auto d = values_of<float>(P(kelto::log_softmax_grad_templates(g.get(), y.get(), 0)));
  EXPECT_NEAR(d[0], 0.9099694f, 1e-6);
  EXPECT_NEAR(d[1], -0.2447285f, 1e-6);
  P inf = make<double>({2}, 7, {-INFINITY, -INFINITY});
  auto w = values_of<double>(P(kelto::log_softmax_templates(inf.get(), 0)));
  EXPECT_TRUE(std::isnan(w[0]) && std::isnan(w[1]));
  P cols = make<float>({2, 2}, 6, {0, 0, 0, 0});
  for (float e : values_of<float>(P(kelto::log_softmax_templates(cols.get(), -2)))) EXPECT_NEAR(e, -0.6931472f, 1e-6);
  P i = make<int32_t>({2}, 4, {1, 2});
  EXPECT_THROW(P(kelto::log_softmax_templates(i.get(), 0)), std::runtime_error);
}

TEST(Flip, ReversesListedAxesOnce) {
  P t = make<int32_t>({2, 3}, 4, {1, 2, 3, 4, 5, 6});
  auto flip = [&](std::vector<int> axes) { return values_of<int32_t>(P(t->flip_templates(axes))); };
  EXPECT_EQ(flip({0}), (std::vector<int32_t>{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(flip({-1}), (std::vector<int32_t>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(flip({0, 1}), (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(flip({1, 1}), flip({1}));
  EXPECT_EQ(flip({}), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_THROW(flip({2}), std::runtime_error);
}

TEST(L2Norm, AxisWholeAndGradient) {
  P t = make<float>({2, 2}, 6, {3, 4, 0, 0});
  auto ns = t->l2_norm_templates(1, false);
  P N(ns[0]), S(ns[1]);
  EXPECT_EQ(values_of<float>(S), (std::vector<float>{25, 0}));
  EXPECT_NEAR(values_of<float>(N)[0], 5.0f, 1e-6);
  EXPECT_NEAR(values_of<float>(N)[1], 0.00031622776f, 1e-9);
  P c = make<c64>({1, 2}, 8, {c64(3, 4), c64(0, 0)});
  auto cn = c->l2_norm_templates(1, false);
  P cN(cn[0]), cS(cn[1]);
  EXPECT_EQ(cN->dtype, 6);
  EXPECT_EQ(values_of<float>(cS)[0], 25.0f);
  EXPECT_EQ(values_of<float>(P(c->l2_norm_templates()))[0], 5.0f);
  P i = make<int32_t>({3}, 4, {1, 1, 1});
  P io(kelto::empty_result({}, 0, 4));
  cpu_l2_norm_templates(i.get(), io.get());
  EXPECT_EQ(values_of<int32_t>(io)[0], 1);
  P x = make<float>({1, 2}, 6, {3, 4});
  P up = make<float>({1}, 6, {1}), sums = make<float>({1}, 6, {25});
  auto gx = values_of<float>(P(x->l2_norm_grad_templates(up.get(), sums.get(), 1)));
  EXPECT_NEAR(gx[0], 0.6f, 1e-6);
  EXPECT_NEAR(gx[1], 0.8f, 1e-6);
  // A complex input takes real upstream gradients and sums.
  P cx = make<c64>({1, 1}, 8, {c64(3, 4)});
  auto gc = values_of<c64>(P(cx->l2_norm_grad_templates(up.get(), sums.get(), 1)));
  EXPECT_NEAR(gc[0].real, 0.6f, 1e-6);
  EXPECT_NEAR(gc[0].imag, 0.8f, 1e-6);
  P short_sums = make<float>({1}, 6, {25});
  P wide = make<float>({2, 2}, 6, {1, 2, 3, 4});
  EXPECT_THROW(P(wide->l2_norm_grad_templates(up.get(), short_sums.get(), 1)), std::runtime_error);
}

TEST(MeanAllGrad, FillsTheQuotient) {
  P g = make<float>({1}, 6, {6});
  EXPECT_EQ(values_of<float>(P(kelto::mean_all_grad(g.get(), {2, 3}))), std::vector<float>(6, 1.0f));
  P c = make<c128>({1}, 9, {c128(2, 4)});
  auto v = values_of<c128>(P(kelto::mean_all_grad(c.get(), {2})));
  EXPECT_EQ(v[1].real, 1.0);
  EXPECT_EQ(v[1].imag, 2.0);
  P i = make<int32_t>({1}, 4, {6});
  EXPECT_EQ(values_of<int32_t>(P(kelto::mean_all_grad(i.get(), {3}))), std::vector<int32_t>(3, 0));
}

}  // namespace
