// The layers refuse weights, bias, input, indices and gradient on different
// devices (the host and a GPU, or two GPUs) before any kernel runs, and both
// GPUs keep computing afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apis/kelto/layer_factories.h"
#include "layers/conv/layer_conv1D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_convT2D.h"
#include "layers/core/layer_core.h"
#include "layers/normalization/layer_norm.h"
#include "support/device_refusal.h"

namespace {

using device_refusal::DeviceCase;
using device_refusal::on;
using device_refusal::Placement;
using nn_test::TensorPtr;

// The factories return a raw pointer that the caller owns; wrapping it at once frees the layer
// even when a later call throws, which is the expected outcome here.
std::unique_ptr<Layer> conv2d() {
  return std::unique_ptr<Layer>(kelto::_Conv2D(2, {2, 2}, {1, 1}, "valid", true, 1, {1, 1}, ""));
}
std::unique_ptr<Layer> convt2d() {
  return std::unique_ptr<Layer>(kelto::_ConvT2D(2, {2, 2}, {1, 1}, "valid", true, 1, {1, 1}, ""));
}
std::unique_ptr<Layer> conv1d() {
  std::vector<int> kernel{2}, strides{1}, dilation{1};
  return std::unique_ptr<Layer>(kelto::_Conv1D(2, kernel, strides, "valid", true, 1, dilation, ""));
}

// No bias shape is stored, because all three factories ask for 2 filters and the bias is therefore
// {2}.
struct ConvShapes {
  std::function<std::unique_ptr<Layer>()> make;
  std::vector<int64_t> w, x;
};
const ConvShapes kConv2D{conv2d, {2, 3, 2, 2}, {1, 3, 4, 4}};
// The weight order is swapped against conv2d: the 3 input channels come first and the 2 filters
// second.
const ConvShapes kConvT2D{convt2d, {3, 2, 2, 2}, {1, 3, 4, 4}};
const ConvShapes kConv1D{conv1d, {2, 3, 2, 1}, {1, 3, 4}};

// Which operand of a convolution's forward lies on the other device.
enum class Moved { kInput, kWeight, kBias };

void convolve(const ConvShapes& c, Placement p, Moved moved) {
  // Exactly one operand lands on the other device, so a refusal can be traced to that operand.
  auto device = [&](Moved operand) { return operand == moved ? p.other : p.lead; };
  std::unique_ptr<Layer> layer = c.make();
  TensorPtr w = on(device(Moved::kWeight), c.w), b = on(device(Moved::kBias), {2}), x = on(device(Moved::kInput), c.x);
  // The wrapper frees the result should the forward go through after all.
  TensorPtr(layer->forward_dyn(w.get(), b.get(), x.get()));
}

// The forward on one device, then a node's backward with the gradient elsewhere.
void convolve_back(const ConvShapes& c, Placement p, int node) {
  std::unique_ptr<Layer> layer = c.make();
  TensorPtr w = on(p.lead, c.w), b = on(p.lead, {2}), x = on(p.lead, c.x);
  // All operands share a device here, so this call has to succeed; only the backward is meant to
  // be refused.
  TensorPtr y(layer->forward_dyn(w.get(), b.get(), x.get()));
  TensorPtr g = on(p.other, y->shape);
  TensorPtr(layer->backward_dyn(w.get(), b.get(), x.get(), g.get(), node));
}

void batch_norm_back(Placement p) {
  std::unique_ptr<Layer> layer(kelto::_BatchNormalization(true, 0.9f, 1e-5f, ""));
  TensorPtr w = on(p.lead, {2}), b = on(p.lead, {2}), x = on(p.lead, {2, 2, 2, 2});
  TensorPtr mean = on(p.lead, {2}), var = on(p.lead, {2});
  TensorPtr y(layer->forward_dyn(w.get(), b.get(), x.get(), true, mean.get(), var.get()));
  // The cache has to be read after the forward, as the backward takes it as an argument.
  std::vector<Tensor*> cache = layer->get_fwd_cache();
  TensorPtr g = on(p.other, y->shape);
  TensorPtr(layer->backward_dyn(w.get(), b.get(), x.get(), g.get(), cache, 0));
}

void embedding_back(Placement p) {
  std::unique_ptr<Layer> layer(kelto::_Embedding(6, 3, ""));
  TensorPtr w = on(p.lead, {6, 3}), x = on(p.lead, {2}, kelto::kInt64);
  TensorPtr y(layer->forward_dyn(w.get(), nullptr, x.get()));
  // The forward used indices on the leading device. Here only the indices move, while the gradient
  // stays with the weight.
  TensorPtr other_indices = on(p.other, {2}, kelto::kInt64), g = on(p.lead, y->shape);
  TensorPtr(layer->backward_dyn(w.get(), nullptr, other_indices.get(), g.get(), 1));
}

// Three convolutions with three operands and three nodes each give 18 cases, and the two single
// ones make 20.
std::vector<DeviceCase> layer_cases() {
  std::vector<DeviceCase> cases;
  const std::pair<const char*, const ConvShapes*> convs[] = {{"conv2d", &kConv2D}, {"convt2d", &kConvT2D}, {"conv1d", &kConv1D}};
  const std::pair<const char*, Moved> operands[] = {{"input", Moved::kInput}, {"weight", Moved::kWeight}, {"bias", Moved::kBias}};
  for (const auto& [name, shapes] : convs) {
    // A plain pointer is needed because C++17 lambdas cannot capture a structured binding
    // directly; moved gets its own init capture for the same reason. The pointer targets a
    // namespace constant, so it stays valid when the case runs later.
    const ConvShapes* c = shapes;
    for (const auto& [operand, moved] : operands)
      cases.push_back({std::string(name) + " forward, " + operand + " elsewhere",
                       [c, moved = moved](Placement p) { convolve(*c, p, moved); }});
    for (int node : {0, 1, 2})
      cases.push_back({std::string(name) + " backward node " + std::to_string(node) + ", gradient elsewhere",
                       [c, node](Placement p) { convolve_back(*c, p, node); }});
  }
  cases.push_back({"batch norm backward, gradient elsewhere", batch_norm_back});
  cases.push_back({"embedding backward, indices elsewhere", embedding_back});
  return cases;
}

class LayerDevices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(LayerDevices, RefusesOperandsOnDifferentDevicesAndLeavesTheGpusWorking) {
  // Stands first because every case puts tensors on devices chosen by the placement, including a
  // second GPU.
  REQUIRE_TWO_GPUS();
  device_refusal::expect_refused_at_every_placement(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerDevices, ::testing::ValuesIn(layer_cases()), device_refusal::case_name);

}  // namespace
