#pragma once
// GPU entry points of argsort and of the sort and top-k gradients: each index
// group of the descriptor is sorted on the device with the host's ordering.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;
class ReduceDescriptor2;

KELTO_GPU_ENTRY(void gpu_argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending,
                                           bool stable))
KELTO_GPU_ENTRY(void gpu_sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd,
                                             bool descending, bool stable))
KELTO_GPU_ENTRY(void gpu_topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k,
                                             ReduceDescriptor2* rd_values, ReduceDescriptor2* rd_grad, bool largest))
