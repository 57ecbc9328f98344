/*
 * Reports the GPU gather and scatter calls and their gradients as unavailable.
 */
#include "hardware/gpu/gpu_gather.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_gather_templates(Tensor*, Tensor*, int, Tensor*) { gpu_unavailable("gpu_gather_templates"); }
void gpu_gather_grad(Tensor*, Tensor*, int, Tensor*) { gpu_unavailable("gpu_gather_grad"); }
void gpu_scatter_templates(Tensor*, Tensor*, Tensor*, int, Tensor*) { gpu_unavailable("gpu_scatter_templates"); }
void gpu_scatter_grad_templates(Tensor*, Tensor*, Tensor*, int, bool) { gpu_unavailable("gpu_scatter_grad_templates"); }
// Even this shape helper, which takes no tensor, ends in the report; no vector is built or
// returned.
std::vector<int64_t> GetFlatShape_gpu_gather(const std::vector<int64_t>&, int) {
  gpu_unavailable("GetFlatShape_gpu_gather");
}
