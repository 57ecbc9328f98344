// One layer object serving two forward calls: the backward of the first call,
// asked for after the second ran on an input of another shape, equals the
// backward of a fresh layer that saw the first call alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "layer_test_util.h"
#include "layers/conv/layer_conv1D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_convT2D.h"
#include "layers/core/layer_core.h"
#include "layers/pool/layer_pool1D.h"
#include "layers/pool/layer_pool2D.h"

namespace {

using layer_test::TensorPtr;
using layer_test::flat_of;
using layer_test::tensor_of;

// The product starts at 1, so an empty shape counts as one element.
int64_t count(const std::vector<int64_t>& s) {
  int64_t n = 1;
  for (int64_t e : s) n *= e;
  return n;
}

TensorPtr random_tensor(const std::vector<int64_t>& shape, unsigned seed) {
  return tensor_of(shape, false, nn_test::random_values(static_cast<size_t>(count(shape)), seed));
}

// The layer is held as a factory because the test needs two identical but separate objects. The
// two input shapes must share the channel count, since both forwards use the same weight and bias.
struct WeightedCase {
  std::string label;
  std::function<std::unique_ptr<Layer>()> make;
  std::vector<int64_t> first, second, w_shape, b_shape;
};

// GoogleTest finds this overload through the type's namespace and prints the label instead of the
// raw bytes of the struct.
void PrintTo(const WeightedCase& c, std::ostream* os) { *os << c.label; }

class WeightedLayerReuse : public ::testing::TestWithParam<WeightedCase> {};

// The shared layer sees x1 and then x2, the fresh one x1 alone, and both are then asked for the
// gradients of the x1 call. A layer that took its sizes or buffers from the latest forward would
// differ in shape or values.
TEST_P(WeightedLayerReuse, BackwardOfAnEarlierCallIgnoresLaterForwards) {
  const WeightedCase& tc = GetParam();
  TensorPtr w = random_tensor(tc.w_shape, 1), b = random_tensor(tc.b_shape, 2);
  TensorPtr x1 = random_tensor(tc.first, 3), x2 = random_tensor(tc.second, 4);
  std::unique_ptr<Layer> shared = tc.make(), fresh = tc.make();
  TensorPtr y1(shared->forward_dyn(w.get(), b.get(), x1.get()));
  TensorPtr y2(shared->forward_dyn(w.get(), b.get(), x2.get()));
  TensorPtr alone(fresh->forward_dyn(w.get(), b.get(), x1.get()));
  TensorPtr g = random_tensor(y1->shape, 5);
  // Each node selects one gradient per call, and both layers get the same arguments. The values
  // are compared for exact equality, without a tolerance, because the same computation on the same
  // data is expected.
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    TensorPtr got(shared->backward_dyn(w.get(), b.get(), x1.get(), g.get(), node));
    TensorPtr expected(fresh->backward_dyn(w.get(), b.get(), x1.get(), g.get(), node));
    ASSERT_TRUE(got && expected);
    EXPECT_EQ(got->shape, expected->shape);
    EXPECT_EQ(flat_of(got.get()), flat_of(expected.get()));
  }
}

std::unique_ptr<Layer> conv2d() {
  return std::make_unique<LConv2D>(2, std::vector<int>{2, 2}, std::vector<int>{1, 1}, "valid", std::vector<int>{}, 1,
                                   std::vector<int>{1, 1}, true, "", 0, 0);
}

