#pragma once
// Host 2-D convolution and transposed convolution over their records: each
// sample is unfolded (im2col) or folded (col2im) through a one-sample column
// workspace and multiplied per channel group. The samples are spread over the
// engine's team, each thread with its own workspace (the record's on the
// first); results do not depend on the team size. float32, float64,
// complex64 and complex128, read from the weight (the transposed input
// gradient reads the input). Input gradients and outputs are overwritten,
// weight and bias gradients added to.
class ConvolDescriptor;
class ConvolDescriptorT2D;

void cpu_conv2D_forward_templates(ConvolDescriptor* d);
void cpu_im2col_conv2D_templates(ConvolDescriptor* d);
void add_bias_templates(ConvolDescriptor* d);
void cpu_conv2D_x_grad_templates(ConvolDescriptor* d);
void cpu_im2col_conv2D_x_grad_templates(ConvolDescriptor* d);
void cpu_conv2D_weight_grad_templates(ConvolDescriptor* d);
void cpu_im2col_conv2D_weight_grad_templates(ConvolDescriptor* d);
void cpu_conv2D_bias_grad_templates(ConvolDescriptor* d);

void cpu_convt2d_forward_templates(ConvolDescriptorT2D* d);
void add_bias_templates(ConvolDescriptorT2D* d);
void cpu_convt2d_x_grad_templates(ConvolDescriptorT2D* d);
void cpu_convt2d_weight_grad_templates(ConvolDescriptorT2D* d);
void cpu_convt2d_bias_grad_templates(ConvolDescriptorT2D* d);
