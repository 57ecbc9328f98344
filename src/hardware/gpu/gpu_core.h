#pragma once
// GPU entry points of shape, selection, indexing and joining operations.
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_runtime.h"

class Tensor;
class SelDescriptor;
class SelDescriptorV2;


void gpu_expand_templates(Tensor* src, Tensor* dst);
void gpu_tile_templates(Tensor* in, Tensor* out, int64_t count, std::vector<int64_t> padded_shape);
void gpu_concat_templates(std::vector<Tensor*> inputs, Tensor* output, unsigned axis);

void gpu_select_templates(Tensor* in, Tensor* out, SelDescriptor* desc);
void gpu_selectV2_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc);
void gpu_set_selectv2_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc);
void gpu_selectV2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc);
void gpu_set_selectv2_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc);

void gpu_adv_indexing_templates(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                std::vector<int32_t>& strides, Tensor* index, Tensor* other);
void gpu_set_adv_indexing_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                         std::vector<int32_t>& strides, Tensor* index, Tensor* other);
void gpu_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                          std::vector<int32_t>& strides, Tensor* index, Tensor* other);
void gpu_set_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                              std::vector<int32_t>& strides, Tensor* index, Tensor* other);

void gpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output);
void gpu_gather_grad(Tensor* out_grad, Tensor* index, int axis, Tensor* result);
void gpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output);
void gpu_scatter_grad_templates(Tensor* grad, Tensor* indices, Tensor* result, int axis, bool if_src_grad);

Tensor* gpu_nonzero_dtypes(Tensor* t);