// In each case the second input changes both the batch size and the spatial size. For "conv2d" a
// 2x2 window turns 4x4 into 3x3 at first and 6x3 into 5x2 later, so state left by the second call
// would not fit the first gradient.
const WeightedCase kWeightedCases[] = {
    {"conv2d", conv2d, {2, 2, 4, 4}, {1, 2, 6, 3}, {2, 2, 2, 2}, {2}},
    {"conv2d_same_strided",
     [] { return std::make_unique<LConv2D>(2, std::vector<int>{3, 3}, std::vector<int>{2, 2}, "same",
                                           std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {1, 2, 5, 5}, {2, 2, 7, 3}, {2, 2, 3, 3}, {2}},
    {"conv1d",
     [] { return std::make_unique<LConv1D>(2, std::vector<int>{2, 1}, std::vector<int>{1, 1}, "valid",
                                           std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {2, 2, 5}, {1, 2, 8}, {2, 2, 2, 1}, {2}},
    {"convt2d",
     [] { return std::make_unique<LConvT2D>(2, std::vector<int>{2, 2}, std::vector<int>{1, 1}, "valid",
                                            std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {1, 2, 3, 3}, {2, 2, 4, 2}, {2, 2, 2, 2}, {2}},
};

// The labels become part of the test names, so they must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Layers, WeightedLayerReuse, ::testing::ValuesIn(kWeightedCases),
                         [](const auto& info) { return info.param.label; });

struct PoolCase {
  std::string label;
  std::function<std::unique_ptr<Layer>()> make;
  std::vector<int64_t> first, second;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.label; }

class PoolLayerReuse : public ::testing::TestWithParam<PoolCase> {};

// Pooling layers have no weight or bias, so those arguments are null, and what backward needs from
// the earlier call travels in the cache.
TEST_P(PoolLayerReuse, BackwardOfAnEarlierCallIgnoresLaterForwards) {
  const PoolCase& tc = GetParam();
  TensorPtr x1 = random_tensor(tc.first, 6), x2 = random_tensor(tc.second, 7);
  std::unique_ptr<Layer> shared = tc.make(), fresh = tc.make();
  TensorPtr y1(shared->forward_dyn(x1.get()));
  // The cache must be taken before the second forward, because it reflects the latest call; taken
  // later it would describe x2.
  std::vector<Tensor*> cache = shared->get_fwd_cache();
  TensorPtr y2(shared->forward_dyn(x2.get()));
  TensorPtr alone(fresh->forward_dyn(x1.get()));
  std::vector<Tensor*> fresh_cache = fresh->get_fwd_cache();
  TensorPtr g = random_tensor(y1->shape, 8);
  TensorPtr got(shared->backward_dyn(nullptr, nullptr, x1.get(), g.get(), cache, 0));
  TensorPtr expected(fresh->backward_dyn(nullptr, nullptr, x1.get(), g.get(), fresh_cache, 0));
  ASSERT_TRUE(got && expected);
  EXPECT_EQ(got->shape, x1->shape);
  EXPECT_EQ(flat_of(got.get()), flat_of(expected.get()));
  // The input is the one thing with a gradient here, so node 1 has to raise an error rather than
  // return a tensor.
  EXPECT_NE(nn_test::error_of([&] { shared->backward_dyn(nullptr, nullptr, x1.get(), g.get(), cache, 1); })
                .find("input's gradient only (node 0), got node 1"),
            std::string::npos);
  // For average pooling the entries are null, and deleting a null pointer does nothing.
  for (Tensor* t : cache) delete t;
  for (Tensor* t : fresh_cache) delete t;
}

// The lambda copies both vectors, since it outlives this call and is run twice per test. Pool
// appears in no parameter, so callers must name it explicitly.
template <class Pool>
std::function<std::unique_ptr<Layer>()> pool_of(std::vector<int> kernel, std::vector<int> strides) {
  return [=] { return std::make_unique<Pool>(kernel, strides, "valid", "", 0, 0); };
}

// For "max1d" the first call pools length 6 to 3 with two channels and the second length 8 to 4
// with three, so indices from one call cannot serve the other.
const PoolCase kPoolCases[] = {
    {"max2d", pool_of<LMaxPool2D>({2, 2}, {2, 2}), {2, 2, 4, 4}, {1, 2, 6, 4}},
    {"avg2d", pool_of<LAveragePool2D>({2, 2}, {2, 2}), {2, 2, 4, 4}, {1, 2, 6, 4}},
    {"max1d", pool_of<LMaxPool1D>({2, 1}, {2, 1}), {2, 2, 6}, {1, 3, 8}},
    {"avg1d", pool_of<LAveragePool1D>({2, 1}, {2, 1}), {2, 2, 6}, {1, 3, 8}},
};

INSTANTIATE_TEST_SUITE_P(Layers, PoolLayerReuse, ::testing::ValuesIn(kPoolCases),
                         [](const auto& info) { return info.param.label; });

// The gradient rows {1, 2} and {3, 4} belong to indices 1 and 2, so they land in rows 1 and 2 of
// the 6x2 weight gradient, flat positions 2 to 5, and the rest stays zero. Had the layer used the
// indices of the second call, rows 4 and 5 would have been filled instead.
TEST(EmbeddingLayer, BackwardScattersIntoTheRowsOfItsOwnIndices) {
  LEmbedding emb(6, 2, false, "", 0, 0);
  TensorPtr w = random_tensor({6, 2}, 9);
  TensorPtr first = nn_test::make({2}, kelto::kInt64, {1, 2});
  TensorPtr second = nn_test::make({3}, kelto::kInt64, {4, 5, 0});
  TensorPtr y1(emb.forward_dyn(w.get(), nullptr, first.get()));
  TensorPtr y2(emb.forward_dyn(w.get(), nullptr, second.get()));
  TensorPtr g = nn_test::make({2, 2}, kelto::kFloat64, {1, 2, 3, 4});
  TensorPtr gw(emb.backward_dyn(w.get(), nullptr, first.get(), g.get(), 1));
  EXPECT_EQ(nn_test::values(gw.get()), (std::vector<double>{0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
