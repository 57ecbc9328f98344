#pragma once
// The kelto:: layer of shape, selection and indexing operations: copies with
// a new shape, permutation, selection through descriptors, advanced indexing,
// gather and scatter and row selection, each routed to the host kernel or
// the GPU function of its operands' device.
#include "tensor/tensor_utils_dispatch.h"
#include <cstdint>
#include <string>
#include <vector>

class Tensor;
class SelDescriptor;
class SelDescriptorV2;

// The input shape with leading 1s up to the reference's rank, when every
// aligned extent equals the reference's or is 1; raises otherwise.
std::vector<int64_t> just_if_broadcastable(const std::vector<int64_t>& input, const std::vector<int64_t>& reference);

namespace kelto {

// Reshapes `out` (a copy of `in`) with axes start..end merged into one.
void flatten_with_ndim_templates(Tensor* in, Tensor* out, int start, int end);
// A new tensor whose axis i is axis dims[i] of `in`.
Tensor* permute_templates(Tensor* in, const std::vector<int>& dims);
// `out` (of the permuted shape, on in's device and dtype) takes `in` with its
// axis i from axis axes[i]: a strided copy, no index map.
void permute_into(Tensor* in, Tensor* out, const std::vector<int32_t>& axes);
Tensor* reshape_templates(Tensor* t, const std::vector<int64_t>& shape);
Tensor* reshape(Tensor* t, const std::vector<int64_t>& shape);
Tensor* squeeze_templates(Tensor* t, int axis);
Tensor* unsqueeze_templates(Tensor* t, int axis);
// Every output element takes the input element at its coordinates modulo the
// input's extents (equal ranks).
void expand_templates(Tensor* in, Tensor* out);

void select_templates(Tensor* in, Tensor* out, SelDescriptor* desc);
void set_select_templates(Tensor* target, Tensor* source, SelDescriptor* desc);
void selectV2_ndim_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc);
void selectv2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc);
void set_select_ndim_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc);
// Sets every element `desc` selects from target to `element` (one element of
// target's dtype, in host memory).
void fill_select_ndim_templates(Tensor* target, const void* element, SelDescriptorV2* desc);
void set_select_ndim_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc);

// Raises "index <v> out of bounds." for a value outside [-extent, extent).
void check_adv_indexing_if_outbounds_cpu(int K, int D, std::vector<int64_t>& extents, const int32_t* index);
void OffsetToNdIndex(int offset, int32_t* index_out, int ndim, const int32_t* strides);
int NdIndexToOffset(const int32_t* index, int ndim, const int32_t* strides);
std::vector<int64_t> GetFlatShape_cpu_gather(const std::vector<int64_t>& shape, int axis);
int NumberOfEachDim(std::vector<int32_t> shape, int d);

// (K, D, B, extents, strides, data, int32 index, other). The index tensor
// follows the data tensor's device.
void adv_indexing_templates_impl(int K, int D, int B, std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                                 Tensor* source, Tensor* index, Tensor* result);
void set_adv_indexing_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                     std::vector<int32_t>& strides, Tensor* target, Tensor* index, Tensor* values);
void adv_indexing_grad_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                      std::vector<int32_t>& strides, Tensor* out_grad, Tensor* index,
                                      Tensor* in_grad);
void set_adv_indexing_grad_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                          std::vector<int32_t>& strides, Tensor* target_grad, Tensor* index,
                                          Tensor* values_grad);

// Index tensors are int64 and match the data on every axis but `axis`.
Tensor* gather_templates(Tensor* input, Tensor* index, int axis);
Tensor* gather_grad_templates(Tensor* input_grad, Tensor* out_grad, Tensor* index, int axis);
Tensor* scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis);
Tensor* scatter_grad_templates(Tensor* self, const std::vector<int64_t>& ingrad_shape, Tensor* indices, int axis,
                               bool if_src_grad);
void scatter_grad_templates_impl(Tensor* self, Tensor* indices, Tensor* result, int axis, bool if_src_grad);

// out row j - start = table row idx[j] for start <= j < end.
void select_index_templates(Tensor* table, Tensor* out, std::vector<int64_t> idx, int start, int end, bool skip);
void select_index_grad(Tensor* out_grad, Tensor* table_grad, std::vector<int64_t> idx, int start, int end,
                       int accumulate, bool skip);

}  // namespace kelto
