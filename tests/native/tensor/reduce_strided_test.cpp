// Strided axis reductions: against double-precision references over a table of
// shapes, axes and dtypes; the same bytes for 1, 2 and 4 threads and on the
// emulated GPU; the streaming block combination equal to the array one.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "support/gpu_test_support.h"
#include "hardware/cpu/cpu_reduce.h"
#include "hardware/elementwise/blocked_sum.h"
#include "reduce_test_util.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using namespace reduce_test;
using P = std::unique_ptr<Tensor>;

TEST(BlockCombiner, AddsLikeThePairwiseTreeOfTheBlockSums) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1e4f, 1e4f);
  for (int count = 0; count <= 70; ++count) {
    std::vector<float> sums(count);
    for (float& s : sums) s = u(gen);
    kelto::element::BlockCombiner<float> combiner;
    for (float s : sums) combiner.push(s);
    const float streamed = combiner.total();
    const float tree = kelto::element::combine_block_sums(sums.data(), count);
    EXPECT_EQ(std::memcmp(&streamed, &tree, sizeof(float)), 0) << count;
  }
}

TEST(ReduceSteps, MergeAdjacentAxesAndRunTheLastFirst) {
  auto steps = reduce_steps({2, 3, 4, 5}, {3, 0, 1});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ((std::vector<int64_t>{steps[0].outer, steps[0].extent, steps[0].inner}), (std::vector<int64_t>{24, 5, 1}));
  EXPECT_EQ((std::vector<int64_t>{steps[1].outer, steps[1].extent, steps[1].inner}), (std::vector<int64_t>{1, 6, 4}));
  steps = reduce_steps({2, 3, 4}, {1, 2});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ((std::vector<int64_t>{steps[0].outer, steps[0].extent, steps[0].inner}), (std::vector<int64_t>{2, 12, 1}));
}

TEST(ReduceDescriptor, ShapeOnlyBuildMakesNoGroups) {
  ReduceDescriptor2 rd({1}, true, 0);
  EXPECT_EQ(rd.build_shape({4, 5, 6}), 5);
  EXPECT_EQ(rd.output_shape, (std::vector<int64_t>{4, 1, 6}));
  EXPECT_TRUE(rd.index_groups.empty());
}

enum class Op { kSum, kMean, kVar, kStd, kMax, kArgmax, kMin, kArgmin, kMedian, kCumsum };

const char* op_name(Op op) {
  static const char* names[] = {"sum", "mean", "var", "std", "max", "argmax", "min", "argmin", "median", "cumsum"};
  return names[static_cast<int>(op)];
}

Tensor* run(Op op, Tensor* t, int axis) {
  switch (op) {
    case Op::kSum: return t->sum_templates({axis}, false);
    case Op::kMean: return t->mean_templates({axis}, false);
    case Op::kVar: return t->var_templates({axis}, false, true);
    case Op::kStd: return t->std_templates({axis}, true, false);
    case Op::kMax: return t->max_templates({axis}, false);
    case Op::kArgmax: return t->argmax_dtypes({axis}, false);
    case Op::kMin: return t->min_dtypes({axis}, false);
    case Op::kArgmin: return t->argmin_dtypes({axis}, true);
    case Op::kMedian: return t->median_templates({axis}, false);
    case Op::kCumsum: return kelto::cumsum_templates(t, axis);
  }
  return nullptr;
}

