/*
 * Declares a layer driven by explicit tensors: forward_dyn takes weight, bias and input, and
 * backward_dyn returns one gradient per call. The layer owns its descriptor and deletes it in the
 * destructor, while the operands of the dynamic calls stay with the caller.
 */
#pragma once
// The 1-D convolution layer over [N, C, L] inputs: the 2-D convolution record
// and operations run on an [N, C, L, 1] view (kernel k x 1), and every result
// drops the trailing axis again.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

class ConvolDescriptor;

class LConv1D : public LinLayer {
 public:
  LConv1D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides, std::string padding,
          const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate, bool use_bias,
          std::string name, int dev, int mem_level);
  // Takes ownership of the descriptor, so one record must not be given to two layers.
  LConv1D(ConvolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LConv1D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
          std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
          bool use_bias, std::string name, int dev, int mem_level);
  // Uses the name as given, without a default from total_layers, and does not store the parent
  // itself.
  LConv1D(Layer* parent, ConvolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LConv1D() override;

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
  void backward(Tensor* g) override;
  void update_weights(Tensor* w, Tensor* b) override;
  using LinLayer::update_weights;
  void accumulate_accumulated_gradients(Tensor* gw, Tensor* gb) override;
  void reset_accumulated_gradients() override;
  void apply_accumulated_gradients() override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;
  void enable_distributed() override;

  // Also the building block that complex_backward calls on real and imaginary parts.
  Tensor* float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);
  Tensor* complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);

  static int32_t total_layers;
  // Change it through enable_distributed, which sets up the record's accumulators as well.
  bool distributed_1d = false;
  ConvolDescriptor* descriptor = nullptr;

 private:
  // Keeps alive the buffer that the descriptor's output_grad points to after mem_delta.
  kelto::layers::TensorPtr owned_output_grad_;
};
