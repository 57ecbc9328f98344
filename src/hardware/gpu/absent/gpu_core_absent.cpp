/*
 * Answers the GPU calls for copying, joining, selecting, indexing and nonzero search by handing
 * the called function's name to gpu_unavailable, without looking at any argument. The parameter
 * types have to match the declarations exactly, since in C++ a differing list defines another
 * overload and leaves the declared function undefined.
 */
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_flip_templates(Tensor*, Tensor*, std::vector<int>&) { gpu_unavailable("gpu_flip_templates"); }
void gpu_strided_copy(Tensor*, Tensor*, const kelto::element::CopyGeometry&) {
  gpu_unavailable("gpu_strided_copy");
}
void gpu_expand_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_expand_templates"); }
// The shape vector is taken by value, so the caller's argument is copied or moved before the body
// runs.
void gpu_tile_templates(Tensor*, Tensor*, int64_t, std::vector<int64_t>) { gpu_unavailable("gpu_tile_templates"); }
void gpu_concat_templates(std::vector<Tensor*>, Tensor*, unsigned) { gpu_unavailable("gpu_concat_templates"); }
// The descriptor is neither read nor freed here, so its ownership stays as the caller left it.
void gpu_select_templates(Tensor*, Tensor*, SelDescriptor*) { gpu_unavailable("gpu_select_templates"); }
void gpu_selectV2_templates(Tensor*, Tensor*, SelDescriptorV2*) { gpu_unavailable("gpu_selectV2_templates"); }
void gpu_set_selectv2_templates(Tensor*, Tensor*, SelDescriptorV2*) { gpu_unavailable("gpu_set_selectv2_templates"); }
void gpu_selectV2_bp_templates(Tensor*, Tensor*, SelDescriptorV2*) { gpu_unavailable("gpu_selectV2_bp_templates"); }
void gpu_set_selectv2_grad_templates(Tensor*, Tensor*, SelDescriptorV2*) {
  gpu_unavailable("gpu_set_selectv2_grad_templates");
}
// This stub and the next three take identical parameter lists, so the compiler cannot notice if
// two of them are mixed up; only the name and its string tell them apart.
void gpu_adv_indexing_templates(Tensor*, int, int, int, std::vector<int64_t>&, std::vector<int32_t>&, Tensor*,
                                Tensor*) {
  gpu_unavailable("gpu_adv_indexing_templates");
}
void gpu_set_adv_indexing_templates_impl(Tensor*, int, int, int, std::vector<int64_t>&, std::vector<int32_t>&, Tensor*,
                                         Tensor*) {
  gpu_unavailable("gpu_set_adv_indexing_templates_impl");
}
void gpu_adv_indexing_grad_templates_impl(Tensor*, int, int, int, std::vector<int64_t>&, std::vector<int32_t>&,
                                          Tensor*, Tensor*) {
  gpu_unavailable("gpu_adv_indexing_grad_templates_impl");
}
void gpu_set_adv_indexing_grad_templates_impl(Tensor*, int, int, int, std::vector<int64_t>&, std::vector<int32_t>&,
                                              Tensor*, Tensor*) {
  gpu_unavailable("gpu_set_adv_indexing_grad_templates_impl");
}
// No tensor is allocated and no return follows, so a caller gets no pointer to test for null.
Tensor* gpu_nonzero_dtypes(Tensor*) { gpu_unavailable("gpu_nonzero_dtypes"); }
