#pragma once
// The complex convolution schemes the 1-D, 2-D and transposed convolution
// layers share: a complex forward from three real convolutions and complex
// gradients from five (bias: three) real gradient products, each real step
// supplied by the layer as a new tensor it hands over.
#include <functional>

#include "layers/layer.h"

namespace kelto::layers {

using RealConvolution = std::function<Tensor*(Tensor* w, Tensor* b, Tensor* x)>;
using RealConvolutionGrad = std::function<Tensor*(Tensor* w, Tensor* b, Tensor* x, Tensor* g)>;

// The messages a layer raises for gradient requests the complex path refuses.
struct ComplexConvMessages {
  const char* input_not_trainable;
  const char* bias_not_trainable;
  const char* bias_without_bias;
};

// The messages of the 1-D and 2-D convolution layers (both name Conv2D).
extern const ComplexConvMessages kConv2DComplexMessages;

// conv(x, w) + b for complex x, w and b (b null without bias).
Tensor* complex_conv_forward(const RealConvolution& conv, Tensor* w, Tensor* b, Tensor* x, bool use_bias);

// Node 0: the input gradient against conj(w); node 1: the weight gradient
// against conj(x); node 2: the per-filter sums of the complex gradient. Null
// for any other node and for node 1 of a layer that is not trainable.
Tensor* complex_conv_backward(const RealConvolutionGrad& grad, Tensor* w, Tensor* b, Tensor* x, Tensor* g, int node,
                              bool trainable, bool use_bias, const ComplexConvMessages& messages);

}  // namespace kelto::layers
