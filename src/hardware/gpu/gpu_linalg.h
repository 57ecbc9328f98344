#pragma once
// GPU entry points of the matrix products.
class Tensor;

void gpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
void gpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
void gpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate);
void gpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C);
