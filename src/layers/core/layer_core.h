#pragma once
// The parameter-free and lookup layers: embedding, pixel shuffle and
// unshuffle, the graph-style input and unsqueeze nodes, and the activation
// layer.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

class LEmbedding : public LinLayer {
 public:
  LEmbedding(int vocsize, int dim, bool skip_zero, std::string name, int dev, int mem_level);
  // The graph-style form; it keeps the settings but does not link the parent.
  LEmbedding(Layer* parent, int vocsize, int factor, int dim, bool skip_zero, std::string name, int dev,
             int mem_level);
  ~LEmbedding() override;
  std::string plot(int flag) override;
  void forward() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) override;
  void backward() override;
  using LinLayer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  static int32_t total_layers;
  int32_t dim = 0;
  int64_t vocsize = 0;
  bool skip_zero = false;
  Tensor* W = nullptr;
  Tensor* gW = nullptr;
};

class LPixelShuffle : public LinLayer {
 public:
  LPixelShuffle(int factor, std::string name, int dev, int mem_level);
  ~LPixelShuffle() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* x) override;
  Tensor* backward_dyn(Tensor* y_grad) override;

  static int32_t total_layers;
  int32_t factor = 0;
};

class LPixelUnshuffle : public LinLayer {
 public:
  LPixelUnshuffle(int factor, std::string name, int dev, int mem_level);
  ~LPixelUnshuffle() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* x) override;
  Tensor* backward_dyn(Tensor* y_grad) override;

  static int32_t total_layers;
  int32_t factor = 0;
};

// The entry node of a model graph; it owns the wrapped tensor.
class LInput : public LinLayer {
 public:
  LInput(Tensor* t, std::string name, int dev, int mem_level);
  ~LInput() override;
  void free_delta() override;
  std::string plot(int flag) override;
  void forward() override;
  void backward() override;
  using LinLayer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  static int32_t total_layers;

 private:
  Layer* copy_for(int batch, int dev, std::string copy_name, const std::vector<Layer*>& parents);
};

// The graph node that inserts an extent-1 axis; its output and delta are
// views it does not own.
class LUnsqueeze : public LinLayer {
 public:
  LUnsqueeze(Layer* parent, int axis, std::string name, int dev, int mem_level);
  ~LUnsqueeze() override;
  void mem_delta() override;
  void free_delta() override;
  void resize(int n) override;
  std::string plot(int flag) override;
  void forward() override;
  void backward() override;
  using LinLayer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  int32_t axis = 0;
};

class LActivation : public LinLayer {
 public:
  LActivation(std::string activation, std::vector<float> params, std::string name, int dev, int mem_level);
  // The graph-style form; it keeps the activation (so its copies compute) but
  // does not link the parent.
  LActivation(Layer* parent, std::string activation, std::vector<float> params, std::string name, int dev,
              int mem_level);
  ~LActivation() override;
  std::string plot(int flag) override;
  void forward() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* x) override;
  Tensor* backward_dyn(Tensor* y_grad, Tensor* y, Tensor* x) override;
  void backward() override;
  void backward(Tensor* d) override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  bool ConfigSoftmaxValid();
  void RunMultiActivation();
  void RunMultiActivationGrad();

  static int32_t total_layers;
  std::string activation;
  std::vector<float> activation_params;

 private:
  // The buffer backward(d) copies into; the dynamic calls only remember the
  // caller's tensors in `delta`.
  kelto::layers::TensorPtr owned_delta_;
};
