#pragma once
// Host kernels of the activations and their gradients. Tensors are read as
// contiguous arrays of the first tensor's element type and count; the front
// ends have checked devices and shapes.
class Tensor;

// Forward kernels: dtype codes 0..7, others raise std::invalid_argument
// "Invalid data type". Backward kernels: codes 0..7, others write nothing.
void cpu_relu_forward_templates(Tensor* in, Tensor* out);
void cpu_relu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in);
void cpu_leaky_relu_forward_templates(Tensor* in, Tensor* out, float alpha);
void cpu_leaky_relu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float alpha);
void cpu_elu_forward_templates(Tensor* in, Tensor* out, float alpha);
void cpu_elu_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float alpha);
void cpu_softplus_forward_templates(Tensor* in, Tensor* out);
void cpu_softplus_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in);
void cpu_softsign_forward_templates(Tensor* in, Tensor* out);
void cpu_softsign_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in);
void cpu_hard_sigmoid_forward_templates(Tensor* x, Tensor* out);
void cpu_hard_sigmoid_backward_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in);

// Softmax along `axis` (0 <= axis < ndim), every line normalised by itself.
void cpu_full_softmax_forward_templates(Tensor* x, Tensor* y, int axis);
void cpu_full_softmax_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in, int axis);

// Gradients from the saved forward output y, all ten dtypes; other codes raise
// "Not valid dtype <code>".
void cpu_sigmoid_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in);
void cpu_tanh_backward_templates(Tensor* grad_out, Tensor* y, Tensor* grad_in);
