#pragma once
// Pooling entry points over the layer's built record: the host kernel or the
// GPU function, by the designated tensor's device. a and b are the arg-max
// index tensors of max pooling (null for average pooling).
class PoolDescriptor;
class Tensor;

namespace tensorNN {

void max_pooling2d_forward_templates(PoolDescriptor* d);
void max_pooling2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b);
void avg_pooling2d_forward_templates(PoolDescriptor* d);
void avg_pooling2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b);

}  // namespace tensorNN
