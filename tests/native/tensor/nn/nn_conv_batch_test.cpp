// The host convolutions spread their batch over the engine's team: every
// sample of a batch gets what it gets alone, the weight and bias gradients are
// the sums of the per-sample ones, and the bytes do not depend on the team
// size.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "support/nn_test_util.h"
#include "tensor/dtypes.h"
#include "tensor/nn/tensor_conv.h"

namespace {

using nn_test::make;
using nn_test::TensorPtr;
using nn_test::values;

// C and F must both be multiples of groups. transposed picks the descriptor type and the weight
// layout; kernel, stride and pad are the same along height and width.
struct Geometry {
  bool transposed;
  int C, H, W, F, k, stride, pad, groups;
};

struct Passes {
  TensorPtr out, dx, dw, db;
};

// Forward pass and the three gradients for the first `N` samples of xv / gv
// (`gv` holds `N` samples of the output gradient, cycled when shorter).
template <typename Desc>
Passes run_passes(Desc& d, const Geometry& g, int64_t dtype, int N, const std::vector<double>& xv,
                  const std::vector<double>& wv, const std::vector<double>& bv, const std::vector<double>& gv) {
  const std::vector<int64_t> xs{N, g.C, g.H, g.W};
  // The transposed weight leads with the input channels: the third geometry gives {4, 3, 3, 3},
  // where the plain layout would give {6, 2, 3, 3}.
  const std::vector<int64_t> ws = g.transposed ? std::vector<int64_t>{g.C, g.F / g.groups, g.k, g.k}
                                               : std::vector<int64_t>{g.F, g.C / g.groups, g.k, g.k};
  auto x = make(xs, dtype, xv);
  auto w = make(ws, dtype, wv);
  auto b = make({g.F}, dtype, bv);
  d.build_dynamic_templates(w.get(), b.get(), x.get());
  Passes p;
  if constexpr (std::is_same_v<Desc, ConvolDescriptor>) {
    tensorNN::Conv2D_forward_templates(&d);
  } else {
    tensorNN::ConvT2D_forward_templates(&d);
  }
  // The forward pass leaves its result as a raw pointer in d.output; p.out takes it over here and
  // frees it.
  p.out.reset(d.output);
  auto dy = make(p.out->shape, dtype, gv);
  p.dx = make(xs, dtype);
  p.dw = make(ws, dtype);
  p.db = make({g.F}, dtype);
  d.output_grad = dy.get();
  d.input_grad = p.dx.get();
  d.weight_grad = p.dw.get();
  d.bias_grad = p.db.get();
  if constexpr (std::is_same_v<Desc, ConvolDescriptor>) {
    tensorNN::Conv2D_x_grad_templates(&d);
    tensorNN::Conv2D_weight_grad_templates(&d);
    tensorNN::Conv2D_bias_grad_templates(&d);
  } else {
    tensorNN::ConvT2D_x_grad_templates(&d);
    tensorNN::ConvT2D_weight_grad_templates(&d);
    tensorNN::ConvT2D_bias_grad_templates(&d);
  }
  // d belongs to the caller and outlives x and dy, which are freed on return, while dx, dw and db
  // now belong to p. Clearing the pointers keeps d from referring to them.
  d.output_grad = d.input_grad = d.weight_grad = d.bias_grad = nullptr;
  d.input = nullptr;
  return p;
}

// Turns the run-time flag into a descriptor type; run_passes then selects its calls at compile
// time. Each call builds its own descriptor, so no state passes from one run to the next.
Passes passes(const Geometry& g, int64_t dtype, int N, const std::vector<double>& xv, const std::vector<double>& wv,
              const std::vector<double>& bv, const std::vector<double>& gv) {
  if (g.transposed) {
    ConvolDescriptorT2D d(g.F, {g.k, g.k}, {g.stride, g.stride}, "custom", {g.pad, g.pad}, g.groups, {1, 1}, true, 0);
    return run_passes(d, g, dtype, N, xv, wv, bv, gv);
  }
  ConvolDescriptor d(g.F, {g.k, g.k}, {g.stride, g.stride}, "custom", {g.pad, g.pad}, g.groups, {1, 1}, true, 0);
  return run_passes(d, g, dtype, N, xv, wv, bv, gv);
}

std::vector<double> slice(const std::vector<double>& v, size_t begin, size_t count) {
  return std::vector<double>(v.begin() + begin, v.begin() + begin + count);
}

bool same_bytes(const Tensor* a, const Tensor* b) {
  const size_t bytes = static_cast<size_t>(a->numel) * kelto::dtype_size(a->dtype);
  // The element counts are compared first, so memcmp never reads past a shorter b. Both tensors
  // must have the same dtype, as the byte count comes from a alone. Bitwise equality is stricter
  // than ==: 0.0 and -0.0 differ.
  return a->numel == b->numel && std::memcmp(a->getRawData(), b->getRawData(), bytes) == 0;
}

class ConvBatch : public ::testing::TestWithParam<Geometry> {
 protected:
  void TearDown() override { omp_set_num_threads(saved_); }
  // Read when the fixture is constructed, before a test changes the thread count; TearDown puts it
  // back so that later tests do not inherit 1 or 4 threads.
  const int saved_ = omp_get_max_threads();
  static constexpr int kBatch = 9;
  std::vector<double> xv, wv, bv, gv;
  size_t x_sample = 0, y_sample = 0;

