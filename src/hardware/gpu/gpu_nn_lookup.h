#pragma once
// GPU side of the embedding and pixel-shuffle layers.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

// Raises unless every int64 index lies in [0, vocab_size).
KELTO_GPU_ENTRY(void just_embedding_input_if_valid_gpu(Tensor* indices, int vocab_size))
// out row k = table row indices[k]; returns once the device has finished.
KELTO_GPU_ENTRY(void gpu_lookup_templates(Tensor* table, Tensor* indices, Tensor* out))
// table_grad row indices[k] += out_grad row k; returns once the device has finished.
KELTO_GPU_ENTRY(void gpu_lookup_grad_templates(Tensor* out_grad, Tensor* indices, Tensor* table_grad))
// out[n, c, h*r + i, w*r + j] = in[n, c*r*r + i*r + j, h, w].
KELTO_GPU_ENTRY(void subpixel_gpu_impl(Tensor* in, Tensor* out, int r))
// The inverse of subpixel_gpu_impl.
KELTO_GPU_ENTRY(void pixel_unshuffle_gpu_impl(Tensor* in, Tensor* out, int r))
