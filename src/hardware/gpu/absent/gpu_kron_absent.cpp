/*
 * Reports the GPU Kronecker product and its two gradients as unavailable. The gradients share one
 * parameter list, so only their names distinguish them.
 */
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_kron_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_kron_templates"); }
void gpu_kron_grad1_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_kron_grad1_templates"); }
void gpu_kron_grad2_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_kron_grad2_templates"); }
