#pragma once
// Host random fills of a tensor (float32, float64, complex64, complex128).
class Tensor;

// scale * u, u uniform in [0, 1).
void cpu_rand_uniform_templates_impl(Tensor* t, float scale);
void cpu_rand_uniform_with_bound_templates_impl(Tensor* t, float low, float high);
// Uniform in [-v, v).
void cpu_rand_signed_uniform_templates(Tensor* t, float v);
// 1 where p <= u, else 0.
void cpu_rand_binary_templates(Tensor* t, float p);
