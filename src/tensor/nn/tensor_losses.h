#pragma once
// Loss entry points: check the operands in a fixed order, create the result
// (a rank-0 loss or a gradient shaped like the output, owned by the caller)
// and run the host kernel or the GPU function of the target's device.
class Tensor;

namespace tensorNN {

Tensor* binary_cross_entropy_templates(Tensor* target, Tensor* output);
Tensor* binary_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad);
Tensor* softmax_cross_entropy_templates(Tensor* target, Tensor* output);
Tensor* softmax_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad);
Tensor* nll_loss_nd_forward_templates(Tensor* target, Tensor* output);
Tensor* nll_loss_nd_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad);
// Fixed-rank forms: output [N, C, H, W] with target [N, H, W], and output
// [N, C] with target [N].
Tensor* nll_loss_2d_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad);
Tensor* nll_loss_1d_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad);

}  // namespace tensorNN
