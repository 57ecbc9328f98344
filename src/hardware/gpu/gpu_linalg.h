#pragma once
// GPU entry points of the matrix products, the Kronecker product and its
// gradients.
class Tensor;

void gpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
void gpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
void gpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate);
void gpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C);
void gpu_kron_templates(Tensor* A, Tensor* B, Tensor* out);
void gpu_kron_grad1_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dA);
void gpu_kron_grad2_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dB);
