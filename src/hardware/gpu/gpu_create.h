#pragma once
// GPU entry points of structured matrices, logspace and random fills.
#include <cstdint>
#include <memory>

#include "hardware/gpu/gpu_entry_point.h"

class Tensor;
struct TensorToptions;

KELTO_GPU_ENTRY(void gpu_logspace_templates(Tensor* t, float start, float end, float base))
KELTO_GPU_ENTRY(void gpu_eye_templates(Tensor* t, int k))
KELTO_GPU_ENTRY(void gpu_diag_templates(Tensor* input, Tensor* output, int k))
KELTO_GPU_ENTRY(void gpu_apply_triu_tril_templates(Tensor* output, Tensor* input, bool upper, int k))

// Random fills of float and complex tensors (complex: real and imaginary
// parts are consecutive draws). Element i is a pure function of the seed, the
// offset and i: the global seed with offset 0 once set_random_seed stored a
// non-zero seed, otherwise the GPU's default generator, whose offset advances
// by one per fill.
KELTO_GPU_ENTRY(void gpu_uniform_data_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float low,
                                                     float high, float scale))
KELTO_GPU_ENTRY(void gpu_rand_binary_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float mean,
                                                    float std, float scale, float threshold))
KELTO_GPU_ENTRY(void gpu_rand_uniform_templates_impl(Tensor* t, float low, float high, float scale))
KELTO_GPU_ENTRY(void gpu_rand_signed_uniform_templates(Tensor* t, float v))
KELTO_GPU_ENTRY(void gpu_randn_templates_impl(void* data, std::shared_ptr<TensorToptions> options, float mean,
                                              float std))
KELTO_GPU_ENTRY(void gpu_rand_binary_templates(Tensor* t, float threshold))
