#pragma once
// GPU entry points of shape, selection, indexing and joining operations.
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_runtime.h"

class Tensor;
class SelDescriptor;
class SelDescriptorV2;
class ReduceDescriptor2;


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

Tensor* gpu_nonzero_dtypes(Tensor* t);

void gpu_range_templates(Tensor* t, float start, float step, bool exact_last);
void gpu_real(Tensor* in, Tensor* out);
void gpu_imag(Tensor* in, Tensor* out);
void gpu_conjugate_templates_impl(Tensor* in, Tensor* out);

void gpu_flip_templates(Tensor* in, Tensor* out, std::vector<int>& axes);
void gpu_argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable);
void gpu_sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                             bool stable);
void gpu_topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                             ReduceDescriptor2* rd_grad, bool largest);
