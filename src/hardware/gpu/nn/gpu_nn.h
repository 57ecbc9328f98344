/*
 * Declares the GPU entry points of the neural-network operations, one per operation and direction,
 * each wrapped in KELTO_GPU_ENTRY so that a build without GPU support gets a stub that reports the
 * missing driver. The rows return void, so results go into tensors the caller passes in or into
 * those the descriptor holds. Activations, losses and batch normalisation take their operands as
 * tensors, while convolution and pooling work from a descriptor that has to be filled before the
 * call. A backward row depends on its forward, whose input, output or saved statistics it is
 * given.
 */
#pragma once
// GPU host functions of the neural-network operators that the tensorNN front
// ends call. Each selects the GPU of the tensor its front end designates and
// queues its kernels on that GPU's default stream.
#include <cstdint>

#include "hardware/gpu/gpu_entry_point.h"

// Most activation gradients take the forward's input, but the sigmoid and softmax ones take its
// output, because their derivatives follow from the result alone: for sigmoid the factor is y * (1
// - y), so y = 0.5 gives 0.25. Both are plain Tensor pointers, so swapping them compiles and
// yields wrong gradients.
class Tensor;
// The convolution rows carry no separate operands, so the record must describe the current call.
// LConv2D::float_backward shows the order: build_geometry, then output_grad, then the gradient
// operation. Skipping a step would leave the values of the previous call in place.
class ConvolDescriptor;
// Forward declarations are enough because the rows only pass pointers; code that reads a
// descriptor's fields has to include its own header.
class ConvolDescriptorT2D;
class PoolDescriptor;

// ---- activations and layout changes
KELTO_GPU_ENTRY(void gpu_relu_forward_templates(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_leaky_relu_forward_templates(Tensor* in, Tensor* out, float slope))
KELTO_GPU_ENTRY(void gpu_elu_forward_templates(Tensor* in, Tensor* out, float alpha))
KELTO_GPU_ENTRY(void gpu_softplus_forward_templates(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_softsign_forward_templates(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_hard_sigmoid_forward_templates(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_relu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input))
KELTO_GPU_ENTRY(void gpu_leaky_relu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input,
                                                       float slope))
KELTO_GPU_ENTRY(void gpu_elu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float alpha))
KELTO_GPU_ENTRY(void gpu_softplus_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input))
KELTO_GPU_ENTRY(void gpu_softsign_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input))
KELTO_GPU_ENTRY(void gpu_hard_sigmoid_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input))
KELTO_GPU_ENTRY(void gpu_sigmoid_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input))
KELTO_GPU_ENTRY(void gpu_full_softmax_forward_templates(Tensor* in, Tensor* out, int axis, bool flag))
KELTO_GPU_ENTRY(void gpu_full_softmax_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input,
                                                         int axis))
KELTO_GPU_ENTRY(void gpu_permute_batch_last_templates(Tensor* src, Tensor* dst))
KELTO_GPU_ENTRY(void gpu_permute_batch_first_templates(Tensor* src, Tensor* dst))

// ---- batch normalisation
KELTO_GPU_ENTRY(void gpu_batchnorm_forward_templates(int gpu, int64_t N, int64_t C, int64_t S, Tensor* x, Tensor* y,
                                                     Tensor* x_hat, Tensor* running_mean, Tensor* running_var,
                                                     Tensor* scale, Tensor* shift, Tensor* saved_mean,
                                                     Tensor* saved_std, bool training, float epsilon, float momentum))
KELTO_GPU_ENTRY(void gpu_batchnorm_backward_templates(int gpu, int64_t N, int64_t C, int64_t S, Tensor* dy,
                                                      Tensor* x_hat, Tensor* dx, Tensor* scale_grad, Tensor* shift_grad,
                                                      Tensor* scale, Tensor* std, Tensor* scratch_a, Tensor* scratch_b))

// ---- convolution and transposed convolution
KELTO_GPU_ENTRY(void gpu_conv2D_forward_templates(ConvolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_conv2D_weight_grad_templates(ConvolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_conv2d_x_grad_templates(ConvolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_conv2D_bias_grad_templates(ConvolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_convt2d_forward_templates(ConvolDescriptorT2D* d))
KELTO_GPU_ENTRY(void gpu_convt2d_x_grad_templates(ConvolDescriptorT2D* d))
KELTO_GPU_ENTRY(void gpu_convt2d_weight_grad_templates(ConvolDescriptorT2D* d))
KELTO_GPU_ENTRY(void gpu_convt2d_bias_grad_templates(ConvolDescriptorT2D* d))

// ---- pooling
KELTO_GPU_ENTRY(void gpu_max_pool2d_forward_templates(PoolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_avg_pool2d_forward_templates(PoolDescriptor* d))
KELTO_GPU_ENTRY(void gpu_max_pool2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b))
KELTO_GPU_ENTRY(void gpu_avg_pool2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b))

// ---- losses
KELTO_GPU_ENTRY(void gpu_binary_cross_entropy_forward_templates(Tensor* target, Tensor* output, Tensor* result))
KELTO_GPU_ENTRY(void gpu_binary_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad,
                                                                 Tensor* grad))
KELTO_GPU_ENTRY(void gpu_softmax_cross_entropy_templates(Tensor* target, Tensor* output, Tensor* result))
KELTO_GPU_ENTRY(void gpu_softmax_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad,
                                                                  Tensor* grad))
KELTO_GPU_ENTRY(void gpu_nll_loss_nd_forward_templates(Tensor* target, Tensor* output, Tensor* result))
KELTO_GPU_ENTRY(void gpu_nll_loss_nd_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad, Tensor* grad))