// The reference of `op` on one line (double precision); for cumsum the whole
// prefix line. An integer median of an even count halves each middle value.
std::vector<double> reference(Op op, std::vector<double> line, bool integer) {
  const double n = static_cast<double>(line.size());
  double s = 0;
  for (double v : line) s += v;
  double ss = 0;
  for (double v : line) ss += (v - s / n) * (v - s / n);
  switch (op) {
    case Op::kSum: return {s};
    case Op::kMean: return {s / n};
    case Op::kVar: return {ss / (n - 1)};
    case Op::kStd: return {std::sqrt(ss / n)};
    case Op::kMax: return {*std::max_element(line.begin(), line.end())};
    case Op::kArgmax: return {static_cast<double>(std::max_element(line.begin(), line.end()) - line.begin())};
    case Op::kMin: return {*std::min_element(line.begin(), line.end())};
    case Op::kArgmin: return {static_cast<double>(std::min_element(line.begin(), line.end()) - line.begin())};
    case Op::kMedian: {
      std::sort(line.begin(), line.end());
      const size_t h = line.size() / 2;
      if (line.size() % 2) return {line[h]};
      if (integer) return {std::trunc(line[h - 1] / 2) + std::trunc(line[h] / 2)};
      return {0.5 * (line[h] + line[h - 1])};
    }
    case Op::kCumsum: {
      std::vector<double> prefix;
      double acc = 0;
      for (double v : line) prefix.push_back(acc += v);
      return prefix;
    }
  }
  return {};
}

struct StridedCase {
  std::vector<int64_t> shape;
  int axis;
  int64_t dtype;
};

std::string case_name(const ::testing::TestParamInfo<StridedCase>& info) {
  std::string name = "d" + std::to_string(info.param.dtype) + "_axis" + std::to_string(info.param.axis);
  for (int64_t e : info.param.shape) name += "_" + std::to_string(e);
  return name;
}

// Values with an integer part (exact references for integer dtypes) and, for
// the floating dtypes, a fraction.
P input_of(const StridedCase& c) {
  int64_t n = 1;
  for (int64_t e : c.shape) n *= e;
  std::mt19937 gen(static_cast<unsigned>(n + c.axis));
  std::uniform_int_distribution<int> whole(-50, 50);
  std::uniform_real_distribution<double> frac(0.0, 1.0);
  std::vector<double> v(static_cast<size_t>(n));
  for (double& x : v) x = whole(gen) + (c.dtype >= kelto::kFloat32 ? frac(gen) : 0.0);
  P host;
  kelto::dispatch_real_dtype(c.dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    std::vector<T> typed(v.size());
    for (size_t i = 0; i < v.size(); ++i) typed[i] = static_cast<T>(v[i]);
    host = make<T>(c.shape, c.dtype, typed);
  });
  return host;
}

std::vector<double> as_doubles(Tensor* t) {
  std::vector<double> out(static_cast<size_t>(t->numel));
  kelto::dispatch_real_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* d = static_cast<const T*>(t->getRawData());
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(d[i]);
  });
  return out;
}

bool applies(Op op, int64_t dtype) {
  const bool floating = dtype == kelto::kFloat32 || dtype == kelto::kFloat64;
  if (op == Op::kMean || op == Op::kVar || op == Op::kStd) return floating;
  return true;
}

class StridedReduction : public ::testing::TestWithParam<StridedCase> {};

TEST_P(StridedReduction, MatchesDoubleReferencesAndKeepsItsBytesForEveryTeam) {
  const StridedCase& c = GetParam();
  P in = input_of(c);
  const std::vector<double> values = as_doubles(in.get());
  const ReduceLines lines = reduce_steps(c.shape, {c.axis})[0];
  const double eps = c.dtype == kelto::kFloat32 ? 1e-6 : 1e-13;
  const int saved = omp_get_max_threads();
  for (Op op : {Op::kSum, Op::kMean, Op::kVar, Op::kStd, Op::kMax, Op::kArgmax, Op::kMin, Op::kArgmin, Op::kMedian,
                Op::kCumsum}) {
    if (!applies(op, c.dtype)) continue;
    SCOPED_TRACE(op_name(op));
    omp_set_num_threads(1);
    P one(run(op, in.get(), c.axis));
    const std::vector<unsigned char> bytes = gpu_test::host_bytes(one.get());
    for (int threads : {2, 4}) {
      omp_set_num_threads(threads);
      P again(run(op, in.get(), c.axis));
      EXPECT_EQ(gpu_test::host_bytes(again.get()), bytes) << threads << " threads";
    }
    omp_set_num_threads(saved);
    const std::vector<double> got = as_doubles(one.get());
    for (int64_t g = 0; g < lines.count(); ++g) {
      std::vector<double> line;
      for (int64_t k = 0; k < lines.extent; ++k) line.push_back(values[lines.base(g) + k * lines.inner]);
      const std::vector<double> want = reference(op, line, c.dtype < kelto::kFloat32);
      double scale = 1;
      for (double v : line) scale += std::fabs(v);
      for (size_t k = 0; k < want.size(); ++k) {
        // cumsum keeps the input's shape: element k of line g.
        const double have = op == Op::kCumsum ? got[lines.base(g) + k * lines.inner] : got[g];
        const double tol = op == Op::kCumsum ? eps * scale * lines.extent : eps * scale;
        ASSERT_NEAR(have, want[k], c.dtype < kelto::kFloat32 ? 0.0 : tol) << "output " << g;
      }
    }
  }
}

