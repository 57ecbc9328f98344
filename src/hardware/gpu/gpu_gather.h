#pragma once
// GPU entry points of gather and scatter along one axis, and their gradients.
class Tensor;

void gpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output);
void gpu_gather_grad(Tensor* out_grad, Tensor* index, int axis, Tensor* result);
void gpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output);
void gpu_scatter_grad_templates(Tensor* grad, Tensor* indices, Tensor* result, int axis, bool if_src_grad);
