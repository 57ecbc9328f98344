// The optimizer objects of the model framework: coefficients, the zero state
// tensors setlayers makes, clone/share, change, and that they never touch
// parameters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layers/layer.h"
#include "optimizers/optim.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "support/test_support.h"

using test_support::error_of;

namespace {

// A layer with hand-made parameters and gradients: `count` trainable ones of
// the given shapes, gradients in float64 so the state dtype is visible. The
// base destructor frees them.
class ParamLayer : public LinLayer {
 public:
  // The trainable count is passed separately from the shapes, so a layer can train fewer
  // parameters than it has or claim more than it has.
  ParamLayer(const std::vector<std::vector<int64_t>>& shapes, int trainable_count)
      : LinLayer("param_layer", 0, 0), trainable_count_(trainable_count) {
    // Float32 here against float64 gradients: the dtype of a state tensor then tells which of the
    // two it was made from.
    option = Tensor::option_code(kelto::kFloat32, 0);
    for (const auto& s : shapes) {
      params.push_back(Tensor::zeros_with_dtypes(s, 0, kelto::kFloat32));
      grads.push_back(Tensor::zeros_with_dtypes(s, 0, kelto::kFloat64));
    }
  }
  int get_trainable_params_count() override { return trainable_count_; }

 private:
  int trainable_count_;
};

// Returns element counts, not dimensions: a {2, 3} tensor appears as 6.
std::vector<int64_t> shapes_of(const std::vector<Tensor*>& list) {
  std::vector<int64_t> out;
  for (Tensor* t : list) out.push_back(t->numel);
  return out;
}

bool all_zero(const std::vector<Tensor*>& list) {
  for (Tensor* t : list) {
    // Converting to float64 first lets one pointer type read state of either element type.
    std::unique_ptr<Tensor> d(t->toDtype(kelto::kFloat64));
    const auto* p = static_cast<const double*>(d->getRawData());
    for (int64_t i = 0; i < d->numel; ++i)
      if (p[i] != 0.0) return false;
  }
  return true;
}

struct Fixture {
  // Trainable parameters have 6, 3 and 4 elements. The size 5 of the second layer's untrained
  // parameter must not turn up in a state list.
  ParamLayer a{{{2, 3}, {3}}, 2};
  ParamLayer b{{{4}, {5}}, 1};  // only its first parameter trains
  std::vector<Layer*> layers{&a, &b};
};

}  // namespace

TEST(OptimizerObjects, StateListsHoldOneZeroTensorPerTrainableParameterInLayerOrder) {
  Fixture f;
  std::unique_ptr<Optimizer> sgd(kelto::sgd(0.1f, 0.9f, 0.0f, true));
  // Walks the layers in order and each layer's trainable parameters within it, giving {6, 3, 4};
  // the position in mT is what ties a state tensor to its parameter.
  sgd->setlayers(f.layers);
  auto* s = static_cast<SGD*>(sgd.get());
  EXPECT_EQ(shapes_of(s->mT), (std::vector<int64_t>{6, 3, 4}));
  EXPECT_TRUE(all_zero(s->mT));
  // Made with the layer's option code, not the gradient's dtype.
  EXPECT_EQ(s->mT[0]->dtype, kelto::kFloat32);
  EXPECT_EQ(s->layers, f.layers);

  std::unique_ptr<Optimizer> adam(kelto::adam(0.01f, 0.9f, 0.999f, 1e-8f, 0.0f, false));
  adam->setlayers(f.layers);
  auto* a = static_cast<Adam*>(adam.get());
  // All five lists are made, vCapMax included, although this optimizer was created with amsgrad
  // off.
  for (auto* list : {&a->mT, &a->vT, &a->mCap, &a->vCap, &a->vCapMax}) {
    EXPECT_EQ(shapes_of(*list), (std::vector<int64_t>{6, 3, 4}));
    EXPECT_TRUE(all_zero(*list));
  }

  std::unique_ptr<Optimizer> rms(kelto::rmsprop(0.01f, 0.9f, 1e-8f, 0.0f));
  rms->setlayers(f.layers);
  auto* r = static_cast<RMSProp*>(rms.get());
  EXPECT_EQ(shapes_of(r->mT), (std::vector<int64_t>{6, 3, 4}));
  EXPECT_EQ(shapes_of(r->gT), (std::vector<int64_t>{6, 3, 4}));
  // zeros_like keeps the gradient's element type.
  EXPECT_EQ(r->mT[0]->dtype, kelto::kFloat64);
}

// The second call adds 6 and 3 behind the first three state tensors, but replaces the layer list,
// so afterwards mT has five entries and layers has one.
TEST(OptimizerObjects, SetlayersAppendsWithoutClearing) {
  Fixture f;
  SGD sgd(0.1f, 0.0f, 0.0f, false);
  sgd.setlayers(f.layers);
  sgd.setlayers({&f.a});
  EXPECT_EQ(shapes_of(sgd.mT), (std::vector<int64_t>{6, 3, 4, 6, 3}));
  EXPECT_EQ(sgd.layers.size(), 1u);
}

