/*
 * Checks batch and layer normalisation, 2D pooling and pixel shuffle on small worked examples, and
 * the batch normalisation and pooling gradients against finite differences. The helpers batch_norm
 * and pool allocate what a forward pass writes, run it and return the owned results, which the
 * backward tests then feed on. Gradient tests reduce the output to one number by a dot product
 * with fixed random weights, so those weights are also the output gradient given to the backward
 * call. Pixel shuffle is checked by one traced element and a full round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "descriptors/descriptor_pool2D.h"
#include "hardware/cpu/nn/cpu_bn.h"
#include "hardware/cpu/nn/cpu_pool.h"
#include "hardware/cpu/nn/cpu_tensor_nn.h"
#include "support/nn_test_util.h"
#include "tensor/nn/tensor_bn.h"
#include "tensor/nn/tensor_pool.h"

namespace {

using nn_test::error_of;
using nn_test::make;
using nn_test::TensorPtr;
using nn_test::values;

// ---- batch normalisation

struct BatchNormRun {
  // Owns what one forward pass writes. batch_norm fills these members by position and they share
  // one type, so reordering them would compile and silently swap tensors.
  TensorPtr y, x_hat, running_mean, running_var, mean, std;
};

// Runs one forward pass with epsilon 1e-5. Null scale and shift select the variant without affine
// parameters. The channel count comes from axis 1, so x needs at least two axes even when the call
// is expected to refuse it.
BatchNormRun batch_norm(Tensor* x, Tensor* scale, Tensor* shift, bool training, float momentum,
                        std::vector<double> running_mean = {0}, std::vector<double> running_var = {1}) {
  const int64_t C = x->shape[1];
  // The batch mean starts at -7, a value the tests can recognise later to tell whether the forward
  // pass wrote to it.
  BatchNormRun r{make(x->shape, x->dtype),      make(x->shape, x->dtype), make({C}, x->dtype, running_mean),
                 make({C}, x->dtype, running_var), make({C}, x->dtype, {-7}), make({C}, x->dtype)};
  tensorNN::batch_norm_forward_templates(x, r.y.get(), r.x_hat.get(), r.running_mean.get(), r.running_var.get(), scale,
                                         shift, r.mean.get(), r.std.get(), training, 1e-5f, momentum);
  return r;
}

TEST(BatchNorm, TrainingStatisticsAndRunningUpdate) {
  auto x = make({4, 1}, kelto::kFloat64, {1, 2, 3, 4});
  // The variance divides by the count: (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25, and epsilon is
  // added before the root. Momentum is the weight of the old value, so the running mean becomes
  // 0.99 * 0 + 0.01 * 2.5 = 0.025 and the running variance 0.99 * 1 + 0.01 * 1.25 = 1.0025.
  BatchNormRun r = batch_norm(x.get(), nullptr, nullptr, true, 0.99f);
  EXPECT_NEAR(values(r.mean.get())[0], 2.5, 1e-12);
  EXPECT_NEAR(values(r.std.get())[0], std::sqrt(1.25 + 1e-5), 1e-9);
  EXPECT_NEAR(values(r.running_mean.get())[0], 0.025, 1e-6);
  EXPECT_NEAR(values(r.running_var.get())[0], 1.0025, 1e-6);
  // Without affine parameters the normalised input is still kept.
  EXPECT_EQ(values(r.x_hat.get()), values(r.y.get()));

  // Momentum 0 is a special case: the running values must stay exactly as given. The weighting
  // above would instead replace them with the batch's 2.5 and 1.25.
  BatchNormRun frozen = batch_norm(x.get(), nullptr, nullptr, true, 0.0f, {0.3}, {0.7});
  EXPECT_EQ(values(frozen.running_mean.get())[0], 0.3);
  EXPECT_EQ(values(frozen.running_var.get())[0], 0.7);
}

TEST(BatchNorm, InferenceUsesRunningStatisticsAndLeavesBatchMean) {
  auto x = make({2, 1, 1, 1}, kelto::kFloat32, {1, 3});
  auto scale = make({1}, kelto::kFloat32, {2});
  auto shift = make({1}, kelto::kFloat32, {1});
  // Running mean 1 and variance 4 are used, not the batch's own mean of 2. Input 1 gives 0 * 2 + 1
  // = 1, and input 3 gives about 2 / 2 * 2 + 1 = 3. The mean tensor must still hold its initial
  // -7.
  BatchNormRun r = batch_norm(x.get(), scale.get(), shift.get(), false, 0.9f, {1}, {4});
  EXPECT_EQ(values(r.mean.get())[0], -7);
  nn_test::expect_values(r.y.get(), {1, 2 / std::sqrt(4 + 1e-5) * 2 + 1}, 1e-5);
}

TEST(BatchNorm, RefusesOtherTypesAndRanks) {
  auto x = make({2, 3}, kelto::kInt32);
  EXPECT_EQ(error_of([&] { batch_norm(x.get(), nullptr, nullptr, true, 0.9f); }),
            "Kelto runtimeError: 'cpu_batchnorm_forward_templates' only support float32 or float64.");
  auto x3 = make({2, 3, 4}, kelto::kFloat32);
  EXPECT_NE(error_of([&] { batch_norm(x3.get(), nullptr, nullptr, true, 0.9f); }).find("rank 2 or 4"),
            std::string::npos);
}

// The parameter says whether scale and shift are passed; without them their gradients are neither
// requested nor compared.
class BatchNormGradient : public ::testing::TestWithParam<bool> {};
// Channels spanning more than one 256-position block (S = 150, C = 2).
TEST_P(BatchNormGradient, MatchesFiniteDifferences) {
  const bool affine = GetParam();
  // Each channel has 2 * 10 * 15 = 300 positions over the batch, which passes 256, and the tensor
  // holds 600 values in total.
  const std::vector<int64_t> shape{2, 2, 10, 15};
  const size_t n = 600;
  const auto xv = nn_test::random_values(n, 31);
  const auto wv = nn_test::random_values(n, 32);
  const auto gamma = nn_test::random_values(2, 33, 0.5, 2), beta = nn_test::random_values(2, 34);
  // Rebuilds every tensor for each probe, so running statistics changed by one forward pass cannot
  // leak into the next.
  auto loss = [&](const std::vector<double>& xx, const std::vector<double>& gg, const std::vector<double>& bb) {
    auto x = make(shape, kelto::kFloat64, xx);
    auto s = make({2}, kelto::kFloat64, gg);
    auto t = make({2}, kelto::kFloat64, bb);
    BatchNormRun r = batch_norm(x.get(), affine ? s.get() : nullptr, affine ? t.get() : nullptr, true, 0.9f);
    return nn_test::dot(values(r.y.get()), wv);
  };
  auto x = make(shape, kelto::kFloat64, xv);
  auto s = make({2}, kelto::kFloat64, gamma);
  auto t = make({2}, kelto::kFloat64, beta);
  // The backward call needs x_hat and std from a forward pass at the same point where the
  // differences are taken.
  BatchNormRun r = batch_norm(x.get(), affine ? s.get() : nullptr, affine ? t.get() : nullptr, true, 0.9f);
  auto dy = make(shape, kelto::kFloat64, wv);
  auto dx = make(shape, kelto::kFloat64);
  auto dgamma = make({2}, kelto::kFloat64), dbeta = make({2}, kelto::kFloat64);
  // These two tensors start at 9, not 0, so the gradients come out right only if they do not
  // depend on the earlier contents.
  auto a = make({2}, kelto::kFloat64, {9}), b = make({2}, kelto::kFloat64, {9});
  tensorNN::batch_norm_backward_templates(dy.get(), r.x_hat.get(), dx.get(), affine ? dgamma.get() : nullptr,
                                          affine ? dbeta.get() : nullptr, affine ? s.get() : nullptr, r.std.get(),
                                          a.get(), b.get());
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(v, gamma, beta); }, xv, values(dx.get()),
                           1e-5);
  if (affine) {
    nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, v, beta); }, gamma,
                             values(dgamma.get()), 1e-5);
    nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, gamma, v); }, beta,
                             values(dbeta.get()), 1e-5);
  }
}
INSTANTIATE_TEST_SUITE_P(Affine, BatchNormGradient, ::testing::Bool());

TEST(LayerNorm, FloatStatisticsFromSums) {
  std::vector<float> x{1, 3}, y(2), x_hat(2), mean(1), std_(1);
  float scale = 2, shift = 1;
  // The mean is 2, and with epsilon 0 the deviation is exactly 1, so x_hat is {-1, 1}. Scale 2 and
  // shift 1 turn that into {-1, 3}.
  cpu_layernorm_forward(2, 1, 1, x.data(), y.data(), x_hat.data(), &scale, &shift, mean.data(), std_.data(), true,
                        0.0f);
  EXPECT_FLOAT_EQ(mean[0], 2);
  EXPECT_FLOAT_EQ(std_[0], 1);
  EXPECT_EQ(y, (std::vector<float>{-1, 3}));
  std::vector<float> dy{1, 0}, dx(2, 0), a(1, 0), b(1, 0);
  float dscale = 0, dshift = 0;
  // Reuses x_hat and std_ from the forward call. With dy {1, 0} the scale gradient is 1 * -1 + 0 *
  // 1 = -1 and the shift gradient is 1 + 0 = 1.
  cpu_layernorm_backward(2, 1, 1, dy.data(), x_hat.data(), dx.data(), &dscale, &dshift, &scale, std_.data(), a.data(),
                         b.data());
  EXPECT_FLOAT_EQ(dscale, -1);
  EXPECT_FLOAT_EQ(dshift, 1);
}

// ---- pooling

struct Pooled {
  // The descriptor keeps a plain pointer to the output that out owns, so out has to stay alive
  // while the descriptor is in use.
  std::unique_ptr<PoolDescriptor> d;
  TensorPtr out;
};

Pooled pool(Tensor* x, bool max, std::vector<int> kernel, std::vector<int> strides, std::vector<int> pads) {
  Pooled p{std::make_unique<PoolDescriptor>(kernel, strides, pads, 0), nullptr};
  // Must be set before the build, which prepares the index tensors; max pooling without them is
  // refused, as FrontEndChecks shows.
  p.d->with_indices = max;
  p.d->build_dynamic_templates(x);
  p.out.reset(p.d->output);
  if (max) {
    tensorNN::max_pooling2d_forward_templates(p.d.get());
  } else {
    tensorNN::avg_pooling2d_forward_templates(p.d.get());
  }
  return p;
}

TEST(Pooling, TableExample) {
  std::vector<double> v(16);
  for (int i = 0; i < 16; ++i) v[i] = i + 1;
  auto x = make({1, 1, 4, 4}, kelto::kFloat32, v);
  Pooled mx = pool(x.get(), true, {2, 2}, {2, 2}, {0, 0});
  // The first window holds 1, 2, 5 and 6, so the maximum is 6 and the average 3.5. Recorded
  // positions are coordinates in the input, not in the window: 16 is at row 3, column 3.
  EXPECT_EQ(values(mx.out.get()), (std::vector<double>{6, 8, 14, 16}));
  EXPECT_EQ(values(mx.d->argmax_rows), (std::vector<double>{1, 1, 3, 3}));
  EXPECT_EQ(values(mx.d->argmax_cols), (std::vector<double>{1, 3, 1, 3}));
  Pooled avg = pool(x.get(), false, {2, 2}, {2, 2}, {0, 0});
  EXPECT_EQ(values(avg.out.get()), (std::vector<double>{3.5, 5.5, 11.5, 13.5}));
  auto ones = make({1, 1, 3, 3}, kelto::kFloat64, {1});
  // Padding counts in the divisor: a corner window covers 4 real cells out of 9 and gives 4/9, an
  // edge window 6/9, and only the centre reaches 1.
  Pooled padded = pool(ones.get(), false, {3, 3}, {1, 1}, {1, 1});
  nn_test::expect_values(padded.out.get(), {4. / 9, 6. / 9, 4. / 9, 6. / 9, 1, 6. / 9, 4. / 9, 6. / 9, 4. / 9});
}

TEST(Pooling, TiesNaNAndWindowsWithoutAWinner) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the first channel all four values tie and the first position, (0, 0), wins. In the second,
  // NaN is passed over even though it comes first, so 2 at (0, 1) wins.
  auto x = make({1, 2, 2, 2}, kelto::kFloat64, {5, 5, 5, 5, nan, 2, nan, 1});
  Pooled mx = pool(x.get(), true, {2, 2}, {2, 2}, {0, 0});
  EXPECT_EQ(values(mx.out.get()), (std::vector<double>{5, 2}));
  EXPECT_EQ(values(mx.d->argmax_rows), (std::vector<double>{0, 0}));
  EXPECT_EQ(values(mx.d->argmax_cols), (std::vector<double>{0, 1}));
  // A window of padding only records no index and passes no gradient.
  auto one = make({1, 1, 1, 1}, kelto::kFloat64, {3});
  // One cell with padding 1 on each side gives 3 by 3 windows of size 1, and eight of them see
  // only padding. Those mark their position with -1, which the backward pass must skip and not use
  // as an index.
  Pooled far = pool(one.get(), true, {1, 1}, {1, 1}, {1, 1});
  EXPECT_EQ(values(far.d->argmax_rows)[0], -1);
  auto dy = make(far.out->shape, kelto::kFloat64, {1});
  auto dx = make({1, 1, 1, 1}, kelto::kFloat64);
  far.d->output_grad = dy.get();
  far.d->input_grad = dx.get();
  // Columns are passed before rows.
  tensorNN::max_pooling2d_backward_templates(far.d.get(), far.d->argmax_cols, far.d->argmax_rows);
  EXPECT_EQ(values(dx.get()), (std::vector<double>{1}));  // only the centre window names the cell
}

// The parameter chooses max pooling when true and average pooling when false.
class PoolGradient : public ::testing::TestWithParam<bool> {};
TEST_P(PoolGradient, MatchesFiniteDifferences) {
  const bool max = GetParam();
  const std::vector<int64_t> shape{2, 2, 5, 5};
  const auto xv = nn_test::random_values(100, 41);
  auto x = make(shape, kelto::kFloat64, xv);
  // Kernel 3 with stride 2 makes neighbouring windows overlap, so a cell can receive gradient from
  // several windows and the contributions must add up. Each 5 by 5 plane gives (5 + 2 - 3) / 2 + 1
  // = 3 outputs per axis.
  Pooled p = pool(x.get(), max, {3, 3}, {2, 2}, {1, 1});
  const auto gv = nn_test::random_values(static_cast<size_t>(p.out->numel), 42);
  auto dy = make(p.out->shape, kelto::kFloat64, gv);
  auto dx = make(shape, kelto::kFloat64);
  p.d->output_grad = dy.get();
  p.d->input_grad = dx.get();
  if (max) {
    tensorNN::max_pooling2d_backward_templates(p.d.get(), p.d->argmax_cols, p.d->argmax_rows);
  } else {
    tensorNN::avg_pooling2d_backward_templates(p.d.get(), nullptr, nullptr);
  }
  // For max pooling the differences hold only while a small step does not change a window's
  // winner, so the inputs are random and not tied.
  auto loss = [&](const std::vector<double>& v) {
    auto x2 = make(shape, kelto::kFloat64, v);
    Pooled q = pool(x2.get(), max, {3, 3}, {2, 2}, {1, 1});
    return nn_test::dot(values(q.out.get()), gv);
  };
  nn_test::expect_gradient(loss, xv, values(dx.get()));
}
INSTANTIATE_TEST_SUITE_P(MaxAndAverage, PoolGradient, ::testing::Bool());

TEST(Pooling, FrontEndChecks) {
  auto x = make({1, 1, 4, 4}, kelto::kInt32);
  PoolDescriptor d({2, 2}, {2, 2}, std::vector<int>{0, 0}, 0);
  d.build_dynamic_templates(x.get());
  TensorPtr out(d.output);
  // Max pooling built without index tensors never reaches the kernel.
  EXPECT_NE(error_of([&] { tensorNN::max_pooling2d_forward_templates(&d); }).find("index tensor"), std::string::npos);
  tensorNN::avg_pooling2d_forward_templates(&d);  // int32: nothing written, nothing raised
  auto x3 = make({1, 4, 4}, kelto::kFloat32);
  // Swapping the input after the build leaves the rest of the descriptor in place, so the rank
  // check has to look at the input itself at call time.
  d.input = x3.get();
  EXPECT_EQ(error_of([&] { tensorNN::avg_pooling2d_forward_templates(&d); }),
            "Kelto runtimeError: Tensors are not 4D ( FILE: src/tensor/nn/tensor_pool. LINE: 73. FUNC: "
            "avg_pooling2d_forward_templates\n)");
}

// ---- pixel shuffle

TEST(PixelShuffle, ShufflesAndRestoresForEveryDtype) {
  for (int64_t dtype : {kelto::kBool, kelto::kInt32, kelto::kFloat64, kelto::kComplex64}) {
    std::vector<double> v(2 * 8 * 2 * 3);
    // Bool cannot hold distinct indices, so it gets a pattern that is true at every third element;
    // the other types store their own index.
    for (size_t i = 0; i < v.size(); ++i) v[i] = dtype == kelto::kBool ? static_cast<double>(i % 3 == 0) : i;
    auto in = make({2, 8, 2, 3}, dtype, v);
    auto shuffled = make({2, 2, 4, 6}, dtype);
    subpixel_cpu_impl(in.get(), shuffled.get(), 2);
    const auto s = values(shuffled.get());
    // out[n, c, h*2 + i, w*2 + j] = in[n, c*4 + i*2 + j, h, w]
    EXPECT_EQ(s[((1 * 2 + 1) * 4 + (1 * 2 + 1)) * 6 + (2 * 2 + 0)], v[((1 * 8 + 1 * 4 + 1 * 2 + 0) * 2 + 1) * 3 + 2]);
    auto back = make({2, 8, 2, 3}, dtype);
    pixel_unshuffle_cpu_impl(shuffled.get(), back.get(), 2);
    EXPECT_EQ(values(back.get()), v);
    EXPECT_EQ(in->shape, (std::vector<int64_t>{2, 8, 2, 3}));
  }
  // Factor 2 uses up 2 * 2 = 4 input channels per output channel, so 3 channels cannot be shuffled
  // and must be refused.
  auto odd = make({1, 3, 2, 2}, kelto::kFloat32);
  auto out = make({1, 1, 4, 4}, kelto::kFloat32);
  EXPECT_NE(error_of([&] { subpixel_cpu_impl(odd.get(), out.get(), 2); }), "<no error>");
}

}  // namespace