  void SetUp() override {
    const Geometry& g = GetParam();
    x_sample = static_cast<size_t>(g.C * g.H * g.W);
    xv = nn_test::random_values(kBatch * x_sample, 31);
    wv = nn_test::random_values(static_cast<size_t>(g.F * g.C / g.groups * g.k * g.k), 32);
    bv = nn_test::random_values(static_cast<size_t>(g.F), 33);
    // A one-sample run whose only use is to learn the output size, so its zero gradient does not
    // matter; the first geometry gives 6 * 14 * 14 = 1176 values.
    Passes probe = passes(g, kelto::kFloat64, 1, slice(xv, 0, x_sample), wv, bv, {0});
    y_sample = static_cast<size_t>(probe.out->numel);
    gv = nn_test::random_values(kBatch * y_sample, 34);
  }
};

TEST_P(ConvBatch, EachSampleAsAloneAndGradientsSummed) {
  const Geometry& g = GetParam();
  Passes batch = passes(g, kelto::kFloat64, kBatch, xv, wv, bv, gv);
  const auto out = values(batch.out.get()), dx = values(batch.dx.get());
  std::vector<double> dw(wv.size()), db(bv.size());
  for (int n = 0; n < kBatch; ++n) {
    Passes one = passes(g, kelto::kFloat64, 1, slice(xv, n * x_sample, x_sample), wv, bv,
                        slice(gv, n * y_sample, y_sample));
    const auto o = values(one.out.get()), x = values(one.dx.get()), w = values(one.dw.get()), b = values(one.db.get());
    for (size_t i = 0; i < o.size(); ++i) ASSERT_NEAR(out[n * y_sample + i], o[i], 1e-12) << "sample " << n;
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(dx[n * x_sample + i], x[i], 1e-12) << "sample " << n;
    // The weight is shared by the samples, so its batch gradient is the sum over them; out and dx
    // stay separate per sample and are compared at offset n * sample size.
    for (size_t i = 0; i < w.size(); ++i) dw[i] += w[i];
    for (size_t i = 0; i < b.size(); ++i) db[i] += b[i];
  }
  // Looser than the per-sample 1e-12, as these compare sums of nine terms whose rounding depends
  // on the order of addition.
  nn_test::expect_values(batch.dw.get(), dw, 1e-10);
  nn_test::expect_values(batch.db.get(), db, 1e-10);
}

TEST_P(ConvBatch, SameBytesForEveryTeamSize) {
  const Geometry& g = GetParam();
  // The one-thread run is the reference. In float32 a different order of additions can change the
  // last bits, which a byte comparison shows and a tolerance would hide.
  omp_set_num_threads(1);
  Passes serial = passes(g, kelto::kFloat32, kBatch, xv, wv, bv, gv);
  for (int threads : {2, 4}) {
    omp_set_num_threads(threads);
    Passes team = passes(g, kelto::kFloat32, kBatch, xv, wv, bv, gv);
    EXPECT_TRUE(same_bytes(team.out.get(), serial.out.get())) << threads << " threads";
    EXPECT_TRUE(same_bytes(team.dx.get(), serial.dx.get())) << threads << " threads";
    EXPECT_TRUE(same_bytes(team.dw.get(), serial.dw.get())) << threads << " threads";
    EXPECT_TRUE(same_bytes(team.db.get(), serial.db.get())) << threads << " threads";
  }
}

// Batches large enough to be spread over the team; grouped and strided too.
INSTANTIATE_TEST_SUITE_P(Geometries, ConvBatch,
                         ::testing::Values(Geometry{false, 4, 14, 14, 6, 3, 1, 1, 1},
                                           Geometry{false, 8, 17, 17, 6, 3, 2, 1, 2},
                                           Geometry{true, 4, 9, 9, 6, 3, 2, 1, 2}));

}  // namespace
