/*
 * Satisfies the linker for the neural network entry points in a build without GPU support:
 * activations, softmax, batch normalisation, convolution, pooling and losses. Every function goes
 * straight to gpu_unavailable, which throws std::runtime_error, so forward and backward calls fail
 * alike and no output tensor is changed. The functions share no state and may be called in any
 * order.
 */
#include "hardware/gpu/nn/gpu_nn.h"
#include "hardware/gpu/gpu_unavailable.h"

// Parameter types have to agree with the declarations in gpu_nn.h. C++ treats a different list as
// another overload, so a mismatch would compile here and leave callers with an unresolved symbol.
void gpu_relu_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_relu_forward_templates"); }
void gpu_leaky_relu_forward_templates(Tensor*, Tensor*, float) { gpu_unavailable("gpu_leaky_relu_forward_templates"); }
void gpu_elu_forward_templates(Tensor*, Tensor*, float) { gpu_unavailable("gpu_elu_forward_templates"); }
void gpu_softplus_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_softplus_forward_templates"); }
void gpu_softsign_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_softsign_forward_templates"); }
void gpu_hard_sigmoid_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_hard_sigmoid_forward_templates"); }
// The backward stubs throw on their own and do not depend on a forward call having run first.
void gpu_relu_backward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_relu_backward_templates"); }
void gpu_leaky_relu_backward_templates(Tensor*, Tensor*, Tensor*, float) { gpu_unavailable("gpu_leaky_relu_backward_templates"); }
void gpu_elu_backward_templates(Tensor*, Tensor*, Tensor*, float) { gpu_unavailable("gpu_elu_backward_templates"); }
void gpu_softplus_backward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_softplus_backward_templates"); }
void gpu_softsign_backward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_softsign_backward_templates"); }
void gpu_hard_sigmoid_backward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_hard_sigmoid_backward_templates"); }
void gpu_sigmoid_backward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_sigmoid_backward_templates"); }
// The int and bool are not checked, so even an out-of-range value ends in the no-driver error
// rather than an argument error.
void gpu_full_softmax_forward_templates(Tensor*, Tensor*, int, bool) { gpu_unavailable("gpu_full_softmax_forward_templates"); }
void gpu_full_softmax_backward_templates(Tensor*, Tensor*, Tensor*, int) { gpu_unavailable("gpu_full_softmax_backward_templates"); }
void gpu_permute_batch_last_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_permute_batch_last_templates"); }
void gpu_permute_batch_first_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_permute_batch_first_templates"); }
// With this many parameters of the same type, a dropped or added Tensor* is easy to miss; the
// count and order of types must follow the header exactly.
void gpu_batchnorm_forward_templates(int, int64_t, int64_t, int64_t, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, bool, float, float) { gpu_unavailable("gpu_batchnorm_forward_templates"); }
void gpu_batchnorm_backward_templates(int, int64_t, int64_t, int64_t, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_batchnorm_backward_templates"); }
// The convolution stubs take one descriptor pointer and never dereference it, so a null or
// half-filled descriptor gives the same exception as a complete one.
void gpu_conv2D_forward_templates(ConvolDescriptor*) { gpu_unavailable("gpu_conv2D_forward_templates"); }
void gpu_conv2D_weight_grad_templates(ConvolDescriptor*) { gpu_unavailable("gpu_conv2D_weight_grad_templates"); }
void gpu_conv2d_x_grad_templates(ConvolDescriptor*) { gpu_unavailable("gpu_conv2d_x_grad_templates"); }
void gpu_conv2D_bias_grad_templates(ConvolDescriptor*) { gpu_unavailable("gpu_conv2D_bias_grad_templates"); }
// These take ConvolDescriptorT2D, a type distinct from the ConvolDescriptor used above, so the two
// families cannot be swapped by accident.
void gpu_convt2d_forward_templates(ConvolDescriptorT2D*) { gpu_unavailable("gpu_convt2d_forward_templates"); }
void gpu_convt2d_x_grad_templates(ConvolDescriptorT2D*) { gpu_unavailable("gpu_convt2d_x_grad_templates"); }
void gpu_convt2d_weight_grad_templates(ConvolDescriptorT2D*) { gpu_unavailable("gpu_convt2d_weight_grad_templates"); }
void gpu_convt2d_bias_grad_templates(ConvolDescriptorT2D*) { gpu_unavailable("gpu_convt2d_bias_grad_templates"); }
void gpu_max_pool2d_forward_templates(PoolDescriptor*) { gpu_unavailable("gpu_max_pool2d_forward_templates"); }
void gpu_avg_pool2d_forward_templates(PoolDescriptor*) { gpu_unavailable("gpu_avg_pool2d_forward_templates"); }
// The pooling gradients take two tensors beside the descriptor, whereas the forward calls take the
// descriptor alone.
void gpu_max_pool2d_backward_templates(PoolDescriptor*, Tensor*, Tensor*) { gpu_unavailable("gpu_max_pool2d_backward_templates"); }
void gpu_avg_pool2d_backward_templates(PoolDescriptor*, Tensor*, Tensor*) { gpu_unavailable("gpu_avg_pool2d_backward_templates"); }
void gpu_binary_cross_entropy_forward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_binary_cross_entropy_forward_templates"); }
void gpu_binary_cross_entropy_backward_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_binary_cross_entropy_backward_templates"); }
void gpu_softmax_cross_entropy_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_softmax_cross_entropy_templates"); }
void gpu_softmax_cross_entropy_backward_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_softmax_cross_entropy_backward_templates"); }
void gpu_nll_loss_nd_forward_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_nll_loss_nd_forward_templates"); }
void gpu_nll_loss_nd_backward_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_nll_loss_nd_backward_templates"); }
