#pragma once
// The fully connected layer y = x·W + b over the last axis of x, W stored
// [in_features, units], for real and complex tensors.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

class LDense : public LinLayer {
 public:
  LDense(int units, bool use_bias, std::string name, int dev, int mem_level);
  // The graph-style form; it keeps the settings but does not link the parent.
  LDense(Layer* parent, int units, bool use_bias, std::string name, int dev, int mem_level);
  ~LDense() override;

  static void reset_name_counter();

  std::string plot(int flag) override;
  void forward() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) override;
  void backward() override;
  using LinLayer::backward;
  void update_weights(Tensor* w, Tensor* b) override;
  using LinLayer::update_weights;
  void accumulate_accumulated_gradients(Tensor* gw, Tensor* gb) override;
  void reset_accumulated_gradients() override;
  void apply_accumulated_gradients() override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;
  void enable_distributed() override;
  Tensor* get_gw() override;
  Tensor* get_gb() override;

  Tensor* float_or_complex_forward(Tensor* w, Tensor* b, Tensor* x);
  Tensor* float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* g, int node);
  Tensor* complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* g, int node);

  static int32_t total_layers;

  int32_t units = 0;
  bool use_bias = false;
  Tensor* W = nullptr;
  Tensor* gW = nullptr;
  Tensor* accW = nullptr;
  Tensor* b = nullptr;
  Tensor* gb = nullptr;
  Tensor* accb = nullptr;
};

// 1 for one axis, else the product of every extent but the last.
long dim_to_second_last_axis(std::vector<int64_t>& shape);
