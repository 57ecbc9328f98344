#pragma once
// Host kernels of the binary cross-entropy, softmax cross-entropy and negative
// log-likelihood losses (mean reduction) and of their gradients. The element
// type is float32 or float64, taken from the second tensor; other types return
// without writing. Gradients scale by the first element of out_grad.
class Tensor;

// result[0] = mean of -(t ln p + (1 - t) ln(1 - p)), each logarithm bounded
// below by -100; inputs outside [0, 1] are refused.
void cpu_binary_cross_entropy_templates(Tensor* target, Tensor* input, Tensor* result);
void cpu_binary_cross_entropy_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad);
// Rows run along the last axis; the int64 target holds per-class weights.
void cpu_softmax_cross_entropy_templates(Tensor* target, Tensor* logits, Tensor* result);
void cpu_softmax_cross_entropy_backward_templates(Tensor* target, Tensor* logits, Tensor* out_grad, Tensor* grad);

// Input [N, C] (1d), [N, C, H, W] (2d) or any other rank from 3 (nd: viewed as
// [N, C, 1, rest]); the int64 target holds one label per position.
void cpu_nll_loss_nd_templates(Tensor* target, Tensor* input, Tensor* result);
void cpu_nll_loss_1d_templates(Tensor* target, Tensor* input, Tensor* result);
void cpu_nll_loss_2d_templates(Tensor* target, Tensor* input, Tensor* result);
// The gradient tensor must arrive zero-filled.
void cpu_nll_loss_nd_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad);
void cpu_nll_loss_1d_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad);
void cpu_nll_loss_2d_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad);