TEST(OptimizerObjects, CoefficientOnlyClassesKeepNoState) {
  Fixture f;
  AdaDelta delta(1.0f, 0.9f, 1e-6f, 0.5f);
  Adagrad grad(0.1f, 1e-6f, 0.5f);
  Adamax max(0.1f, 0.9f, 0.99f, 1e-6f, 0.5f);
  // For these classes setlayers records nothing, and clone and share return null, so code that
  // copies an arbitrary optimizer has to check the result.
  for (Optimizer* o : std::vector<Optimizer*>{&delta, &grad, &max}) {
    o->setlayers(f.layers);
    EXPECT_TRUE(o->layers.empty());
    EXPECT_EQ(o->clone(), nullptr);
    EXPECT_EQ(o->share(), nullptr);
  }
  EXPECT_TRUE(delta.mT.empty());
  EXPECT_FLOAT_EQ(max.spare_coeff, 0.5f);
  EXPECT_FLOAT_EQ(grad.epsilon, 1e-6f);
}

TEST(OptimizerObjects, CloneCopiesCoefficientsAndShareMarksTheOrigin) {
  Fixture f;
  Adam adam(0.01f, 0.8f, 0.9f, 1e-7f, 0.25f, true);
  // clip_val is not a constructor argument, so clone must copy it in addition to passing on the
  // coefficients.
  adam.clip_val = 3.0f;
  adam.setlayers(f.layers);
  std::unique_ptr<Optimizer> c(adam.clone());
  auto* ca = static_cast<Adam*>(c.get());
  EXPECT_FLOAT_EQ(ca->beta1, 0.8f);
  EXPECT_FLOAT_EQ(ca->spare_coeff, 0.25f);
  EXPECT_TRUE(ca->amsgrad);
  EXPECT_FLOAT_EQ(ca->clip_val, 3.0f);
  // A clone starts without layers or state and needs its own setlayers call before it has either.
  EXPECT_TRUE(ca->mT.empty());
  EXPECT_TRUE(ca->layers.empty());
  EXPECT_FALSE(ca->isshared);
  EXPECT_EQ(ca->orig, nullptr);

  std::unique_ptr<Optimizer> s(adam.share());
  EXPECT_TRUE(s->isshared);
  EXPECT_EQ(s->orig, &adam);
  // A shared optimizer takes the layers but makes no state tensors of its own; orig points back to
  // the optimizer it came from, which must outlive it.
  s->setlayers(f.layers);
  EXPECT_EQ(s->layers, f.layers);
  EXPECT_TRUE(static_cast<Adam*>(s.get())->mT.empty());
}

TEST(OptimizerObjects, ChangeSetsOnlyTheValuesGiven) {
  SGD sgd(0.1f, 0.9f, 0.0f, false);
  // An empty list changes nothing, one value sets only the learning rate, and the third value of
  // the later call is ignored.
  sgd.change({});
  sgd.change({0.5f});
  EXPECT_FLOAT_EQ(sgd.lr, 0.5f);
  EXPECT_FLOAT_EQ(sgd.momentum, 0.9f);
  sgd.change({0.2f, 0.3f, 7.0f});
  EXPECT_FLOAT_EQ(sgd.momentum, 0.3f);

  RMSProp rms(0.1f, 0.9f, 1e-8f, 0.0f);
  rms.change({0.4f, 0.6f});
  EXPECT_FLOAT_EQ(rms.lr, 0.4f);
  EXPECT_FLOAT_EQ(rms.beta, 0.6f);

  Adam adam(0.1f, 0.9f, 0.999f, 1e-8f, 0.0f, false);
  // Adam takes only the learning rate: the second value, 0.1, does not reach beta1, which stays
  // 0.9.
  adam.change({0.3f, 0.1f});
  EXPECT_FLOAT_EQ(adam.lr, 0.3f);
  EXPECT_FLOAT_EQ(adam.beta1, 0.9f);

  Adagrad grad(0.1f, 1e-6f, 0.0f);
  // Adagrad ignores the values altogether, so the learning rate remains 0.1.
  grad.change({9.0f});
  EXPECT_FLOAT_EQ(grad.lr, 0.1f);
}

TEST(OptimizerObjects, ApplygradsLeavesParametersAlone) {
  ParamLayer layer({{3}}, 1);
  layer.params[0]->fill_(2.0f);
  layer.grads[0]->fill_(1.0f);
  // With learning rate 1 and gradient 1 a plain step would take each value from 2 to 1, so an
  // update could not go unnoticed.
  SGD sgd(1.0f, 0.0f, 0.0f, false);
  sgd.setlayers({&layer});
  sgd.applygrads(4);
  const auto* p = static_cast<const float*>(layer.params[0]->getRawData());
  EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{2.0f, 2.0f, 2.0f}));
}

TEST(OptimizerObjects, ALayerWithoutGradientTensorsIsRefused) {
  ParamLayer layer({{3}}, 2);  // claims two trainable parameters, has one gradient
  SGD sgd(0.1f, 0.0f, 0.0f, false);
  // The message names index 1, the first parameter for which no gradient exists.
  EXPECT_NE(error_of([&] { sgd.setlayers({&layer}); }).find("has no gradient tensor for its parameter 1"),
            std::string::npos);
}
