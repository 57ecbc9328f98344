#pragma once
// GPU entry points of gather and scatter along one axis, and their gradients.
// The index is int64, on the host or on the operands' GPU; its values are
// checked on the host before any kernel runs.
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output))
KELTO_GPU_ENTRY(void gpu_gather_grad(Tensor* out_grad, Tensor* index, int axis, Tensor* result))
KELTO_GPU_ENTRY(void gpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output))
KELTO_GPU_ENTRY(void gpu_scatter_grad_templates(Tensor* grad, Tensor* indices, Tensor* result, int axis,
                                                bool if_src_grad))

// [outer, extent, inner] of `shape` around `axis`.
KELTO_GPU_ENTRY(std::vector<int64_t> GetFlatShape_gpu_gather(const std::vector<int64_t>& shape, int axis))
