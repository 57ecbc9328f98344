#pragma once
// Device-neutral entry points of the activations and their gradients: each
// checks that its tensors share one device and one shape, then hands them on
// unchanged to the host kernel or the GPU host function of that device. The
// caller allocates every tensor (gradients zero-filled).
class Tensor;

namespace tensorNN {

void ReLu_forward_templates(Tensor* input, Tensor* output);
void LeakyReLu_forward_templates(Tensor* input, Tensor* output, float slope);
void ELu_forward_templates(Tensor* input, Tensor* output, float alpha);
void Softplus_forward_templates(Tensor* input, Tensor* output);
void Softsign_forward_templates(Tensor* input, Tensor* output);
void Sigmoid_forward_templates(Tensor* input, Tensor* output);
void HardSigmoid_forward_templates(Tensor* input, Tensor* output);
void Tanh_forward_templates(Tensor* input, Tensor* output);
// 0 <= axis < rank.
void Softmax_forward_templates(Tensor* input, Tensor* output, int axis);

void ReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input);
void LeakyReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float slope);
void ELu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float alpha);
void Softplus_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input);
void Softsign_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input);
void Sigmoid_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input);
void HardSigmoid_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input);
// grad_input = conj(1 - output^2) * grad_output, whatever grad_input held.
void Tanh_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input);
void Softmax_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input, int axis);

// [N, C, H, W] into batch-last [C, H, W, N] (extents from src) and back
// (extents from dst). Each call advances its prof_permute_batch_* counters
// (utils/profile.h).
void permute_batch_last(Tensor* src, Tensor* dst);
void permute_batch_first(Tensor* src, Tensor* dst);

}  // namespace tensorNN
