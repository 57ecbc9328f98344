/*
 * Lets a build without GPU support link the matrix product and 2D sum entry points; a call throws
 * the no-driver error before touching its operands.
 */
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_mult2D_templates(Tensor*, int, Tensor*, int, Tensor*, int) { gpu_unavailable("gpu_mult2D_templates"); }
void gpu_bmm_templates(Tensor*, int, Tensor*, int, Tensor*) { gpu_unavailable("gpu_bmm_templates"); }
void gpu_reduce_sum2D_templates(Tensor*, Tensor*, int, int) { gpu_unavailable("gpu_reduce_sum2D_templates"); }
void gpu_sum2D_rowwise_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_sum2D_rowwise_templates"); }
