/*
 * Stands in for the embedding lookup, its input check and the pixel rearranging calls where there
 * is no GPU support; each throws before examining an index or tensor.
 */
#include "hardware/gpu/gpu_nn_lookup.h"
#include "hardware/gpu/gpu_unavailable.h"

void just_embedding_input_if_valid_gpu(Tensor*, int) { gpu_unavailable("just_embedding_input_if_valid_gpu"); }
void gpu_lookup_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_lookup_templates"); }
void gpu_lookup_grad_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_lookup_grad_templates"); }
void subpixel_gpu_impl(Tensor*, Tensor*, int) { gpu_unavailable("subpixel_gpu_impl"); }
void pixel_unshuffle_gpu_impl(Tensor*, Tensor*, int) { gpu_unavailable("pixel_unshuffle_gpu_impl"); }
