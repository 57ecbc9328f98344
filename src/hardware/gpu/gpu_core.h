/*
 * Declares the GPU operations that rearrange, pick out or overwrite elements of tensors, together
 * with gradient counterparts for selection and advanced indexing. Nearly all of them return
 * nothing and work on tensors the caller supplies; nonzero instead returns a new tensor, because
 * its row count is known only once the input has been read. The selection group is told which
 * elements to visit by a descriptor object, while the advanced-indexing group receives sizes,
 * extents, strides and an index tensor as separate arguments that must describe the same data
 * tensor.
 */
#pragma once
// GPU entry points of flips, tiles, broadcasts, joins, selection through
// descriptors, advanced indexing and nonzero.
#include <cstdint>
#include <vector>

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/gpu/gpu_entry_point.h"

// Forward declarations suffice because these signatures use the classes only through pointers;
// code that looks inside one needs its full definition.
class Tensor;
class SelDescriptor;
class SelDescriptorV2;

// axes is a non-const reference, so callers must pass a named vector rather than a temporary, and
// the signature does not promise to leave it unchanged.
KELTO_GPU_ENTRY(void gpu_flip_templates(Tensor* in, Tensor* out, std::vector<int>& axes))
// out (dense) from `in` walked as operand a of `g` (permutes, broadcasts, tiles).
KELTO_GPU_ENTRY(void gpu_strided_copy(Tensor* in, Tensor* out, const kelto::element::CopyGeometry& g))
KELTO_GPU_ENTRY(void gpu_expand_templates(Tensor* src, Tensor* dst))
KELTO_GPU_ENTRY(void gpu_tile_templates(Tensor* in, Tensor* out, int64_t count, std::vector<int64_t> padded_shape))
KELTO_GPU_ENTRY(void gpu_concat_templates(std::vector<Tensor*> inputs, Tensor* output, unsigned axis))

KELTO_GPU_ENTRY(void gpu_select_templates(Tensor* in, Tensor* out, SelDescriptor* desc))
KELTO_GPU_ENTRY(void gpu_selectV2_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc))
KELTO_GPU_ENTRY(void gpu_set_selectv2_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc))
KELTO_GPU_ENTRY(void gpu_fill_selectv2_templates(Tensor* target, const void* element, SelDescriptorV2* desc))
KELTO_GPU_ENTRY(void gpu_selectV2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc))
KELTO_GPU_ENTRY(void gpu_set_selectv2_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc))

KELTO_GPU_ENTRY(void gpu_adv_indexing_templates(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                                std::vector<int32_t>& strides, Tensor* index, Tensor* other))
KELTO_GPU_ENTRY(void gpu_set_adv_indexing_templates_impl(Tensor* data, int K, int D, int B,
                                                         std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                                                         Tensor* index, Tensor* other))
KELTO_GPU_ENTRY(void gpu_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B,
                                                          std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                                                          Tensor* index, Tensor* other))
KELTO_GPU_ENTRY(void gpu_set_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B,
                                                              std::vector<int64_t>& extents,
                                                              std::vector<int32_t>& strides, Tensor* index,
                                                              Tensor* other))

// A new int64 tensor [count, ndim] on the input's GPU.
KELTO_GPU_ENTRY(Tensor* gpu_nonzero_dtypes(Tensor* t))
