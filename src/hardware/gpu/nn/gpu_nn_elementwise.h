#pragma once
// The two GPU elementwise functions the activation front ends call (sigmoid
// and tanh forward belong to the elementwise math of the GPU).
class Tensor;

void gpu_sigmoid_forward_templates(Tensor* in, Tensor* out);
void gpu_tanh_templates(Tensor* in, Tensor* out);
