/*
 * Tests dense and convolution layers, mainly by comparing every backward node with finite
 * differences of the forward, in real and complex arithmetic. A table supplies a factory and
 * operand shapes for each layer kind; the shared test body fills the operands with random values,
 * runs forward and backward, and hands both to the checker. Further tests pin hand-computed
 * values, refusals, null results and default names. A template then verifies what share and clone
 * carry over from their source layer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layer_test_util.h"
#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "layers/conv/layer_conv1D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_convT2D.h"
#include "layers/dense.h"

namespace {

using layer_test::TensorPtr;
using layer_test::tensor_of;
using nn_test::error_of;

// The factory is stored instead of a layer, so each test run builds a fresh one. The shapes must
// fit the settings inside the factory, since nothing here derives one from the other.
struct ParamLayerCase {
  std::string label;
  std::function<std::unique_ptr<Layer>()> make;
  std::vector<int64_t> x_shape, w_shape, b_shape;
};

// The product of the extents; an empty shape counts as 1, a single element.
int64_t count(const std::vector<int64_t>& s) {
  int64_t n = 1;
  for (int64_t e : s) n *= e;
  return n;
}

class ParamLayerGradients : public ::testing::TestWithParam<std::tuple<ParamLayerCase, bool>> {};

// Every node of the backward pass against central differences of the forward
// pass, for the real and the complex paths.
TEST_P(ParamLayerGradients, MatchFiniteDifferences) {
  const ParamLayerCase& tc = std::get<0>(GetParam());
  const bool complex = std::get<1>(GetParam());
  // A complex element takes two doubles, real part then imaginary part, so the value vectors
  // double in length while the shapes stay the same.
  const int per = complex ? 2 : 1;
  std::unique_ptr<Layer> layer = tc.make();
  // The order input, weight, bias matches the node numbers, which lets the loop below use a node
  // directly as an index.
  std::vector<std::vector<double>> operands = {
      nn_test::random_values(count(tc.x_shape) * per, 1), nn_test::random_values(count(tc.w_shape) * per, 2),
      nn_test::random_values(count(tc.b_shape) * per, 3)};
  const std::vector<std::vector<int64_t>> shapes = {tc.x_shape, tc.w_shape, tc.b_shape};
  auto run = [&](const std::vector<std::vector<double>>& ops) {
    TensorPtr x = tensor_of(shapes[0], complex, ops[0]), w = tensor_of(shapes[1], complex, ops[1]),
              b = tensor_of(shapes[2], complex, ops[2]);
    return TensorPtr(layer->forward_dyn(w.get(), b.get(), x.get()));
  };
  // This first run only serves to learn the output size, which sets the length of c.
  TensorPtr y = run(operands);
  const std::vector<double> c = nn_test::random_values(static_cast<size_t>(y->numel) * per, 4);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    const int operand = node;  // node 0: x, 1: w, 2: b
    TensorPtr x = tensor_of(shapes[0], complex, operands[0]), w = tensor_of(shapes[1], complex, operands[1]),
              b = tensor_of(shapes[2], complex, operands[2]);
    TensorPtr fwd(layer->forward_dyn(w.get(), b.get(), x.get()));
    // The gradient uses the same c that the checker gets. With different weights the two sides
    // would describe different sums.
    TensorPtr g = tensor_of(fwd->shape, complex, c);
    TensorPtr analytic(layer->backward_dyn(w.get(), b.get(), x.get(), g.get(), node));
    // Fatal on purpose, as the next line dereferences the result.
    ASSERT_TRUE(analytic);
    EXPECT_EQ(analytic->shape, shapes[operand]);
    EXPECT_EQ(x->shape, tc.x_shape) << "the caller's input keeps its shape";
    layer_test::check(
        [&](const std::vector<double>& v) {
          // Only the operand under test is replaced; the other two keep their original values.
          auto ops = operands;
          ops[operand] = v;
          return run(ops);
        },
        operands[operand], c, analytic.get());
  }
}

// In the grouped case 2 input channels split into 2 groups, so each of the 4 filters sees one
// channel and the weight is {4, 1, 3, 3}. The conv1d case has a 3D input but a 4D weight, its
// kernel written as {2, 1}.
const ParamLayerCase kCases[] = {
    {"dense", [] { return std::make_unique<LDense>(3, true, "", 0, 0); }, {2, 2, 4}, {4, 3}, {3}},
    {"conv2d",
     [] { return std::make_unique<LConv2D>(2, std::vector<int>{2, 2}, std::vector<int>{1, 1}, "valid",
                                           std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {2, 2, 3, 3}, {2, 2, 2, 2}, {2}},
    {"conv2d_grouped_padded",
     [] { return std::make_unique<LConv2D>(4, std::vector<int>{3, 3}, std::vector<int>{2, 2}, "custom",
                                           std::vector<int>{1, 1}, 2, std::vector<int>{1, 1}, true, "", 0, 0); },
     {1, 2, 4, 4}, {4, 1, 3, 3}, {4}},
    {"conv1d",
     [] { return std::make_unique<LConv1D>(2, std::vector<int>{2, 1}, std::vector<int>{1, 1}, "valid",
                                           std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {2, 2, 5}, {2, 2, 2, 1}, {2}},
    {"convt2d",
     [] { return std::make_unique<LConvT2D>(2, std::vector<int>{2, 2}, std::vector<int>{1, 1}, "valid",
                                            std::vector<int>{}, 1, std::vector<int>{1, 1}, true, "", 0, 0); },
     {1, 2, 3, 3}, {2, 2, 2, 2}, {2}},
};

// Five cases times two number kinds give ten tests. The label becomes part of the test name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layers, ParamLayerGradients, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).label + (std::get<1>(info.param) ? "_complex" : "_real");
                         });

TEST(DenseLayer, ForwardValuesAndShapes) {
  LDense dense(2, true, "", 0, 0);
  TensorPtr x = nn_test::make({1, 3}, kelto::kFloat32, {1, 2, 3});
  TensorPtr w = nn_test::make({3, 2}, kelto::kFloat32, {1, 0, 0, 1, 1, 1});
  TensorPtr b = nn_test::make({2}, kelto::kFloat32, {10, 20});
  TensorPtr y(dense.forward_dyn(w.get(), b.get(), x.get()));
  // Input times weight plus bias: 1*1 + 2*0 + 3*1 + 10 = 14 and 1*0 + 2*1 + 3*1 + 20 = 25.
  nn_test::expect_values(y.get(), {14, 25});
  TensorPtr x64 = nn_test::make({3}, kelto::kFloat64, {1, 2, 3});
  EXPECT_EQ(error_of([&] { dense.forward_dyn(w.get(), b.get(), x64.get()); }),
            "Kelto runtimeError: Parameters and input should have same data type. Got input: 7 w: 6");
  // The integer tensor serves as weight and input at once, so their types agree and the call gets
  // past the mismatch check to the check on the kind of type.
  TensorPtr xi = nn_test::make({3}, kelto::kInt64, {1, 2, 3});
  EXPECT_EQ(error_of([&] { dense.forward_dyn(xi.get(), b.get(), xi.get()); }),
            "Kelto runtimeError: Only Float or Complex type input is valid for Linear().");
  EXPECT_EQ(error_of([&] { dense.backward_dyn(w.get(), b.get(), x.get(), y.get(), 3); }),
            "Kelto runtimeError: NOT impl grad for this Node ( FILE: src/layers/dense. LINE: 332. FUNC: float_backward\n)");
}

TEST(DenseLayer, ComplexFixtureAndTrainableRules) {
  LDense dense(1, false, "", 0, 0);
  TensorPtr x = tensor_of({1}, true, {1, 2}), w = tensor_of({1, 1}, true, {3, -1}), g = tensor_of({1}, true, {1, 0});
  TensorPtr gw(dense.backward_dyn(w.get(), nullptr, x.get(), g.get(), 1));
  // The gradient is g times the conjugate of the other factor. For the weight that is 1 * (1 -
  // 2i), giving {1, -2}; for the input, 1 * (3 + i), giving {3, 1}.
  EXPECT_EQ(layer_test::flat_of(gw.get()), (std::vector<double>{1, -2}));
  TensorPtr gx(dense.backward_dyn(w.get(), nullptr, x.get(), g.get(), 0));
  EXPECT_EQ(layer_test::flat_of(gx.get()), (std::vector<double>{3, 1}));
  // The complex path answers an unknown node with null, whereas the real path in the test above
  // throws.
  EXPECT_EQ(dense.backward_dyn(w.get(), nullptr, x.get(), g.get(), 3), nullptr);
  // Once the dense layer is not trainable, even the input gradient is refused. The convolution
  // below differs: it returns null for the weight but still computes the input gradient.
  dense.trainable = false;
  EXPECT_EQ(error_of([&] { dense.backward_dyn(w.get(), nullptr, x.get(), g.get(), 0); }),
            "Kelto runtimeError: Invokes grad function of input with linear is not trainable.");
}

TEST(ConvLayers, ErrorsAndNullResults) {
  LConv2D conv(2, {2, 2}, {1, 1}, "valid", {}, 1, {1, 1}, false, "", 0, 0);
  TensorPtr x = nn_test::make({1, 1, 3, 3}, kelto::kFloat64, {1}), w = nn_test::make({2, 1, 2, 2}, kelto::kFloat64, {1});
  TensorPtr y(conv.forward_dyn(w.get(), nullptr, x.get()));
  // The layer was built without a bias, so node 2 has nothing to return and gives null instead of
  // an error.
  EXPECT_EQ(conv.backward_dyn(w.get(), nullptr, x.get(), y.get(), 2), nullptr);
  EXPECT_EQ(error_of([&] { conv.backward_dyn(w.get(), nullptr, x.get(), y.get(), 3); }),
            "Kelto runtimeError: ONLY backward weight, input or bias's grad ( FILE: src/layers/conv/layer_conv2D. "
            "LINE: 500. FUNC: float_backward\n)");
  conv.trainable = false;
  EXPECT_EQ(conv.backward_dyn(w.get(), nullptr, x.get(), y.get(), 1), nullptr);
  TensorPtr dx(conv.backward_dyn(w.get(), nullptr, x.get(), y.get(), 0));
  EXPECT_EQ(dx->shape, x->shape);

  LConv1D conv1(2, {2, 1}, {1, 1}, "valid", {}, 1, {1, 1}, false, "", 0, 0);
  TensorPtr x4 = nn_test::make({1, 1, 3, 1}, kelto::kFloat64, {1});
  EXPECT_EQ(error_of([&] { conv1.forward_dyn(w.get(), nullptr, x4.get()); }),
            "Kelto runtimeError: LConv1D only accept 3D input ( FILE: src/layers/conv/layer_conv1D. LINE: 159. FUNC: "
            "forward_dyn\n)");
  // The refused call must leave the caller's tensor with the shape it had.
  EXPECT_EQ(x4->shape, (std::vector<int64_t>{1, 1, 3, 1}));
}

TEST(ConvLayers, DefaultNamesCount) {
  // The counter is shared by all LConv2D objects in the process, so without the reset the numbers
  // would depend on which tests ran before.
  LConv2D::reset_name_counter();
  LConv2D a(1, {1, 1}, {1, 1}, "valid", {}, 1, {1, 1}, false, "", 0, 0);
  LConv2D named(1, {1, 1}, {1, 1}, "valid", {}, 1, {1, 1}, false, "mine", 0, 0);
  LConv2D b(1, {1, 1}, {1, 1}, "valid", {}, 1, {1, 1}, false, "", 0, 0);
  EXPECT_EQ(a.name, "conv2d1");
  EXPECT_EQ(named.name, "mine");
  // The explicitly named layer uses up no number, so the second unnamed one gets 2, not 3.
  EXPECT_EQ(b.name, "conv2d2");
}

// share and clone of each convolution kind: the same kind and settings,
// linked to the source; share takes over the source's parameters.
template <typename L>
void expect_copies_of(L& source, const char* kind) {
  LinLayer parent("p", 0, 0);
  // The output is set before share and clone run, so the parent already has one when the copies
  // are attached to it.
  parent.output = new Tensor({2, 1, 6, 6}, Tensor::option_code(kelto::kFloat32, 0));
  // Layers start out trainable, so switching it off shows whether the copies take the flag from
  // the source or keep the default.
  source.trainable = false;
  std::unique_ptr<Layer> shared(source.share(4, 0, {&parent}));
  auto* s = dynamic_cast<L*>(shared.get());
  ASSERT_NE(s, nullptr) << kind;
  EXPECT_EQ(s->name, "share_4" + source.name);
  EXPECT_EQ(s->source_layer, &source);
  EXPECT_FALSE(s->trainable);
  EXPECT_TRUE(s->shared_params);
  EXPECT_EQ(s->dev, source.dev);
  // Compares pointers: the shared layer must use the very same weight and bias tensors, not equal
  // copies.
  EXPECT_EQ(s->params, (std::vector<Tensor*>{source.descriptor->weight, source.descriptor->bias}));
  EXPECT_EQ(s->descriptor->filters, source.descriptor->filters);
  EXPECT_EQ(s->descriptor->kernel_size, source.descriptor->kernel_size);

  // Unlike share, clone keeps the plain name, has its own parameters and goes to the device given
  // as the last argument.
  std::unique_ptr<Layer> cloned(source.clone(1, 0, {&parent}, 1000));
  auto* c = dynamic_cast<L*>(cloned.get());
  ASSERT_NE(c, nullptr) << kind;
  EXPECT_EQ(c->name, source.name);
  EXPECT_EQ(c->source_layer, &source);
  EXPECT_EQ(c->dev, 1000);
  EXPECT_FALSE(c->trainable);
  EXPECT_FALSE(c->shared_params);
  EXPECT_EQ(c->descriptor->strides, source.descriptor->strides);
  EXPECT_NE(error_of([&] { source.clone(0, 0, {}, 0); }).find("copies need a parent layer"), std::string::npos);
  // The copies are destroyed before parent, being declared later, so its child list must not still
  // point at them.
  parent.children.clear();
}

TEST(ConvLayers, ShareAndCloneKeepKindAndSettings) {
  LConv2D conv2d(3, {2, 2}, {1, 1}, "valid", {}, 1, {1, 1}, true, "c2", 0, 0);
  expect_copies_of(conv2d, "LConv2D");
  LConv1D conv1d(3, {2, 1}, {1, 1}, "valid", {}, 1, {1, 1}, true, "c1", 0, 0);
  expect_copies_of(conv1d, "LConv1D");
  LConvT2D convt(3, {2, 2}, {1, 1}, "valid", {}, 1, {1, 1}, true, "ct", 0, 0);
  expect_copies_of(convt, "LConvT2D");
}

}  // namespace
