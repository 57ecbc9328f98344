/*
 * Declares dense matrix products and two-dimensional sums whose results go into a tensor the
 * caller supplies, with the transpose and accumulate switches passed as plain ints.
 */
#pragma once
// GPU entry points of the matrix products.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate))
KELTO_GPU_ENTRY(void gpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C))
KELTO_GPU_ENTRY(void gpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate))
KELTO_GPU_ENTRY(void gpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C))
