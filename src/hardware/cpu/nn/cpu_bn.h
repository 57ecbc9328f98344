#pragma once
// Host kernels of the batch-axis permutations and of batch and layer
// normalisation. Sizes: N samples, C channels, S positions per channel and
// sample; element (n, c, s) lies at n*C*S + c*S + s.
class Tensor;

// [N, C, H, W] into [C, H, W, N] and back (N..W from src, respectively dst);
// all ten dtypes, codes above 9 raise std::invalid_argument.
void cpu_permute_batch_last_templates(Tensor* src, Tensor* dst);
void cpu_permute_batch_first_templates(Tensor* src, Tensor* dst);

// Tensors in order: x, y, x_hat, running mean, running variance, scale (may be
// null), shift, batch mean, batch standard deviation. float32 or float64.
void cpu_batchnorm_forward_templates(int N, int C, int S, Tensor* x, Tensor* y, Tensor* x_hat, Tensor* running_mean,
                                     Tensor* running_var, Tensor* scale, Tensor* shift, Tensor* saved_mean,
                                     Tensor* saved_std, bool training, float epsilon, float momentum);
// Tensors in order: dy (scaled in place when the scale is given), x_hat, dx
// (added to), scale gradient, shift gradient, scale (may be null), standard
// deviation, two per-channel scratch arrays (cleared here).
void cpu_batchnorm_backward_templates(int N, int C, int S, Tensor* dy, Tensor* x_hat, Tensor* dx, Tensor* scale_grad,
                                      Tensor* shift_grad, Tensor* scale, Tensor* std, Tensor* scratch_a,
                                      Tensor* scratch_b);

// float32 bodies on raw pointers; the backward expects zeroed scratch arrays.
void cpu_batchnorm_forward(int N, int C, int S, float* x, float* y, float* x_hat, float* running_mean,
                           float* running_var, float* scale, float* shift, float* saved_mean, float* saved_std,
                           bool training, float epsilon, float momentum);
void cpu_batchnorm_backward(int N, int C, int S, float* dy, float* x_hat, float* dx, float* scale_grad,
                            float* shift_grad, float* scale, float* std, float* scratch_a, float* scratch_b);

// Statistics from plain sums (no running statistics); the bool is ignored.
void cpu_layernorm_forward(int N, int C, int S, float* x, float* y, float* x_hat, float* scale, float* shift,
                           float* mean, float* std, bool unused, float epsilon);
void cpu_layernorm_backward(int N, int C, int S, float* dy, float* x_hat, float* dx, float* scale_grad,
                            float* shift_grad, float* scale, float* std, float* scratch_a, float* scratch_b);
