/*
 * Checks the host random fills by replaying the same seed through a standard mt19937_64 and
 * comparing the results exactly, so the order of draws and of arithmetic is part of what is fixed
 * here. The seed, the profile counters and the shape registry are shared by the whole process;
 * tests therefore reset the seed, compare counters by difference or put back what they change. A
 * set seed restarts the stream for each fill, while seed 0 means unseeded. The last tests cover
 * the generator's offsets, multinomial sampling, the profile output and the printed tensor
 * description.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "hardware/cpu/cpu_generator.h"
#include "hardware/cpu/cpu_multinomial.h"
#include "hardware/cpu/cpu_profiler.h"
#include "memory/random.h"
#include "support/test_helpers_shapes.h"
#include "utils/profile.h"

using shapes_test::contains;
using shapes_test::error_of;
using shapes_test::values_of;

namespace {

using Ptr = std::unique_ptr<Tensor>;

// Restores "no seed" after each test.
class Seeded : public ::testing::Test {
 protected:
  void TearDown() override { set_random_seed(0); }
};

// The canonical uniform of the fills, written out from its definition.
template <typename P>
P canonical(std::mt19937_64& e) {
  P u = static_cast<P>(e()) * static_cast<P>(0x1p-64);
  // Converting a draw near 2^64 to P can round up to 2^64 and give exactly 1. Stepping down to the
  // next smaller value keeps the range at [0, 1).
  return u >= 1 ? std::nextafter(P(1), P(0)) : u;
}

TEST_F(Seeded, UniformStreamMatchesTheEngineFormula) {
  set_random_seed(11);
  Ptr t(Tensor::empty_with_dtypes({5}, 0, 6));
  t->fill_rand_uniform_withbound_inplace_templates(-2, 3);
  std::mt19937_64 e(11);
  for (float v : values_of<float>(t.get())) EXPECT_EQ(v, 5.0f * canonical<float>(e) + -2.0f);
  // No new seed is set here, yet the shorter fill must equal the start of the longer one: a seeded
  // fill begins the stream again instead of continuing it.
  Ptr shorter(Tensor::empty_with_dtypes({3}, 0, 6));
  shorter->fill_rand_uniform_withbound_inplace_templates(-2, 3);
  const std::vector<float> longer = values_of<float>(t.get());
  EXPECT_EQ(values_of<float>(shorter.get()), std::vector<float>(longer.begin(), longer.begin() + 3));
}

// The four draws are taken as re0, re1, im0, im1 but stored interleaved, hence the order 0, 2, 1,
// 3 in the comparison.
TEST_F(Seeded, ComplexFillsDrawEveryRealPartFirst) {
  set_random_seed(5);
  Ptr t(Tensor::empty_with_dtypes({2}, 0, 9));
  t->fill_rand_uniform_inplace_templates(2);
  std::mt19937_64 e(5);
  double d[4];
  for (double& x : d) x = canonical<double>(e) * 2;
  EXPECT_EQ(shapes_test::parts_of<double>(t.get()), (std::vector<double>{d[0], d[2], d[1], d[3]}));
}

// Each accepted pair yields two values, the one from the second draw first. Points outside the
// unit circle are redrawn, and so is r = 0, where the logarithm and the division would fail.
TEST_F(Seeded, NormalStreamIsThePolarMethod) {
  set_random_seed(3);
  Ptr t(Tensor::randn_with_dtype({4}, 1.0f, 2.0f, 0, 7));
  std::mt19937_64 e(3);
  std::vector<double> expected;
  while (expected.size() < 4) {
    double a, b, r;
    do {
      a = 2 * canonical<double>(e) - 1;
      b = 2 * canonical<double>(e) - 1;
      r = a * a + b * b;
    } while (r > 1 || r == 0);
    const double m = std::sqrt(-2 * std::log(r) / r);
    expected.push_back(b * m * 2 + 1);
    expected.push_back(a * m * 2 + 1);
  }
  EXPECT_EQ(values_of<double>(t.get()), expected);
  const uint64_t calls = prof_fill_rand_normal_calls;
  t->fill_rand_normal_inplace_templates(1, 2, true);
  EXPECT_EQ(values_of<double>(t.get()), expected);
  EXPECT_EQ(prof_fill_rand_normal_calls, calls + 1);
}

// Thresholds 0 and 1 hold for whatever is drawn, since draws lie in [0, 1). For the complex tensor
// the first three draws pair with the next three: the real part tests their difference and the
// imaginary part their sum.
TEST_F(Seeded, BinaryFillThresholdsTheDraws) {
  Ptr t(Tensor::empty_with_dtypes({64}, 0, 6));
  t->fill_rand_binary_inplace_templates(0);
  EXPECT_EQ(values_of<float>(t.get()), std::vector<float>(64, 1));
  t->fill_rand_binary_inplace_templates(1);
  EXPECT_EQ(values_of<float>(t.get()), std::vector<float>(64, 0));
  auto c = shapes_test::host_tensor<float>({3}, {0, 0, 0, 0, 0, 0}, 8);
  set_random_seed(9);
  binary_dtype_cpu_impl(c->getRawData(), c->options, 0, 1, 1, 0.5f);
  std::mt19937_64 e(9);
  float u[6];
  for (float& x : u) x = canonical<float>(e);
  const auto parts = shapes_test::parts_of<float>(c.get());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[2 * i], 0.5f <= u[i] - u[3 + i] ? 1.0f : 0.0f);
    EXPECT_EQ(parts[2 * i + 1], 0.5f <= u[i] + u[3 + i] ? 1.0f : 0.0f);
  }
}

TEST_F(Seeded, RefusesOtherDtypesAndUnseededCallsDiffer) {
  Ptr i(Tensor::zeros_with_dtypes({3}, 0, 4));
  EXPECT_EQ(error_of([&] { i->fill_rand_uniform_inplace_templates(1); }),
            "Kelto runtimeError: cpu_uniform_templates_impl not support dtype\n");
  // Unlike the uniform fill above, the normal fill doesn't raise an error for this dtype; it
  // leaves the zeros in place.
  i->fill_rand_normal_inplace_templates(0, 1, false);
  EXPECT_EQ(values_of<int32_t>(i.get()), std::vector<int32_t>(3, 0));
  EXPECT_TRUE(contains(error_of([] { Tensor::randu_with_dtype({2}, 0, 1, 0, 5); }), "randu only support float"));
  Ptr a(Tensor::randu_with_dtype({16}, 0, 1, 0, 6)), b(Tensor::randu_with_dtype({16}, 0, 1, 0, 6));
  EXPECT_NE(values_of<float>(a.get()), values_of<float>(b.get()));
}

// Each call returns the offset from before its own step, so the step of 5 returns 3 and leaves 8.
TEST(Generator, OffsetsAdvanceUnderOneSeed) {
  kelto::generator::Generator g(0, 1234);
  EXPECT_EQ(g.IncrementOffset(1), (std::pair<uint64_t, uint64_t>{1234, 0}));
  EXPECT_EQ(g.IncrementOffset(1).second, 1u);
  EXPECT_EQ(g.IncrementOffset(1).second, 2u);
  EXPECT_EQ(g.IncrementOffset(5).second, 3u);
  EXPECT_EQ(g.GetState().offset_, 8u);
  // Below 2^53 a seed converts to double without loss.
  for (int k = 0; k < 8; ++k) EXPECT_LT(kelto::generator::GetRandomSeed(), uint64_t{1} << 53);
  auto e1 = kelto::generator::GetCPURandomEngine(7), e2 = kelto::generator::GetCPURandomEngine(7);
  EXPECT_EQ((*e1)(), (*e2)());
}

TEST_F(Seeded, MultinomialDrawsDistinctCategories) {
  set_random_seed(21);
  auto w = shapes_test::floats({3}, {0.2f, 0.3f, 0.5f});
  // Drawing 3 of 3 categories without replacement must give each one once. Their order is random,
  // so they are sorted before comparing.
  Ptr all(Tensor::multinomial_templates(w.get(), 3));
  auto v = values_of<int64_t>(all.get());
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<int64_t>{0, 1, 2}));
  auto rows = shapes_test::floats({2, 2}, {0.5f, 0.5f, 1, 0});
  Ptr r(Tensor::multinomial_templates(rows.get(), 1));
  EXPECT_EQ(values_of<int64_t>(r.get())[1], 0);
  // Weights needn't sum to 1: under one seed, {2, 2} and {0.5, 0.5} pick the same category.
  auto twos = shapes_test::floats({2}, {2, 2}), halves = shapes_test::floats({2}, {0.5f, 0.5f});
  EXPECT_EQ(values_of<int64_t>(std::unique_ptr<Tensor>(Tensor::multinomial_templates(twos.get(), 1)).get()),
            values_of<int64_t>(std::unique_ptr<Tensor>(Tensor::multinomial_templates(halves.get(), 1)).get()));
  auto one = shapes_test::floats({3}, {0, 1, 0});
  EXPECT_TRUE(contains(error_of([&] { Tensor::multinomial_templates(one.get(), 2); }),
                       "num_samples must be lower than number of non-zero elements in input"));
  auto neg = shapes_test::floats({2}, {-1, 1});
  EXPECT_TRUE(contains(error_of([&] { Tensor::multinomial_templates(neg.get(), 1); }), "finite and non-negative"));
  auto ints = shapes_test::host_tensor<int32_t>({2}, {1, 1}, 4);
  EXPECT_TRUE(contains(error_of([&] { Tensor::multinomial_templates(ints.get(), 1); }), "floating-point dtypes"));
  auto cube = shapes_test::floats({1, 1, 2}, {1, 1});
  EXPECT_TRUE(contains(error_of([&] { Tensor::multinomial_templates(cube.get(), 1); }), "1 dim or 2 dim."));
}

TEST(Profiler, NamesAndCounters) {
  char name[23];
  _profile_funcname(20, name);
  EXPECT_STREQ(name, "transpose");
  _profile_funcname(143, name);
  EXPECT_STREQ(name, "avgpool2d_back");
  for (int id : {25, 144, -1}) {
    _profile_funcname(id, name);
    EXPECT_STREQ(name, "?????");
  }
  const int32_t before = num_instances[7];
  _profile(7, 0);
  _profile(7, 1);
  EXPECT_EQ(num_instances[7], before + 2);
}

TEST(ProfileTable, PrintsOnlyCalledEntriesAndTheRegistryKeepsFirstShapes) {
  const uint64_t calls = prof_max_calls, time = prof_max_time;
  prof_max_calls = 3;
  prof_max_time = 300;
  const uint64_t normal_calls = prof_fill_rand_normal_calls;
  // Earlier tests in the same process may have counted normal fills, which would add a line to the
  // table. The old values are put back before the comparison.
  prof_fill_rand_normal_calls = 0;
  testing::internal::CaptureStdout();
  __show_profile();
  const std::string out = testing::internal::GetCapturedStdout();
  prof_max_calls = calls;
  prof_max_time = time;
  prof_fill_rand_normal_calls = normal_calls;
  EXPECT_EQ(out, "  " + std::string("max") + std::string(47, ' ') + ":        3 calls,      300 us ,   100.0000 us/call\n");
  auto& map = TensorMemMap::getInstance();
  // The second insert under the same key must not replace the first shape, and the second erase of
  // a missing key must do nothing.
  map.insert(90001, {2});
  map.insert(90001, {3});
  EXPECT_EQ(*map.find(90001), (std::vector<int64_t>{2}));
  map.erase(90001);
  map.erase(90001);
  EXPECT_EQ(map.find(90001), nullptr);
}

TEST(Info, PrintsTheFixedLayout) {
  auto t = shapes_test::iota({2, 3});
  testing::internal::CaptureStdout();
  t->info();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, "\nndim:          2\nshape:         (( 2, 3 ) )\nstrides:       (( 3, 1 ) )\n"
                            "numel:         6\ndevice:        CPU (code = 0)\ndata address:  0x"));
  Tensor scalar({}, 6);
  testing::internal::CaptureStdout();
  scalar.info();
  EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "shape:         (empty vector\n)\n"));
  // A default-constructed tensor only has to get through info() without failing; its output is
  // captured and dropped.
  Tensor handle;
  testing::internal::CaptureStdout();
  handle.info();
  testing::internal::GetCapturedStdout();
}

}  // namespace
