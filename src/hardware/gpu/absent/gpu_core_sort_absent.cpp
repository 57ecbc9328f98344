/*
 * Reports the GPU argsort and the sort and top-k gradients as unavailable under their own names;
 * output tensors and reduce descriptors are left exactly as they were passed.
 */
#include "hardware/gpu/gpu_core_sort.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_argsort_templates(Tensor*, Tensor*, ReduceDescriptor2*, bool, bool) {
  gpu_unavailable("gpu_argsort_templates");
}
void gpu_sort_grad_templates(Tensor*, Tensor*, Tensor*, ReduceDescriptor2*, bool, bool) {
  gpu_unavailable("gpu_sort_grad_templates");
}
void gpu_topk_grad_templates(Tensor*, Tensor*, Tensor*, int, ReduceDescriptor2*, ReduceDescriptor2*, bool) {
  gpu_unavailable("gpu_topk_grad_templates");
}
