#pragma once
// Host kernels that move elements through a selection descriptor's layout
// (strided rows, a table of offsets only for an axis picked by a list), and
// the row selection of embedding lookups. "offset of j" below is the tensor
// offset of selected element j.
#include <cstdint>
#include <vector>

class Tensor;
class SelDescriptor;
class SelDescriptorV2;

// output[j] = source[offset of j] over the output's elements.
void cpu_select_templates(Tensor* source, Tensor* output, SelDescriptor* desc);
void cpu_selectV2_templates(Tensor* source, Tensor* output, SelDescriptorV2* desc);
// full_grad[offset of j] += out_grad[j], in order where positions repeat.
void cpu_selectV2_bp_templates(Tensor* out_grad, Tensor* full_grad, SelDescriptorV2* desc);
// destination[offset of j] = values[j]; the later j wins on repeated offsets.
void cpu_set_selectv2_templates(Tensor* destination, Tensor* values, SelDescriptorV2* desc);
// destination[offset of j] = *element (one element of its dtype).
void cpu_fill_selectv2_templates(Tensor* destination, const void* element, SelDescriptorV2* desc);
// As above for real dtypes only.
void cpu_set_select_templates(Tensor* destination, Tensor* values, SelDescriptor* desc);
// value_grad[j] = full_grad[offset of j].
void cpu_set_selectv2_grad_templates(Tensor* full_grad, Tensor* value_grad, SelDescriptorV2* desc);
void cpu_set_elementwise(Tensor* destination, int64_t position, Tensor* source, int64_t source_position);
// Assigns values to the positions whose mask byte is non-zero (one value
// broadcasts to all of them).
void cpu_bool_set_indexing(Tensor* destination, Tensor* mask, Tensor* values);

// out row j - start = table row idx[j]; with skip, index 0 gives a zero row.
void cpu_select_index_templates(Tensor* table, Tensor* out, std::vector<int64_t> idx, int start, int end, bool skip);
// table_grad row idx[j] receives out_grad row j - start (added or written).
void cpu_select_index_grad_templates(Tensor* out_grad, Tensor* table_grad, std::vector<int64_t> idx, int start,
                                     int end, int accumulate, bool skip);
