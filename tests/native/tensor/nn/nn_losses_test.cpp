/*
 * Checks the loss functions against hand-worked values, against the text of their refusals and
 * against finite differences of their own forward pass. In these calls the target comes first and
 * the prediction second; backward calls add an out_grad tensor that scales the result. Forward and
 * backward calls return raw tensors that the tests must own, so losses go through scalar and
 * gradients are put in a TensorPtr. Refusal tests often break two rules at once, which pins the
 * order in which the rules are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hardware/cpu/nn/cpu_losses.h"
#include "support/nn_test_util.h"
#include "tensor/nn/tensor_losses.h"

namespace {

using nn_test::error_of;
using nn_test::make;
using nn_test::TensorPtr;
using nn_test::values;

// Takes ownership of t, so a loss can be passed straight from the call and is released here. A
// loss must have rank 0, not shape {1}. EXPECT_EQ does not stop the test, so the first element is
// read even when the rank is wrong.
double scalar(Tensor* t) {
  TensorPtr owned(t);
  EXPECT_EQ(owned->ndim, 0);
  return values(owned.get())[0];
}

TEST(BinaryCrossEntropy, ValuesAndGradient) {
  auto t = make({2}, kelto::kFloat64, {1, 0});
  auto p = make({2}, kelto::kFloat64, {0.5, 0.5});
  // Each element contributes -ln(0.5), about 0.693. The result is their mean, ln 2, where a sum
  // would give 2 ln 2.
  EXPECT_NEAR(scalar(tensorNN::binary_cross_entropy_templates(t.get(), p.get())), std::log(2.0), 1e-12);
  auto g = make({1}, kelto::kFloat64, {1});
  // The expected gradient is (p - t) / (p(1 - p)) divided by the element count: -0.5 / 0.25 / 2 =
  // -1 for the first element and 0.5 / 0.25 / 2 = 1 for the second.
  TensorPtr grad(tensorNN::binary_cross_entropy_backward_templates(t.get(), p.get(), g.get()));
  nn_test::expect_values(grad.get(), {-1, 1}, 1e-12);
  auto one = make({1}, kelto::kFloat64, {1});
  auto zero = make({1}, kelto::kFloat64, {0});
  // A prediction of 0 for a target of 1 needs ln 0, which is minus infinity. The expected 100
  // shows that the log term is limited to -100, keeping the loss finite.
  EXPECT_NEAR(scalar(tensorNN::binary_cross_entropy_templates(one.get(), zero.get())), 100, 1e-12);
  auto bad = make({2}, kelto::kFloat64, {1.5, 0.5});
  // The whole message is compared, including its location text and final newline, so moving or
  // renaming the kernel's check changes this expectation too.
  EXPECT_EQ(error_of([&] { tensorNN::binary_cross_entropy_templates(t.get(), bad.get()); }),
            "Kelto runtimeError: all elements of input should be between 0 and 1 ( FILE: "
            "src/hardware/cpu/nn/cpu_losses. LINE: 205. FUNC: cpu_binary_cross_entropy_templates_impl_naive\n)");
}

TEST(BinaryCrossEntropy, CheckOrder) {
  auto t32 = make({4, 3}, kelto::kFloat32);
  auto o64 = make({4, 3}, kelto::kFloat64);
  EXPECT_NE(error_of([&] { tensorNN::binary_cross_entropy_templates(t32.get(), o64.get()); })
                .find("Target and Output should have data type  ( FILE: src/tensor/nn/tensor_losses.cpp"),
            std::string::npos);
  // Equal types get past the mismatch check above, so the refusal now has to come from the
  // unsupported type itself.
  auto i1 = make({4, 3}, kelto::kInt64), i2 = make({4, 3}, kelto::kInt64);
  EXPECT_NE(error_of([&] { tensorNN::binary_cross_entropy_templates(i1.get(), i2.get()); })
                .find("binary_cross_entropy() is only implemented for float32 or float64. "),
            std::string::npos);
  // Shapes {4, 3} and {2, 6} differ although both hold 12 elements, and the devices differ too.
  // Expecting the device message means that the device is compared before the shape.
  auto a = make({4, 3}, kelto::kFloat32), b = make({2, 6}, kelto::kFloat32);
  b->device = 1000;
  EXPECT_NE(error_of([&] { tensorNN::binary_cross_entropy_templates(a.get(), b.get()); })
                .find("Tensors in different devices"),
            std::string::npos);
  // The only later use of b is its release at the end of the test, which therefore sees device 0
  // and not 1000.
  b->device = 0;
  // This out_grad has both the wrong size and the wrong type for float32 inputs; the size must be
  // reported first.
  auto g2 = make({2}, kelto::kFloat64);
  EXPECT_NE(error_of([&] { tensorNN::binary_cross_entropy_backward_templates(a.get(), a.get(), g2.get()); })
                .find("outgrad size should be 1, binary_cross_entropy only supports mean reduction"),
            std::string::npos);
  auto g32 = make({1}, kelto::kFloat32);
  auto t64 = make({4, 3}, kelto::kFloat64);
  EXPECT_NE(error_of([&] { tensorNN::binary_cross_entropy_backward_templates(t64.get(), o64.get(), g32.get()); })
                .find("Target and out_grad should have data type "),
            std::string::npos);
}

TEST(SoftmaxCrossEntropy, ValuesGradientAndCheckOrder) {
  auto t = make({1, 2}, kelto::kInt64, {1, 0});
  auto x = make({1, 2}, kelto::kFloat64, {0, 0});
  // Equal logits give softmax {0.5, 0.5}, and the one-hot target picks the first, so the loss is
  // -ln 0.5 = ln 2. The gradient below is softmax minus target: {0.5 - 1, 0.5 - 0}.
  EXPECT_NEAR(scalar(tensorNN::softmax_cross_entropy_templates(t.get(), x.get())), std::log(2.0), 1e-7);
  auto g = make({1}, kelto::kFloat64, {1});
  TensorPtr grad(tensorNN::softmax_cross_entropy_backward_templates(t.get(), x.get(), g.get()));
  nn_test::expect_values(grad.get(), {-0.5, 0.5}, 1e-12);

  auto t23 = make({2, 3}, kelto::kInt64), x24 = make({2, 4}, kelto::kFloat32);
  // The refusal must travel in the error alone, with nothing printed. GoogleTest allows one stdout
  // capture at a time, so each capture has to be collected before the next begins.
  testing::internal::CaptureStdout();
  EXPECT_NE(error_of([&] { tensorNN::softmax_cross_entropy_templates(t23.get(), x24.get()); }).find("Incompatible dims"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  // Here g is float64 while the logits are float32, yet the shape mismatch is what must be
  // reported.
  EXPECT_NE(error_of([&] { tensorNN::softmax_cross_entropy_backward_templates(t23.get(), x24.get(), g.get()); })
                .find("Incompatible dims"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  auto f1 = make({2, 3}, kelto::kFloat32), f2 = make({2, 3}, kelto::kFloat32);
  EXPECT_NE(error_of([&] { tensorNN::softmax_cross_entropy_templates(f1.get(), f2.get()); })
                .find("Target should be int64 data type "),
            std::string::npos);
  // An int64 target satisfies the target rule, which leaves the int64 logits as the reason for
  // refusal.
  auto i1 = make({2, 3}, kelto::kInt64), i2 = make({2, 3}, kelto::kInt64);
  EXPECT_NE(error_of([&] { tensorNN::softmax_cross_entropy_templates(i1.get(), i2.get()); })
                .find("softmax_cross_entropy() is only implemented for float32 or float64. "),
            std::string::npos);
}

TEST(NllLoss, TableExample) {
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    auto x = make({2, 3}, dtype, {-1, -2, -3, -4, -5, -6});
    auto t = make({2}, kelto::kInt64, {0, 2});
    // Labels 0 and 2 pick -1 from the first row and -6 from the second, so the loss is (1 + 6) / 2
    // = 3.5. The gradient is -1/2 at those two cells and 0 elsewhere.
    EXPECT_NEAR(scalar(tensorNN::nll_loss_nd_forward_templates(t.get(), x.get())), 3.5, 1e-12);
    auto g = make({1}, dtype, {1});
    TensorPtr grad(tensorNN::nll_loss_nd_backward_templates(t.get(), x.get(), g.get()));
    EXPECT_EQ(values(grad.get()), (std::vector<double>{-0.5, 0, 0, 0, 0, -0.5}));
  }
  auto x = make({1, 4}, kelto::kFloat64);
  auto t = make({1}, kelto::kInt64, {3});
  auto g = make({1}, kelto::kFloat64, {2});
  // With one row and an out_grad of 2, the labelled cell receives -2 / 1.
  TensorPtr grad(tensorNN::nll_loss_1d_backward_templates(t.get(), x.get(), g.get()));
  EXPECT_EQ(values(grad.get()), (std::vector<double>{0, 0, 0, -2}));
}

TEST(NllLoss, RankThreeEqualsTheFourAxisViewAndRestoresShapes) {
  const auto xv = nn_test::random_values(2 * 3 * 5, 51);
  auto x3 = make({2, 3, 5}, kelto::kFloat64, xv);
  auto t3 = make({2, 5}, kelto::kInt64, {0, 1, 2, 2, 1, 0, 0, 1, 2, 1});
  // An axis of length 1 leaves the element order unchanged, so the same values and labels describe
  // the same problem at rank 4.
  auto x4 = make({2, 3, 1, 5}, kelto::kFloat64, xv);
  auto t4 = make({2, 1, 5}, kelto::kInt64, values(t3.get()));
  EXPECT_DOUBLE_EQ(scalar(tensorNN::nll_loss_nd_forward_templates(t3.get(), x3.get())),
                   scalar(tensorNN::nll_loss_nd_forward_templates(t4.get(), x4.get())));
  // The caller's tensors must come back with their own rank, even if the call views them with four
  // axes while it works.
  EXPECT_EQ(x3->shape, (std::vector<int64_t>{2, 3, 5}));
  EXPECT_EQ(t3->shape, (std::vector<int64_t>{2, 5}));
  // A refused label still restores both shapes.
  auto bad = make({2, 5}, kelto::kInt64, {3});
  // With 3 classes the valid labels are 0 to 2, so 3 is the smallest label that is too large.
  EXPECT_NE(error_of([&] { tensorNN::nll_loss_nd_forward_templates(bad.get(), x3.get()); })
                .find("label should not be out of bounds. ( FILE: src/hardware/cpu/nn/cpu_losses. LINE: 470."),
            std::string::npos);
  EXPECT_EQ(x3->shape, (std::vector<int64_t>{2, 3, 5}));
  EXPECT_EQ(bad->shape, (std::vector<int64_t>{2, 5}));
}

TEST(NllLoss, Refusals) {
  // Both types are wrong here, and the target's must be reported first.
  auto x = make({2, 3}, kelto::kInt32);
  auto t = make({2}, kelto::kFloat64);
  EXPECT_NE(error_of([&] { tensorNN::nll_loss_nd_forward_templates(t.get(), x.get()); })
                .find("Target should be int64 data type "),
            std::string::npos);
  auto xf = make({2, 3}, kelto::kFloat64);
  // The first label is valid, so the check has to look past it. Neither negative value is treated
  // as a marker for a row to ignore; both are refused like the too-large 3.
  for (double label : {-1.0, -100.0, 3.0}) {
    auto tl = make({2}, kelto::kInt64, {0, label});
    EXPECT_NE(error_of([&] { tensorNN::nll_loss_nd_forward_templates(tl.get(), xf.get()); })
                  .find("label should not be out of bounds. ( FILE: src/hardware/cpu/nn/cpu_losses. LINE: 283."),
              std::string::npos);
    auto g = make({1}, kelto::kFloat64, {1});
    EXPECT_EQ(error_of([&] { tensorNN::nll_loss_nd_backward_templates(tl.get(), xf.get(), g.get()); }),
              "Kelto runtimeError: label should not be out of bounds.");
  }
  // Too few labels, or an out_grad the kernel would read past, never reach it.
  auto short_t = make({1}, kelto::kInt64, {0});
  EXPECT_NE(error_of([&] { tensorNN::nll_loss_nd_forward_templates(short_t.get(), xf.get()); }), "<no error>");
  // The labels are valid here, so the refusal must come from out_grad: it holds one 4-byte float
  // where a float64 kernel would read 8 bytes.
  auto t2 = make({2}, kelto::kInt64, {0, 1});
  auto g32 = make({1}, kelto::kFloat32, {1});
  EXPECT_NE(error_of([&] { tensorNN::nll_loss_nd_backward_templates(t2.get(), xf.get(), g32.get()); }), "<no error>");
}

// Finite differences of every loss gradient against its forward (float64).
TEST(LossGradients, MatchFiniteDifferences) {
  // A factor other than 1 makes a backward pass that ignores out_grad fail, because each loss
  // below is multiplied by the same g0.
  const double g0 = 1.7;
  auto g = make({1}, kelto::kFloat64, {g0});
  {
    // Predictions stay between 0.1 and 0.9 so that the small steps of the finite differences reach
    // neither the range check nor the limited logarithm.
    const auto tv = nn_test::random_values(6, 61, 0, 1), pv = nn_test::random_values(6, 62, 0.1, 0.9);
    auto t = make({2, 3}, kelto::kFloat64, tv);
    auto loss = [&](const std::vector<double>& v) {
      auto p = make({2, 3}, kelto::kFloat64, v);
      return g0 * scalar(tensorNN::binary_cross_entropy_templates(t.get(), p.get()));
    };
    auto p = make({2, 3}, kelto::kFloat64, pv);
    TensorPtr grad(tensorNN::binary_cross_entropy_backward_templates(t.get(), p.get(), g.get()));
    nn_test::expect_gradient(loss, pv, values(grad.get()));
  }
  {
    // Each row is one-hot, naming classes 1, 0 and 3.
    auto t = make({3, 4}, kelto::kInt64, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    const auto xv = nn_test::random_values(12, 63, -2, 2);
    auto loss = [&](const std::vector<double>& v) {
      auto x = make({3, 4}, kelto::kFloat64, v);
      return g0 * scalar(tensorNN::softmax_cross_entropy_templates(t.get(), x.get()));
    };
    auto x = make({3, 4}, kelto::kFloat64, xv);
    TensorPtr grad(tensorNN::softmax_cross_entropy_backward_templates(t.get(), x.get(), g.get()));
    nn_test::expect_gradient(loss, xv, values(grad.get()), 1e-5);
  }
  {
    auto t = make({2, 2, 2}, kelto::kInt64, {0, 2, 1, 1, 2, 0, 0, 1});
    const auto xv = nn_test::random_values(24, 64);
    auto loss = [&](const std::vector<double>& v) {
      auto x = make({2, 3, 2, 2}, kelto::kFloat64, v);
      return g0 * scalar(tensorNN::nll_loss_nd_forward_templates(t.get(), x.get()));
    };
    auto x = make({2, 3, 2, 2}, kelto::kFloat64, xv);
    TensorPtr grad(tensorNN::nll_loss_nd_backward_templates(t.get(), x.get(), g.get()));
    nn_test::expect_gradient(loss, xv, values(grad.get()));
    // The rank-specific entry point must give exactly the same numbers as the general one, so no
    // tolerance is used.
    TensorPtr fixed(tensorNN::nll_loss_2d_backward_templates(t.get(), x.get(), g.get()));
    EXPECT_EQ(values(fixed.get()), values(grad.get()));
  }
}

}  // namespace
