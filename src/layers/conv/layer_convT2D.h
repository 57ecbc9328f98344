/*
 * Declares a layer that can be driven in two ways: the dynamic calls take their tensors as
 * arguments and return new ones, while the graph-style methods work on buffers kept by the layer
 * and its record. Both go through the single descriptor, so calls on one layer overwrite each
 * other's record state.
 */
#pragma once
// The 2-D transposed convolution layer (the adjoint of the convolution with
// respect to its input): input [N, C, H, W], weight [C, F/groups, kh, kw],
// bias [F]. It owns its transposed-convolution record.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

// A forward declaration is enough for a pointer; the source file includes the full definition,
// which deleting the record requires.
class ConvolDescriptorT2D;

class LConvT2D : public LinLayer {
 public:
  LConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides, std::string padding,
          const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate, bool use_bias,
          std::string name, int dev, int mem_level);
  LConvT2D(ConvolDescriptorT2D* descriptor, std::string name, int dev, int mem_level);
  LConvT2D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
          std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
          bool use_bias, std::string name, int dev, int mem_level);
  LConvT2D(Layer* parent, ConvolDescriptorT2D* descriptor, std::string name, int dev, int mem_level);
  ~LConvT2D() override;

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

  // Node 0 asks for the input gradient, 1 for the weight gradient and 2 for the bias gradient;
  // null means the layer does not compute it.
  Tensor* ConvT2D_float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);
  Tensor* ConvT2D_complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);

  static int32_t total_layers;
  // Owned by the layer, including a record passed in to a constructor.
  ConvolDescriptorT2D* descriptor = nullptr;

 private:
  // Holds the copy made by backward(g), reused while element count, type and device match.
  kelto::layers::TensorPtr owned_output_grad_;
};
