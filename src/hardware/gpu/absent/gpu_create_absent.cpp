/*
 * Covers the GPU calls that create tensors or fill them with random values, each ending in
 * gpu_unavailable before any buffer is written or any random number drawn.
 */
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_logspace_templates(Tensor*, float, float, float) { gpu_unavailable("gpu_logspace_templates"); }
void gpu_eye_templates(Tensor*, int) { gpu_unavailable("gpu_eye_templates"); }
void gpu_diag_templates(Tensor*, Tensor*, int) { gpu_unavailable("gpu_diag_templates"); }
void gpu_apply_triu_tril_templates(Tensor*, Tensor*, bool, int) { gpu_unavailable("gpu_apply_triu_tril_templates"); }
void gpu_uniform_data_templates_impl(void*, std::shared_ptr<TensorToptions>&, float, float, float) {
  gpu_unavailable("gpu_uniform_data_templates_impl");
}
void gpu_rand_binary_templates_impl(void*, std::shared_ptr<TensorToptions>&, float, float, float, float) {
  gpu_unavailable("gpu_rand_binary_templates_impl");
}
void gpu_rand_uniform_templates_impl(Tensor*, float, float, float) { gpu_unavailable("gpu_rand_uniform_templates_impl"); }
void gpu_rand_signed_uniform_templates(Tensor*, float) { gpu_unavailable("gpu_rand_signed_uniform_templates"); }
// The options pointer comes by value here but by reference in the two raw-buffer stubs above, so
// this call holds its own reference count; the difference is part of the signature.
void gpu_randn_templates_impl(void*, std::shared_ptr<TensorToptions>, float, float) {
  gpu_unavailable("gpu_randn_templates_impl");
}
// Separate from the _impl stub above, which takes a raw buffer and four floats; the strings keep
// the two reports distinct.
void gpu_rand_binary_templates(Tensor*, float) { gpu_unavailable("gpu_rand_binary_templates"); }
