#pragma once
// GPU entry points of the Kronecker product and its gradients. The operands
// arrive padded to one rank; the product's output is fresh and row-major, and
// each gradient result has its factor's shape padded the same way.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_kron_templates(Tensor* A, Tensor* B, Tensor* out))
KELTO_GPU_ENTRY(void gpu_kron_grad1_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dA))
KELTO_GPU_ENTRY(void gpu_kron_grad2_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dB))
