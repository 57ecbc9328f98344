/*
 * Checks the 1D max and average pooling layers by running small tensors through forward_dyn and
 * backward_dyn and comparing with a plain loop, finite differences, hand-worked values and exact
 * error texts. A forward pass yields the pooled tensor, and get_fwd_cache then hands out two index
 * tensors for max pooling or two nulls for average pooling. The cache belongs to the latest
 * forward, goes into the backward call, and is deleted by the test that asked for it. The
 * remaining tests cover naming, graph links, copies and resizing. The unnamed layers draw on the
 * static LPool1D::total_layers, so tests that compare default names reset it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "descriptors/descriptor_pool2D.h"
#include "layer_test_util.h"
#include "layers/pool/layer_pool1D.h"

namespace {

using layer_test::TensorPtr;
using layer_test::tensor_of;
using nn_test::error_of;

// The two overloads differ in the last argument, explicit pads or a padding mode. Callers spell
// out std::vector<int>{...} for pads because a bare brace list could convert to either a vector or
// a string.
std::unique_ptr<LPool1DKind> make_pool(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                                       const std::vector<int>& pads) {
  if (max) return std::make_unique<LMaxPool1D>(kernel, strides, pads, "", 0, 0);
  return std::make_unique<LAveragePool1D>(kernel, strides, pads, "", 0, 0);
}

std::unique_ptr<LPool1DKind> make_pool(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                                       const std::string& mode) {
  if (max) return std::make_unique<LMaxPool1D>(kernel, strides, mode, "", 0, 0);
  return std::make_unique<LAveragePool1D>(kernel, strides, mode, "", 0, 0);
}

// Pooling of every [n, c] line with symmetric zero padding `pad`: the maximum
// of the in-range elements, or their sum over the window length.
std::vector<double> reference(const std::vector<double>& x, int64_t lines, int64_t len, int k, int s, int pad,
                              bool max) {
  std::vector<double> out;
  for (int64_t line = 0; line < lines; ++line) {
    // Windows start inside the left padding and stop once they would pass the right padding. With
    // len 7, k 2, s 3 and pad 1 the starts are -1, 2 and 5, which gives three outputs; the next
    // start, 8, would end at 10, beyond 8.
    for (int64_t start = -pad; start + k <= len + pad; start += s) {
      // Starting from minus infinity lets a window of negative values return its true maximum, so
      // padding never wins as a zero would.
      double best = -std::numeric_limits<double>::infinity(), sum = 0;
      // Clamping to [0, len) skips the padded positions: a window of 2 starting at -1 reads
      // element 0 alone.
      for (int64_t i = std::max<int64_t>(start, 0); i < std::min<int64_t>(start + k, len); ++i) {
        best = std::max(best, x[line * len + i]);
        sum += x[line * len + i];
      }
      // The average divides by the full window length even where padding was skipped, so that same
      // window yields x[0] / 2.
      out.push_back(max ? best : sum / k);
    }
  }
  return out;
}

struct ForwardCase {
  int64_t dtype;
  int64_t length;
  int kernel;
  int stride;
  int pad;           // explicit pads when mode is empty
  std::string mode;  // "valid" or ""
  int64_t out_length;
};

class Pool1DForward : public ::testing::TestWithParam<std::tuple<bool, ForwardCase>> {};

// The batch of 2 and the 4 channels make the 8 lines that the reference walks. The input's shape
// is checked after the forward because the layer must hand the caller's tensor back with three
// dimensions, whatever layout it pooled in.
TEST_P(Pool1DForward, PoolsAlongTheLengthAndGivesTheInputItsShapeBack) {
  const bool max = std::get<0>(GetParam());
  const ForwardCase& c = std::get<1>(GetParam());
  auto pool = c.mode.empty() ? make_pool(max, {c.kernel, 1}, {c.stride, 1}, std::vector<int>{c.pad, 0})
                             : make_pool(max, {c.kernel, 1}, {c.stride, 1}, c.mode);
  const std::vector<double> xv = nn_test::random_values(2 * 4 * c.length, 3);
  TensorPtr x = nn_test::make({2, 4, c.length}, c.dtype, xv);
  TensorPtr y(pool->forward_dyn(x.get()));
  EXPECT_EQ(x->shape, (std::vector<int64_t>{2, 4, c.length}));
  ASSERT_EQ(y->shape, (std::vector<int64_t>{2, 4, c.out_length}));
  EXPECT_EQ(y->dtype, c.dtype);
  // The expected values are computed from the tensor read back, not from xv, so rounding to
  // float32 affects both sides alike.
  nn_test::expect_values(y.get(), reference(nn_test::values(x.get()), 8, c.length, c.kernel, c.stride, c.pad, max),
                         1e-6);
}

// Combine runs the four geometries for both max and average, eight tests in all. The third case
// has a stride larger than its window, so some elements belong to no window.
INSTANTIATE_TEST_SUITE_P(
    Layers, Pool1DForward,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(ForwardCase{kelto::kFloat32, 10, 3, 2, 0, "valid", 4},
                                         ForwardCase{kelto::kFloat32, 10, 3, 1, 1, "", 10},
                                         ForwardCase{kelto::kFloat64, 7, 2, 3, 1, "", 3},
                                         ForwardCase{kelto::kFloat64, 5, 5, 1, 0, "valid", 1})));

// The windows are [1, 3] and [2, 5], and the trailing 4 fits no window under "valid". The maxima
// sit at positions 1 and 3 of the length, which appear as row indices, while the columns stay 0
// because the fourth dimension has size 1.
TEST(Pool1DLayer, MaxKeepsFourDimensionalIndicesAndHandsOutCopies) {
  LMaxPool1D pool({2, 1}, {2, 1}, "valid", "", 0, 0);
  TensorPtr x = nn_test::make({1, 1, 5}, kelto::kFloat32, {1, 3, 2, 5, 4});
  TensorPtr y(pool.forward_dyn(x.get()));
  nn_test::expect_values(y.get(), {3, 5});
  // The layer's output points at the very tensor the caller owns, so it must not be used after y
  // is gone.
  EXPECT_EQ(pool.output, y.get());
  std::vector<Tensor*> cache = pool.get_fwd_cache();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0]->shape, (std::vector<int64_t>{1, 1, 2, 1}));
  EXPECT_EQ(cache[0]->dtype, kelto::kInt64);
  nn_test::expect_values(cache[0], {0, 0});  // columns
  nn_test::expect_values(cache[1], {1, 3});  // rows
  EXPECT_NE(cache[0], pool.descriptor->argmax_cols);
  for (Tensor* t : cache) delete t;
  // The record's own index tensors are untouched by freeing the copies.
  nn_test::expect_values(pool.descriptor->argmax_rows, {1, 3});
}

// With a window of 2 and an equal stride each input element lies in one window, so a gradient of 1
// reaches it as 1 / 2. The call with one argument returns null until a backward with a cache has
// run, then gives a separate tensor holding the same gradient.
TEST(Pool1DLayer, AverageBackwardSpreadsTheGradientOverEachWindow) {
  LAveragePool1D pool({2, 1}, {2, 1}, "valid", "", 0, 0);
  TensorPtr x = nn_test::make({2, 3, 4}, kelto::kFloat32, nn_test::random_values(24, 5));
  TensorPtr y(pool.forward_dyn(x.get()));
  EXPECT_EQ(pool.output, nullptr);  // average pooling leaves the graph output alone
  EXPECT_EQ(pool.get_fwd_cache(), (std::vector<Tensor*>{nullptr, nullptr}));
  EXPECT_EQ(pool.backward_dyn(y.get()), nullptr);  // no backward yet
  TensorPtr g = nn_test::make({2, 3, 2}, kelto::kFloat32, std::vector<double>(12, 1.0));
  // Average pooling needs no indices, so an empty cache is accepted here, while max pooling
  // refuses one.
  std::vector<Tensor*> empty;
  TensorPtr dx(pool.backward_dyn(g.get(), empty));
  EXPECT_EQ(g->shape, (std::vector<int64_t>{2, 3, 2}));
  EXPECT_EQ(dx->shape, (std::vector<int64_t>{2, 3, 4}));
  nn_test::expect_values(dx.get(), std::vector<double>(24, 0.5));
  TensorPtr last(pool.backward_dyn(g.get()));
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last.get(), dx.get());
  EXPECT_EQ(last->shape, dx->shape);
  nn_test::expect_values(last.get(), std::vector<double>(24, 0.5));
}

class Pool1DGradients : public ::testing::TestWithParam<bool> {};

// Length 7 with window 3, stride 2 and pad 1 has starts -1, 1, 3 and 5, so the output is [2, 3, 4]
// and the upstream gradient needs 24 values.
TEST_P(Pool1DGradients, MatchFiniteDifferences) {
  const bool max = GetParam();
  auto pool = make_pool(max, {3, 1}, {2, 1}, std::vector<int>{1, 0});
  const std::vector<double> xv = nn_test::random_values(2 * 3 * 7, 11);
  TensorPtr x = tensor_of({2, 3, 7}, false, xv);
  TensorPtr y(pool->forward_dyn(x.get()));
  ASSERT_EQ(y->shape, (std::vector<int64_t>{2, 3, 4}));
  std::vector<Tensor*> cache = pool->get_fwd_cache();
  const std::vector<double> c = nn_test::random_values(24, 12);
  TensorPtr g = tensor_of(y->shape, false, c);
  x.reset();  // the layer must not need the caller's input any more
  y.reset();
  TensorPtr dx(pool->backward_dyn(g.get(), cache));
  EXPECT_EQ(g->shape, (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(dx->shape, (std::vector<int64_t>{2, 3, 7}));
  // This runs forward again on the same layer for the perturbed inputs, so the backward under test
  // has to be done before it.
  layer_test::check([&](const std::vector<double>& v) {
    TensorPtr t = tensor_of({2, 3, 7}, false, v);
    return TensorPtr(pool->forward_dyn(t.get()));
  }, xv, c, dx.get());
  // The one-argument call gives nothing for max pooling even after a backward, but for average
  // pooling it still returns the earlier gradient, unchanged by the forwards in between.
  TensorPtr again(pool->backward_dyn(g.get()));
  if (max) {
    EXPECT_EQ(again, nullptr);
  } else {
    EXPECT_EQ(layer_test::flat_of(again.get()), layer_test::flat_of(dx.get()));
  }
  for (Tensor* t : cache) delete t;
}

INSTANTIATE_TEST_SUITE_P(Layers, Pool1DGradients, ::testing::Bool());

// A refused input must come back with the shape it had, so the shape is compared after every
// error.
TEST(Pool1DLayer, RefusesInputsItCannotPoolAndLeavesTheirShape) {
  LMaxPool1D max({2, 1}, {2, 1}, "valid", "", 0, 0);
  LAveragePool1D avg({2, 1}, {2, 1}, "valid", "", 0, 0);
  TensorPtr ints = nn_test::make({1, 1, 4}, kelto::kInt64, {1, 2, 3, 4});
  EXPECT_EQ(error_of([&] { max.forward_dyn(ints.get()); }),
            "Kelto runtimeError: Not support non-float input for max pooling.");
  EXPECT_EQ(error_of([&] { avg.forward_dyn(ints.get()); }),
            "Kelto runtimeError: Not support non-float input for average pooling.");
  EXPECT_EQ(ints->shape, (std::vector<int64_t>{1, 1, 4}));

  TensorPtr four = nn_test::make({1, 1, 4, 1}, kelto::kFloat32, {1, 2, 3, 4});
  EXPECT_NE(error_of([&] { max.forward_dyn(four.get()); }).find("Tensors are not 4D"), std::string::npos);
  EXPECT_EQ(four->shape, (std::vector<int64_t>{1, 1, 4, 1}));

  // "same" with an even window pads one side more than the other.
  LAveragePool1D same({2, 1}, {1, 1}, "same", "", 0, 0);
  // Five outputs from five elements need (5 - 1) * 1 + 2 - 5 = 1 element of padding, which cannot
  // be split evenly.
  TensorPtr x = nn_test::make({1, 1, 5}, kelto::kFloat32, {1, 2, 3, 4, 5});
  EXPECT_NE(error_of([&] { same.forward_dyn(x.get()); }).find("Not Support asymmetric padding"), std::string::npos);
  EXPECT_EQ(x->shape, (std::vector<int64_t>{1, 1, 5}));
}

TEST(Pool1DLayer, RefusesBackwardWithoutIndicesOrForward) {
  LMaxPool1D pool({2, 1}, {2, 1}, "valid", "", 0, 0);
  TensorPtr g = nn_test::make({1, 1, 2}, kelto::kFloat32, {1, 1});
  std::vector<Tensor*> empty;
  EXPECT_NE(error_of([&] { pool.backward_dyn(g.get(), empty); }).find("needs a forward call first"),
            std::string::npos);
  TensorPtr x = nn_test::make({1, 1, 4}, kelto::kFloat32, {1, 2, 3, 4});
  TensorPtr y(pool.forward_dyn(x.get()));
  // The first entry is set and the second is null, so a check of the first entry alone would let
  // this cache through.
  std::vector<Tensor*> one_null{y.get(), nullptr};
  for (std::vector<Tensor*>* cache : {&empty, &one_null}) {
    // The whole message is compared, including the location text inside it, so any rewording there
    // breaks this test.
    EXPECT_EQ(error_of([&] { pool.backward_dyn(g.get(), *cache); }),
              "Kelto runtimeError: max indices for max pooling backprop is not valid. ( FILE: "
              "src/layers/pool/layer_maxpool1D. LINE: 146. FUNC: backward_dyn\n)");
    EXPECT_EQ(g->shape, (std::vector<int64_t>{1, 1, 2}));
  }
  // A gradient that does not fit the pooled output is refused before the
  // kernel writes.
  std::vector<Tensor*> cache = pool.get_fwd_cache();
  // The pooled length is 4 / 2 = 2, so a gradient of length 3 cannot fit.
  TensorPtr wide = nn_test::make({1, 1, 3}, kelto::kFloat32, {1, 1, 1});
  EXPECT_NE(error_of([&] { pool.backward_dyn(wide.get(), cache); }).find("does not match"), std::string::npos);
  EXPECT_EQ(wide->shape, (std::vector<int64_t>{1, 1, 3}));
  for (Tensor* t : cache) delete t;
}

// An unnamed layer moves the shared counter on by two, giving 2, 4 and 6, and the average layer
// takes the "maxpool1d" prefix as well. An explicit name is kept as given.
TEST(Pool1DLayer, DefaultNamesShareOneCounter) {
  LPool1D::total_layers = 0;
  LMaxPool1D a({2, 1}, {2, 1}, "valid", "", 0, 0);
  LMaxPool1D b({2, 1}, {2, 1}, std::vector<int>{0, 0}, "", 0, 0);
  LAveragePool1D c(new PoolDescriptor({2, 1}, {2, 1}, "valid", 0), "", 0, 0);
  LMaxPool1D named({2, 1}, {2, 1}, "valid", "mine", 0, 0);
  EXPECT_EQ(a.name, "maxpool1d2");
  EXPECT_EQ(b.name, "maxpool1d4");
  EXPECT_EQ(c.name, "maxpool1d6");
  EXPECT_EQ(named.name, "mine");
  EXPECT_EQ(a.plot(1).find("gray75"), std::string::npos);
  EXPECT_NE(a.plot(0).find("gray75"), std::string::npos);
}

// Building from a parent links both layers to each other and shares the parent's output as input,
// but leaves the child's output null. The default name here has another prefix and a number of 1.
TEST(Pool1DLayer, GraphConstructionNeedsAThreeDimensionalParent) {
  LPool1D::total_layers = 0;
  LinLayer parent("p", 0, 0);
  parent.output = new Tensor({2, 4, 10}, Tensor::option_code(kelto::kFloat32, 0));
  LMaxPool1D child(&parent, {3, 1}, {2, 1}, "valid", "", 0, 0);
  EXPECT_EQ(child.name, "pool1D1");
  EXPECT_EQ(child.input, parent.output);
  EXPECT_EQ(child.output, nullptr);
  EXPECT_EQ(parent.children, (std::vector<Layer*>{&child}));
  EXPECT_EQ(child.parents, (std::vector<Layer*>{&parent}));

  LinLayer image("img", 0, 0);
  image.output = new Tensor({2, 4, 10, 1}, Tensor::option_code(kelto::kFloat32, 0));
  EXPECT_EQ(error_of([&] { LAveragePool1D bad(&image, {3, 1}, {2, 1}, "valid", "", 0, 0); }),
            "Kelto runtimeError: LPool1D only works over 3D tensors (LPool1D::LPool1D)");
}

TEST(Pool1DLayer, CopiesPoolLikeTheSourceAndOwnNothing) {
  LinLayer parent("p", 0, 0);
  parent.output = new Tensor({2, 4, 10}, Tensor::option_code(kelto::kFloat32, 0));
  // On length 9, "same" with window 3 and stride 2 gives 5 outputs and needs (5 - 1) * 2 + 3 - 9 =
  // 2 padded elements, one per side, so the symmetric-padding rule holds.
  LAveragePool1D source({3, 1}, {2, 1}, "same", "avg", 0, 0);
  TensorPtr x = nn_test::make({1, 2, 9}, kelto::kFloat64, nn_test::random_values(18, 21));
  TensorPtr y(source.forward_dyn(x.get()));
  for (bool clone : {false, true}) {
    std::unique_ptr<Layer> copy(clone ? source.clone(3, 0, {&parent}, 0) : source.share(3, 0, {&parent}));
    EXPECT_EQ(copy->name, "share_3avg");
    EXPECT_EQ(copy->source_layer, &source);
    ASSERT_NE(dynamic_cast<LAveragePool1D*>(copy.get()), nullptr);
    TensorPtr cy(copy->forward_dyn(x.get()));
    EXPECT_EQ(layer_test::flat_of(cy.get()), layer_test::flat_of(y.get()));
    copy.reset();  // destroying the copy must leave the caller's tensors alone
    nn_test::expect_values(cy.get(), layer_test::flat_of(y.get()));
  }
  // Both copies are destroyed by now, so any pointers to them left in this list would dangle.
  parent.children.clear();
  EXPECT_NE(error_of([&] { source.share(0, 0, {}); }).find("copies need a parent layer"), std::string::npos);
}

TEST(Pool1DLayer, MaxResizeRemakesTheIndexTensorsForTheLastGeometry) {
  LMaxPool1D pool({2, 1}, {2, 1}, "valid", "", 0, 0);
  pool.resize(4);  // nothing pooled yet: nothing to shape them by
  EXPECT_EQ(pool.descriptor->argmax_cols, nullptr);
  TensorPtr x = nn_test::make({3, 2, 6}, kelto::kFloat32, nn_test::random_values(36, 9));
  TensorPtr y(pool.forward_dyn(x.get()));
  y.reset();  // the record's output is the caller's and is gone now
  // The index tensors have to be rebuilt from the remembered geometry, as the pooled output no
  // longer exists. Six elements in windows of 2 give length 3, hence [3, 2, 3, 1].
  pool.resize(3);
  ASSERT_NE(pool.descriptor->argmax_rows, nullptr);
  EXPECT_EQ(pool.descriptor->argmax_rows->shape, (std::vector<int64_t>{3, 2, 3, 1}));
  EXPECT_EQ(pool.descriptor->argmax_cols->dtype, kelto::kInt64);
  // A later forward pools with them as before.
  TensorPtr again(pool.forward_dyn(x.get()));
  nn_test::expect_values(again.get(), reference(nn_test::values(x.get()), 6, 6, 2, 2, 0, true));
}

}  // namespace
