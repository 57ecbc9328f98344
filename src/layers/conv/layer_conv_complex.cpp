#include "layers/conv/layer_conv_complex.h"

#include "layers/complex_parts.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto::layers {

const ComplexConvMessages kConv2DComplexMessages{
    "Invokes grad function of input with Conv2D is not trainable.",
    "Invokes grad function of bias with Conv2D is not trainable.",
    "Invokes grad function of bias with use_bias == False in Conv2D."};

Tensor* complex_conv_forward(const RealConvolution& conv, Tensor* w, Tensor* b, Tensor* x, bool use_bias) {
  require(x, "x", "complex convolution");
  ComplexParts xp(x), wp(w), bp(use_bias ? b : nullptr);
  if (use_bias) require(b, "b", "complex convolution");
  // Three real convolutions: P1 = (xr, wr), P2 = (xi, wi), P3 = (xr + xi, wr + wi).
  TensorPtr p1(conv(wp.re(), bp.re(), xp.re()));
  TensorPtr p2(conv(wp.im(), bp.zeros(), xp.im()));
  TensorPtr p3(conv(wp.sum(), bp.sum(), xp.sum()));
  TensorPtr real_part(p1->sub_tensor_templates(p2.get()));
  p1->add_tensor_inplace_templates(p2.get());
  p3->sub_tensor_inplace_templates(p1.get());
  return compose_complex(real_part.get(), p3.get(), w);
}

Tensor* complex_conv_backward(const RealConvolutionGrad& grad, Tensor* w, Tensor* b, Tensor* x, Tensor* g, int node,
                              bool trainable, bool use_bias, const ComplexConvMessages& messages) {
  require(w, "w", "complex convolution");
  require(x, "x", "complex convolution");
  require(g, "y_grad", "complex convolution");
  ComplexParts gp(g), xp(x), wp(w), bp(use_bias ? b : nullptr);
  if (node == 1 && !trainable) return nullptr;
  if (node == 2) {
    if (!trainable) kelto::ErrorMsg(messages.bias_not_trainable, "");
    if (!use_bias) kelto::ErrorMsg(messages.bias_without_bias, "");
  }
  if (node == 0 && !trainable) kelto::ErrorMsg(messages.input_not_trainable, "");
  if (node < 0 || node > 2) return nullptr;
  if (use_bias) require(b, "b", "complex convolution");

  // A = R(wr, xr, gr) + R(ws, xs, gi) - R(wr, xr, gi); B = R(ws, xs, gi) -
  // R(wi, xi, gr) - R(wi, xi, gi): the real and imaginary parts of the
  // gradient taken with the conjugate of the other operand.
  TensorPtr a(grad(wp.re(), bp.re(), xp.re(), gp.re()));
  TensorPtr s(grad(wp.sum(), bp.sum(), xp.sum(), gp.im()));
  TensorPtr c(grad(wp.re(), bp.re(), xp.re(), gp.im()));
  a->add_tensor_inplace_templates(s.get());
  a->sub_tensor_inplace_templates(c.get());
  if (node != 2) {
    TensorPtr d(grad(wp.im(), bp.zeros(), xp.im(), gp.re()));
    TensorPtr e(grad(wp.im(), bp.zeros(), xp.im(), gp.im()));
    s->sub_tensor_inplace_templates(d.get());
    s->sub_tensor_inplace_templates(e.get());
  }
  Tensor* precision = node == 0 ? x : (node == 1 ? w : b);
  return compose_complex(a.get(), s.get(), precision);
}

}  // namespace kelto::layers
