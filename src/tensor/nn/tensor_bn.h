#pragma once
// Batch-normalisation entry points: sizes from the designated tensor (rank 2:
// [N, C]; rank 4: [N, C, H, W]), then the host kernel or the GPU function.
class Tensor;

namespace tensorNN {

// x, y, x_hat, running mean, running variance, scale, shift (both may be
// null), batch mean, batch standard deviation.
void batch_norm_forward_templates(Tensor* x, Tensor* y, Tensor* x_hat, Tensor* running_mean, Tensor* running_var,
                                  Tensor* scale, Tensor* shift, Tensor* saved_mean, Tensor* saved_std, bool training,
                                  float epsilon, float momentum);
// dy, x_hat, dx, scale gradient, shift gradient, scale, standard deviation and
// two per-channel scratch tensors.
void batch_norm_backward_templates(Tensor* dy, Tensor* x_hat, Tensor* dx, Tensor* scale_grad, Tensor* shift_grad,
                                   Tensor* scale, Tensor* std, Tensor* scratch_a, Tensor* scratch_b);

}  // namespace tensorNN
