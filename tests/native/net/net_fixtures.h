#pragma once
// Small layer graphs for the model-graph tests: graph-style layers linked
// under their parents, each with an output tensor of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/gpu/gpu_runtime.h"

#include "layers/core/layer_core.h"
#include "layers/dense.h"
#include "layers/layer.h"
#include "losses/loss.h"
#include "net/compserv.h"
#include "net/net.h"
#include "optimizers/optim.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace net_fixtures {

using Layers = std::vector<Layer*>;

inline bool two_gpus() { return gpu_devices() >= 2; }

// A service made with its memory-level line (stderr) hidden.
inline CompServ* quiet_service(CompServ* (*make)()) {
  testing::internal::CaptureStderr();
  CompServ* cs = make();
  testing::internal::GetCapturedStderr();
  return cs;
}

// Builds with a fresh SGD that the net owns, as it owns the service; returns
// what the build printed.
inline std::string build_net(Net& net, CompServ* cs, std::vector<Loss*> losses = {}, bool initialize = true) {
  testing::internal::CaptureStdout();
  try {
    net.build(kelto::sgd(0.01f, 0.9f, 0.0f, false), std::move(losses), cs, initialize, true, true);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

inline int option_of(int dev) { return Tensor::option_code(kelto::kFloat32, dev); }

inline LInput* input(const std::string& name, const std::vector<int64_t>& shape, int dev = 0) {
  return new LInput(Tensor::zeros(shape, option_of(dev)), name, dev, 0);
}

inline LDense* dense(Layer* parent, int units, const std::string& name) {
  auto* d = new LDense(parent, units, false, name, parent->dev, 0);
  d->output = Tensor::zeros({parent->output->shape[0], units}, option_of(parent->dev));
  kelto::layers::link_under(d, parent);
  return d;
}

inline LActivation* relu(Layer* parent, const std::string& name) {
  auto* a = new LActivation(parent, "relu", {}, name, parent->dev, 0);
  a->output = Tensor::zeros(parent->output->shape, option_of(parent->dev));
  kelto::layers::link_under(a, parent);
  return a;
}

// An input node under a parent: its copies link themselves and carry an
// output on their device, so it can close a graph that is split over GPUs.
inline LInput* tail(Layer* parent, const std::string& name) {
  LInput* t = input(name, parent->output->shape, parent->dev);
  parent->addchild(t);
  t->addparent(parent);
  return t;
}

// A node with any number of parents that counts its deletions.
class Join : public MLayer {
 public:
  explicit Join(const std::string& name, const std::vector<Layer*>& parent_layers = {}) : MLayer(name, 0, 0) {
    for (Layer* p : parent_layers) link(p);
  }
  ~Join() override { ++destroyed; }
  void link(Layer* p) {
    p->addchild(this);
    addparent(p);
  }
  inline static int destroyed = 0;
};

// A loss that counts its deletions.
class CountedLoss : public Loss {
 public:
  explicit CountedLoss(const std::string& name = "counted") : Loss(name) {}
  ~CountedLoss() override { ++destroyed; }
  inline static int destroyed = 0;
};

// input -> a -> b -> output.
struct Chain {
  LInput* in = input("in", {2, 4});
  LDense* a = dense(in, 3, "a");
  LActivation* b = relu(a, "b");
  LDense* out = dense(b, 2, "out");
};

// input -> a, input -> b, a and b -> out.
struct Diamond {
  LInput* in = input("in", {2, 4});
  LDense* a = dense(in, 3, "a");
  LDense* b = dense(in, 3, "b");
  Join* out = new Join("out", {a, b});
};

}  // namespace net_fixtures
