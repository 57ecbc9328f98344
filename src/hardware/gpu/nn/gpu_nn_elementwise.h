#pragma once
// The GPU sigmoid forward of the elementwise math, which the sigmoid front end
// calls (the GPU math header does not declare it yet).
class Tensor;

void gpu_sigmoid_forward_templates(Tensor* in, Tensor* out);
