#pragma once
// The 2-D convolution layer: grouped, dilated, strided cross-correlation of
// [N, C, H, W] inputs with [F, C/groups, kh, kw] filters plus an optional
// bias, for float32, float64, complex64 and complex128. The layer owns its
// geometry record; every result is a new tensor the caller owns.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

class ConvolDescriptor;

class LConv2D : public LinLayer {
 public:
  LConv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides, std::string padding,
          const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate, bool use_bias,
          std::string name, int dev, int mem_level);
  LConv2D(ConvolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LConv2D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
          std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
          bool use_bias, std::string name, int dev, int mem_level);
  LConv2D(Layer* parent, ConvolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LConv2D() override;

  static void reset_name_counter();

  void initialize() override;
  void mem_delta() override;
  void resize(int n) override;
  std::string plot(int flag) override;
  void forward() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) override;
  void backward() override;
  void update_deltas(Tensor* delta_y, Tensor* delta_x) override;
  void backward(Tensor* d) override;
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
  Tensor* get_gx() override;

  Tensor* float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);
  Tensor* complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);

  static int32_t total_layers;
  ConvolDescriptor* descriptor = nullptr;
};

namespace kelto::layers {

// The record's construction parameters, for copies of a convolution layer.
struct ConvSettings {
  int filters;
  std::vector<int> kernel_size, strides;
  std::string padding;
  std::vector<int> pads;
  int groups;
  std::vector<int> dilation_rate;
  bool use_bias;
};
template <typename Desc>
ConvSettings conv_settings(const Desc& d) {
  return {d.filters, d.kernel_size, d.strides, d.padding, d.pads, d.groups, d.dilation_rate, d.use_bias};
}

// One real convolution on the record; the output is handed to the caller and
// the record's reference to it cleared.
Tensor* conv2d_real_forward(ConvolDescriptor* d, Tensor* w, Tensor* b, Tensor* x);

// The graph-style parameter lists of a share copy: the source record's
// weight, bias and gradients (and accumulators when `with_accumulators`).
template <typename Desc>
void share_record_tensors(Layer* copy, Desc* copy_record, Desc* source_record, bool with_accumulators);

// A new convolution layer of the source's kind and settings under the first
// of `parents`, standing for the source; share and clone start from it.
template <typename L>
L* conv_copy(L* source, const std::vector<Layer*>& parents, std::string copy_name, int dev, const char* kind);

// The layer-made graph-style buffers: update_deltas copies of the two
// gradients, each replacing the previous copy.
void replace_with_copy(Tensor*& slot, Tensor* values);

}  // namespace kelto::layers

template <typename Desc>
void kelto::layers::share_record_tensors(Layer* copy, Desc* copy_record, Desc* source_record, bool with_accumulators) {
  copy->shared_params = true;
  copy_record->weight = source_record->weight;
  copy_record->bias = source_record->bias;
  copy->params = {source_record->weight, source_record->bias};
  copy_record->weight_grad = source_record->weight_grad;
  copy_record->bias_grad = source_record->bias_grad;
  copy->grads = {source_record->weight_grad, source_record->bias_grad};
  if (with_accumulators) {
    copy_record->acc_weight_grad = source_record->acc_weight_grad;
    copy_record->acc_bias_grad = source_record->acc_bias_grad;
    copy->acc_grads = {source_record->acc_weight_grad, source_record->acc_bias_grad};
  }
}

template <typename L>
L* kelto::layers::conv_copy(L* source, const std::vector<Layer*>& parents, std::string copy_name, int dev,
                            const char* kind) {
  Layer* parent = first_parent(parents, kind);
  const ConvSettings s = conv_settings(*source->descriptor);
  auto* copy = new L(parent, s.filters, s.kernel_size, s.strides, s.padding, s.pads, s.groups, s.dilation_rate,
                     s.use_bias, std::move(copy_name), dev, source->mem_level);
  copy->source_layer = source;
  copy->trainable = source->trainable;
  return copy;
}
