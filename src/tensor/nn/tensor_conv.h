#pragma once
// Convolution and transposed-convolution entry points over the layer's built
// record: the host kernel or the GPU function, by the designated tensor's
// device. Results land in the record's tensors.
class ConvolDescriptor;
class ConvolDescriptorT2D;

namespace tensorNN {

void Conv2D_forward_templates(ConvolDescriptor* d);
void Conv2D_weight_grad_templates(ConvolDescriptor* d);
void Conv2D_bias_grad_templates(ConvolDescriptor* d);
void Conv2D_x_grad_templates(ConvolDescriptor* d);

void ConvT2D_forward_templates(ConvolDescriptorT2D* d);
void ConvT2D_x_grad_templates(ConvolDescriptorT2D* d);
void ConvT2D_weight_grad_templates(ConvolDescriptorT2D* d);
void ConvT2D_bias_grad_templates(ConvolDescriptorT2D* d);

}  // namespace tensorNN