#if !defined(KELTO_GPU_OFF)
TEST_P(StridedReduction, EmulatedGpuGivesTheHostBytes) {
  REQUIRE_TWO_GPUS();
  const StridedCase& c = GetParam();
  P in = input_of(c);
  P on_gpu(in->GPU(1000));
  for (Op op : {Op::kSum, Op::kMean, Op::kVar, Op::kStd, Op::kMax, Op::kArgmax, Op::kMin, Op::kArgmin, Op::kMedian}) {
    if (!applies(op, c.dtype)) continue;
    SCOPED_TRACE(op_name(op));
    P host(run(op, in.get(), c.axis));
    P device(run(op, on_gpu.get(), c.axis));
    P back(device->CPU());
    EXPECT_EQ(gpu_test::host_bytes(back.get()), gpu_test::host_bytes(host.get()));
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    ShapesAxesDtypes, StridedReduction,
    ::testing::Values(StridedCase{{300, 700}, 0, kelto::kFloat32}, StridedCase{{300, 700}, 1, kelto::kFloat32},
                      StridedCase{{9000, 7}, 0, kelto::kFloat32}, StridedCase{{7, 9000}, 1, kelto::kFloat32},
                      StridedCase{{3, 5000, 5}, 1, kelto::kFloat32}, StridedCase{{40000}, 0, kelto::kFloat32},
                      StridedCase{{2, 20000}, 1, kelto::kFloat32}, StridedCase{{50, 3, 300}, 1, kelto::kFloat64},
                      StridedCase{{4500, 12}, 0, kelto::kFloat64}, StridedCase{{120, 300}, 0, kelto::kInt32},
                      StridedCase{{300, 120}, 1, kelto::kInt64}, StridedCase{{6, 9, 700}, 1, kelto::kInt16}),
    case_name);

TEST(StridedSum, SeveralAxesMatchTheReference) {
  const std::vector<int64_t> shape{6, 50, 7, 40};
  P in = input_of({shape, 0, kelto::kFloat64});
  const std::vector<double> v = as_doubles(in.get());
  P s(in->sum_templates({0, 2}, true));
  EXPECT_EQ(s->shape, (std::vector<int64_t>{1, 50, 1, 40}));
  const std::vector<double> got = as_doubles(s.get());
  for (int64_t b = 0; b < 50; ++b)
    for (int64_t d = 0; d < 40; ++d) {
      double want = 0;
      for (int64_t a = 0; a < 6; ++a)
        for (int64_t c = 0; c < 7; ++c) want += v[((a * 50 + b) * 7 + c) * 40 + d];
      ASSERT_NEAR(got[b * 40 + d], want, 1e-9);
    }
}

TEST(StridedSum, WholeSumOfTenMillionIsWithinAMillionthOfADoubleSum) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(10000000);
  double exact = 0;
  for (float& x : v) exact += (x = u(gen));
  P t = make<float>({10000000}, kelto::kFloat32, v);
  EXPECT_NEAR(values_of<float>(P(t->sum_templates()))[0], exact, 1e-6 * exact);
  EXPECT_NEAR(values_of<float>(P(t->mean_templates()))[0], exact / 1e7, 1e-6 * exact / 1e7);
}

}  // namespace
