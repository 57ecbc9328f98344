#pragma once
// GPU entry points the embedding and pixel-shuffle layers call directly.
class Tensor;

// Row j of out = row idx[j] of w ([vocsize, dim]); idx int64.
void gpu_lookup_templates(Tensor* w, Tensor* idx, Tensor* out);
// Adds row j of g into row idx[j] of grad_w ([vocsize, dim]).
void gpu_lookup_grad_templates(Tensor* g, Tensor* idx, Tensor* grad_w);
// Refuses an index tensor holding a value outside [0, vocsize).
void just_embedding_input_if_valid_gpu(Tensor* idx, int vocsize);
void subpixel_gpu_impl(Tensor* in, Tensor* out, int r);
void pixel_unshuffle_gpu_impl(Tensor* in, Tensor* out, int r);
