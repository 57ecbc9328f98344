// Sort, argsort and the sort and top-k gradients of GPU tensors, one index
// group of the descriptor at a time. gpu_sort_templates is declared with the
// other reductions in gpu_reduce.h.
#include <numeric>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core_sort.h"
#include "hardware/gpu/gpu_core_sort_kernels.h"
#include "hardware/gpu/gpu_reduce.h"
#include "tensor/tensor.h"

namespace {

// The descriptor's groups, or without one the whole tensor as one group in
// flat order (built in `whole`).
const kelto::gpu::IndexGroups& groups_of(Tensor* in, ReduceDescriptor2* rd, kelto::gpu::IndexGroups& whole) {
  if (rd != nullptr) return rd->index_groups;
  whole.assign(1, std::vector<int32_t>(static_cast<size_t>(in->Size())));
  std::iota(whole[0].begin(), whole[0].end(), 0);
  return whole;
}

}  // namespace

void gpu_sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  cudaSetDevice(in->gpu_index);
  kelto::gpu::IndexGroups whole;
  kelto::gpu::sort_groups(in->dtype, in->getRawData(), out->getRawData(), groups_of(in, rd, whole), in->device,
                          out->Size(), descending, stable);
}

void gpu_argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  cudaSetDevice(in->gpu_index);
  kelto::gpu::IndexGroups whole;
  kelto::gpu::argsort_groups(in->dtype, in->getRawData(), static_cast<int64_t*>(out->getRawData()),
                             groups_of(in, rd, whole), in->device, out->Size(), descending, stable);
}

// The order is always that of a stable sort, so equal values keep their order.
void gpu_sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                             bool) {
  cudaSetDevice(values->gpu_index);
  kelto::gpu::sort_grad_groups(grad->dtype, values->getRawData(), grad->getRawData(), result->getRawData(),
                               rd->index_groups, grad->device, result->Size(), descending);
}

void gpu_topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                             ReduceDescriptor2* rd_grad, bool largest) {
  cudaSetDevice(values->gpu_index);
  kelto::gpu::topk_grad_groups(grad->dtype, values->getRawData(), grad->getRawData(), result->getRawData(), k,
                               rd_values->index_groups, rd_grad->index_groups, grad->device, result->Size(), largest);
}
