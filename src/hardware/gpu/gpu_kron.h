#pragma once
// GPU entry points of the Kronecker product and its gradients. The operands
// arrive padded to one rank; the product's output is fresh and row-major, and
// each gradient result has its factor's shape padded the same way.
class Tensor;

void gpu_kron_templates(Tensor* A, Tensor* B, Tensor* out);
void gpu_kron_grad1_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dA);
void gpu_kron_grad2_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dB);
