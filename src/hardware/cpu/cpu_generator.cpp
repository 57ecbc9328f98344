/*
 * Forwards each host random fill to one of two shared kernels, handing over the tensor's raw
 * buffer and options. The uniform fills differ just in the bounds and scale they pass.
 */
#include "hardware/cpu/cpu_generator.h"

#include "memory/random.h"
#include "tensor/tensor.h"

void cpu_rand_uniform_templates_impl(Tensor* t, float scale) {
  cpu_uniform_templates_impl(t->getRawData(), t->options, 0.0f, 1.0f, scale);
}

void cpu_rand_uniform_with_bound_templates_impl(Tensor* t, float low, float high) {
  cpu_uniform_templates_impl(t->getRawData(), t->options, low, high, 1.0f);
}

void cpu_rand_signed_uniform_templates(Tensor* t, float v) {
  cpu_uniform_templates_impl(t->getRawData(), t->options, -v, v, 1.0f);
}

void cpu_rand_binary_templates(Tensor* t, float p) {
  binary_dtype_cpu_impl(t->getRawData(), t->options, 0.0f, 1.0f, 1.0f, p);
}
