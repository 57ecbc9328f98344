#pragma once
// GPU entry points of creation, structured matrices and random fills.
#include <cstdint>
#include <memory>

class Tensor;
struct TensorToptions;

void gpu_logspace_templates(Tensor* t, float start, float end, float base);
void gpu_eye_templates(Tensor* t, int k);
void gpu_diag_templates(Tensor* input, Tensor* output, int k);
void gpu_apply_triu_tril_templates(Tensor* output, Tensor* input, bool upper, int k);

void gpu_rand_uniform_templates_impl(Tensor* t, float low, float high, float scale);
void gpu_rand_signed_uniform_templates(Tensor* t, float v);
void gpu_randn_templates_impl(void* data, std::shared_ptr<TensorToptions> options, float mean, float std);
void gpu_rand_binary_templates(Tensor* t, float p);
