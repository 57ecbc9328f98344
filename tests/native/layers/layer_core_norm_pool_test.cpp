/*
 * Tests layers by running forward_dyn on small tensors of random values, feeding a random weight
 * vector back through backward_dyn, and comparing the result with finite differences of the
 * forward. For those comparisons a lambda rebuilds the tensors from plain vectors, so one operand
 * can be shifted while the layer object stays the same. Where backward_dyn needs something saved
 * by the forward, the test fetches it between the two calls. The remaining tests pin exact values,
 * shapes, ownership and error texts. The layer norm test also touches process-wide profile
 * counters, which a guard object puts back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layer_test_util.h"
#include "layers/core/layer_core.h"
#include "layers/normalization/layer_norm.h"
#include "layers/pool/layer_pool2D.h"
#include "utils/profile.h"

namespace {

using layer_test::TensorPtr;
using layer_test::tensor_of;
using nn_test::error_of;

// The parameter is the activation name handed to LActivation, so each name becomes a test of its
// own.
class ActivationGradients : public ::testing::TestWithParam<std::string> {};

TEST_P(ActivationGradients, MatchFiniteDifferences) {
  // The single number means different things: softmax reads it as the axis, here 1, the last of
  // the {2, 3} input, while the other activations get 0.3 as a plain setting.
  LActivation layer(GetParam(), {GetParam() == "softmax" ? 1.0f : 0.3f}, "", 0, 0);
  const std::vector<double> xv = nn_test::random_values(6, 7, -2, 2);
  TensorPtr x = tensor_of({2, 3}, false, xv);
  TensorPtr y(layer.forward_dyn(x.get()));
  const std::vector<double> c = nn_test::random_values(6, 8);
  TensorPtr g = tensor_of({2, 3}, false, c);
  // backward_dyn takes the gradient, then the output, then the input. Swapping the last two would
  // still compile, since they have the same type and shape.
  TensorPtr dx(layer.backward_dyn(g.get(), y.get(), x.get()));
  layer_test::check([&](const std::vector<double>& v) {
    TensorPtr t = tensor_of({2, 3}, false, v);
    return TensorPtr(layer.forward_dyn(t.get()));
  }, xv, c, dx.get(), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Layers, ActivationGradients,
                         ::testing::Values("relu", "leaky_relu", "elu", "softplus", "softsign", "sigmoid", "tanh",
                                           "softmax"));

TEST(ActivationLayer, NamesAndRefusals) {
  EXPECT_EQ(error_of([] { LActivation("gelu", {}, "", 0, 0); }),
            "Kelto runtimeError: Activation only support \"softmax\", \"relu\", \"leakly_relu\", \"sigmoid\", "
            "\"softplus\", \"softsign\", \"hard_sigmoid\", \"tanh\" ( FILE: src/layers/core/layer_core. LINE: 56. "
            "FUNC: LActivation\n)");
  LActivation relu("relu", {}, "", 0, 0);
  // The constructor knows no element type, so the refusal of integer input can only come from the
  // forward.
  TensorPtr xi = nn_test::make({2}, kelto::kInt32, {1, 2});
  EXPECT_EQ(error_of([&] { relu.forward_dyn(xi.get()); }),
            "Kelto runtimeError: ReLu not implemented for non-float tensor (ReLu)");
  // Construction succeeds with axis 3, because the rank is not known yet. The forward then sees a
  // rank 3 input, whose axes are 0 to 2, and refuses.
  LActivation softmax("softmax", {3.0f}, "", 0, 0);
  TensorPtr x = nn_test::make({2, 3, 4}, kelto::kFloat64, {1});
  EXPECT_NE(error_of([&] { softmax.forward_dyn(x.get()); }).find("The axis has to be a number"), std::string::npos);
}

TEST(BatchNormLayer, GradientsMatchFiniteDifferencesAndAreHandedOutOnce) {
  LBatchNorm bn(0.9f, 1e-5f, true, "", 0, 0);
  const std::vector<double> xv = nn_test::random_values(12, 9), wv = {1.5, -0.5}, bv = {0.1, 0.2};
  // Every forward in this test gets these same two tensors, so the comparison holds only if the
  // output for a given input does not depend on earlier calls.
  TensorPtr mean = nn_test::make({2}, kelto::kFloat64, {0}), var = nn_test::make({2}, kelto::kFloat64, {1});
  // The bias stays fixed at bv; only the input or the weight varies, matching nodes 0 and 1 of the
  // loop below.
  auto run = [&](const std::vector<double>& x_, const std::vector<double>& w_) {
    TensorPtr x = tensor_of({3, 2, 2}, false, x_), w = tensor_of({2}, false, w_), b = tensor_of({2}, false, bv);
    return TensorPtr(bn.forward_dyn(w.get(), b.get(), x.get(), true, mean.get(), var.get()));
  };
  const std::vector<double> c = nn_test::random_values(12, 10);
  for (int node = 0; node < 2; ++node) {
    TensorPtr x = tensor_of({3, 2, 2}, false, xv), w = tensor_of({2}, false, wv), b = tensor_of({2}, false, bv);
    // Each round needs its own forward: the saved tensors fetched next come from it, and the
    // checks of the previous round ran many other forwards on the same layer.
    TensorPtr y(bn.forward_dyn(w.get(), b.get(), x.get(), true, mean.get(), var.get()));
    EXPECT_EQ(y->shape, x->shape);
    // The getters hand over ownership, so the saved tensors are freed at the end of the round.
    TensorPtr opa(bn.get_saved_opa()), sv(bn.get_saved_var()), g = tensor_of({3, 2, 2}, false, c);
    TensorPtr grad(bn.backward_dyn(w.get(), b.get(), x.get(), g.get(), opa.get(), sv.get(), node));
    // A second request for the same node computes anew: a different tensor.
    TensorPtr again(bn.backward_dyn(w.get(), b.get(), x.get(), g.get(), opa.get(), sv.get(), node));
    // Both tensors are alive here, so different addresses really mean different tensors and not a
    // reused allocation.
    EXPECT_NE(grad.get(), again.get());
    if (node == 0) {
      layer_test::check([&](const std::vector<double>& v) { return run(v, wv); }, xv, c, grad.get(), 1e-5);
    } else {
      layer_test::check([&](const std::vector<double>& v) { return run(xv, v); }, wv, c, grad.get(), 1e-5);
    }
  }
  // Node 3 is one past the last valid node. Weight and bias are null, so the refusal must come
  // without reading them.
  EXPECT_EQ(error_of([&] {
              TensorPtr x = tensor_of({3, 2, 2}, false, xv);
              bn.backward_dyn(nullptr, nullptr, x.get(), x.get(), x.get(), x.get(), 3);
            }),
            "Kelto runtimeError: Node should be 0, 1, 2\n");
}

// Leaves the process-wide permutation counters as the test found them (the
// profile table test reads the whole table).
struct KeepPermuteCounters {
  // The order here must match the indices used in the destructor. The values are taken at
  // construction, so the object has to exist before the first layer norm call.
  uint64_t saved[4] = {prof_permute_batch_last_calls, prof_permute_batch_last_time, prof_permute_batch_first_calls,
                       prof_permute_batch_first_time};
  // Restoring in the destructor also covers a test body that is left early.
  ~KeepPermuteCounters() {
    prof_permute_batch_last_calls = saved[0];
    prof_permute_batch_last_time = saved[1];
    prof_permute_batch_first_calls = saved[2];
    prof_permute_batch_first_time = saved[3];
  }
};

TEST(LayerNormLayer, GradientsMatchFiniteDifferences) {
  KeepPermuteCounters keep;
  LLayerNorm ln(true, 1e-5f, "", 0, 0);
  const std::vector<double> xv = nn_test::random_values(12, 11), wv = {1.2, 0.7, -0.4}, bv = {0.1, 0.0, 0.3};
  auto run = [&](const std::vector<double>& x_, const std::vector<double>& w_) {
    TensorPtr x = tensor_of({2, 2, 3}, false, x_), w = tensor_of({3}, false, w_), b = tensor_of({3}, false, bv);
    return TensorPtr(ln.forward_dyn(w.get(), b.get(), x.get(), true));
  };
  const std::vector<double> c = nn_test::random_values(12, 12);
  // Node 0 is the input, 1 the weight and 2 the bias.
  for (int node = 0; node < 3; ++node) {
    TensorPtr x = tensor_of({2, 2, 3}, false, xv), w = tensor_of({3}, false, wv), b = tensor_of({3}, false, bv);
    TensorPtr y(ln.forward_dyn(w.get(), b.get(), x.get(), true));
    EXPECT_EQ(y->shape, x->shape);
    TensorPtr g = tensor_of({2, 2, 3}, false, c);
    TensorPtr grad(ln.backward_dyn(w.get(), b.get(), x.get(), g.get(), node));
    if (node == 0) layer_test::check([&](const std::vector<double>& v) { return run(v, wv); }, xv, c, grad.get(), 1e-5);
    if (node == 1) layer_test::check([&](const std::vector<double>& v) { return run(xv, v); }, wv, c, grad.get(), 1e-5);
    // Only the shape is compared for the bias; w serves as the reference because both have shape
    // {3}.
    if (node == 2) {
      EXPECT_EQ(grad->shape, w->shape);
    }
  }
}

class PoolGradients : public ::testing::TestWithParam<bool> {};

TEST_P(PoolGradients, MatchFiniteDifferences) {
  const bool max = GetParam();
  // Held through the common base, so one test body drives both kinds of pooling.
  std::unique_ptr<LPool2DKind> pool;
  if (max) {
    pool = std::make_unique<LMaxPool2D>(std::vector<int>{2, 2}, std::vector<int>{2, 2}, "valid", "", 0, 0);
  } else {
    pool = std::make_unique<LAveragePool2D>(std::vector<int>{2, 2}, std::vector<int>{2, 2}, "valid", "", 0, 0);
  }
  const std::vector<double> xv = nn_test::random_values(2 * 1 * 4 * 4, 13);
  TensorPtr x = tensor_of({2, 1, 4, 4}, false, xv);
  TensorPtr y(pool->forward_dyn(x.get()));
  // A window of 2 with stride 2 over 4 gives (4 - 2) / 2 + 1 = 2 positions per axis, hence 2 * 1 *
  // 2 * 2 = 8 gradient values below.
  EXPECT_EQ(y->shape, (std::vector<int64_t>{2, 1, 2, 2}));
  // Fetched right after the forward it belongs to, before the check runs further forwards on the
  // same pool. The test owns these tensors and deletes them at the end.
  std::vector<Tensor*> cache = pool->get_fwd_cache();
  const std::vector<double> c = nn_test::random_values(8, 14);
  TensorPtr g = tensor_of(y->shape, false, c);
  x.reset();  // the layer must not need the caller's input any more
  TensorPtr dx(pool->backward_dyn(g.get(), cache));
  layer_test::check([&](const std::vector<double>& v) {
    TensorPtr t = tensor_of({2, 1, 4, 4}, false, v);
    return TensorPtr(pool->forward_dyn(t.get()));
  }, xv, c, dx.get());
  // Without a cache argument the layer must rely on what it holds itself, by now after the
  // forwards of the check. Their small shifts must not change which element is the largest in a
  // window.
  TensorPtr again(pool->backward_dyn(g.get()));
  EXPECT_EQ(layer_test::flat_of(again.get()), layer_test::flat_of(dx.get()));
  for (Tensor* t : cache) delete t;
}

INSTANTIATE_TEST_SUITE_P(Layers, PoolGradients, ::testing::Bool());

TEST(PoolLayer, CacheMessage) {
  LMaxPool2D pool({2, 2}, {2, 2}, "valid", "", 0, 0);
  TensorPtr x = nn_test::make({1, 1, 2, 2}, kelto::kFloat32, {1, 2, 3, 4});
  TensorPtr y(pool.forward_dyn(x.get()));
  std::vector<Tensor*> empty;
  EXPECT_EQ(error_of([&] { pool.backward_dyn(y.get(), empty); }),
            "Kelto runtimeError: max indice for maxpooling backprop is not valid. ( FILE: src/layers/pool/layer_maxpool. "
            "LINE: 113. FUNC: backward_dyn\n)");
}

TEST(EmbeddingLayer, LookupScatterAndRangeChecks) {
  LEmbedding emb(10, 2, false, "", 0, 0);
  // Row r holds {2r, 2r + 1}, so indices 1, 1, 3 select {2, 3}, {2, 3} and {6, 7}.
  TensorPtr w = nn_test::make({10, 2}, kelto::kFloat32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  TensorPtr x = nn_test::make({3}, kelto::kInt64, {1, 1, 3});
  TensorPtr y(emb.forward_dyn(w.get(), nullptr, x.get()));
  nn_test::expect_values(y.get(), {2, 3, 2, 3, 6, 7});
  TensorPtr g = nn_test::make({3, 2}, kelto::kFloat32, {1, 2, 3, 4, 5, 6});
  TensorPtr gw(emb.backward_dyn(w.get(), nullptr, x.get(), g.get(), 0));
  const std::vector<double> v = nn_test::values(gw.get());
  // Index 1 occurs twice, so its gradient rows add up: 1 + 3 = 4 and 2 + 4 = 6. Row 3 is hit once
  // and keeps 5 as its first value.
  EXPECT_EQ(v[2], 4);
  EXPECT_EQ(v[3], 6);
  EXPECT_EQ(v[6], 5);
  // With 10 rows the valid indices are 0 to 9, so 10 is the smallest one that is too large.
  TensorPtr big = nn_test::make({1, 1}, kelto::kInt64, {10});
  EXPECT_EQ(error_of([&] { emb.forward_dyn(w.get(), nullptr, big.get()); }),
            "Kelto runtimeError: Embedding layer's input should less than vocsize 10 ( FILE: src/layers/core/layer_core. "
            "LINE: 965. FUNC: forward_dyn\n)");
  TensorPtr neg = nn_test::make({1}, kelto::kInt64, {-1});
  EXPECT_NE(error_of([&] { emb.forward_dyn(w.get(), nullptr, neg.get()); }).find("negative"), std::string::npos);
}

TEST(PixelShuffleLayer, RoundTripAndShapes) {
  LPixelShuffle shuffle(2, "", 0, 0);
  TensorPtr x = tensor_of({1, 8, 3, 5}, false, nn_test::random_values(120, 15));
  TensorPtr y(shuffle.forward_dyn(x.get()));
  // A factor of 2 turns 8 channels into 8 / (2 * 2) = 2 and doubles 3 by 5 to 6 by 10. Elements
  // only move, so passing y as the gradient must give back x exactly.
  EXPECT_EQ(y->shape, (std::vector<int64_t>{1, 2, 6, 10}));
  TensorPtr back(shuffle.backward_dyn(y.get()));
  EXPECT_EQ(layer_test::flat_of(back.get()), layer_test::flat_of(x.get()));
  LPixelUnshuffle unshuffle(2, "", 0, 0);
  // The height 4 divides by 2 and the width 5 does not, so the message has to name the width.
  TensorPtr odd = nn_test::make({1, 1, 4, 5}, kelto::kFloat32, {1});
  EXPECT_NE(error_of([&] { unshuffle.forward_dyn(odd.get()); }).find("width"), std::string::npos);
}


TEST(LayerBase, CopyOwnsNothingAndDefaultsReturnNull) {
  auto layer = std::make_unique<LActivation>("relu", std::vector<float>{}, "", 0, 0);
  TensorPtr x = nn_test::make({2}, kelto::kFloat32, {1, -1});
  TensorPtr y(layer->forward_dyn(x.get()));
  {
    // Copying into a plain Layer drops the activation part, so forward_dyn is the base version and
    // returns null. The copy dies before the original, which must stay intact.
    Layer copy(*layer);
    EXPECT_TRUE(copy.not_owner);
    EXPECT_EQ(copy.forward_dyn(x.get()), nullptr);
  }
  // The output belongs to the caller and must outlive the layer that made it.
  layer.reset();
  nn_test::expect_values(y.get(), {1, 0});
  LinLayer a("a", 0, 0), b("b", 0, 0);
  b.addparent(&a);
  // Even the same parent is refused a second time, and the failed call must leave the count at 1.
  EXPECT_NE(error_of([&] { b.addparent(&a); }).find("This layers only can have one parent layer"), std::string::npos);
  EXPECT_EQ(b.parent_count, 1);
  EXPECT_EQ(error_of([&] { a.backward(x.get()); }),
            "Kelto runtimeError: this layer does not impl backward with input");
}

}  // namespace
