/*
 * Declares free functions that return nothing and put their result in a tensor the caller passes
 * in. Add, multiply and divide of two tensors also take an accumulate flag, which maximum, minimum
 * and the elementwise power do not have. The scalar forms are templates on the scalar's type S,
 * and a helper macro declares their four instances for each type in the scalar list before being
 * undefined again. A new scalar operation therefore needs both its template declaration and a line
 * in that macro.
 */
#pragma once
// GPU elementwise math entry points called by the kelto:: dispatchers: unary
// functions, the sigmoid, the arcsine and arccosine gradients,
// tensor-with-tensor and tensor-with-scalar arithmetic, maximum, minimum,
// clamp and the elementwise power.

#include "hardware/elementwise/scalar_types.h"
#include "hardware/gpu/gpu_entry_point.h"

// A forward declaration is enough because tensors appear here only as pointers. Code that reads a
// tensor's members must include its full definition.
class Tensor;

// The source comes first and the destination after it. Both are plain Tensor pointers, so swapped
// arguments still compile. Parameters declared float, such as exponent, alpha, beta, min and max,
// are narrowed at the call whatever dtype the tensors have: an integer bound of 16777217 arrives
// as 16777216.
KELTO_GPU_ENTRY(void gpu_sin_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_sinh_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_asin_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_cos_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_acos_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_cosh_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_tan_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_atan_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_tanh_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_log_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_sqrt_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_exp_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_square_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_neg_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_sign_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_abs_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_ceil_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_floor_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_round_templates(Tensor* input, Tensor* output))
KELTO_GPU_ENTRY(void gpu_pow_templates(Tensor* input, Tensor* output, float exponent))
KELTO_GPU_ENTRY(void gpu_sigmoid_forward_templates(Tensor* input, Tensor* output))
// R = the gradient at X applied to the upstream gradient G.
KELTO_GPU_ENTRY(void gpu_asin_grad(Tensor* G, Tensor* X, Tensor* R))
KELTO_GPU_ENTRY(void gpu_acos_grad(Tensor* G, Tensor* X, Tensor* R))
KELTO_GPU_ENTRY(void gpu_element_pow_templates(Tensor* base, Tensor* exponent, Tensor* output))

KELTO_GPU_ENTRY(void gpu_add_tensor_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate))
KELTO_GPU_ENTRY(void gpu_mult_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate))
KELTO_GPU_ENTRY(void gpu_div(Tensor* A, Tensor* B, Tensor* C, int accumulate))

// Instantiated for the ten scalar types.
template <typename S>
KELTO_GPU_ENTRY(void gpu_add_scalar_templates(Tensor* in, Tensor* out, S s))
template <typename S>
KELTO_GPU_ENTRY(void gpu_sub_scalar_templates(Tensor* in, Tensor* out, S s))
template <typename S>
KELTO_GPU_ENTRY(void gpu_mult_scalar_templates(Tensor* in, Tensor* out, S s))
template <typename S>
KELTO_GPU_ENTRY(void gpu_div_scalar_templates(Tensor* in, Tensor* out, S s))
#define KELTO_GPU_SCALAR_ENTRY_INSTANCES(S)                                          \
  KELTO_GPU_ENTRY_INSTANCE(void gpu_add_scalar_templates<S>(Tensor*, Tensor*, S))  \
  KELTO_GPU_ENTRY_INSTANCE(void gpu_sub_scalar_templates<S>(Tensor*, Tensor*, S))  \
  KELTO_GPU_ENTRY_INSTANCE(void gpu_mult_scalar_templates<S>(Tensor*, Tensor*, S)) \
  KELTO_GPU_ENTRY_INSTANCE(void gpu_div_scalar_templates<S>(Tensor*, Tensor*, S))
KELTO_FOR_EACH_SCALAR_TYPE(KELTO_GPU_SCALAR_ENTRY_INSTANCES)
#undef KELTO_GPU_SCALAR_ENTRY_INSTANCES

KELTO_GPU_ENTRY(void gpu_maximum_templates(Tensor* A, Tensor* B, Tensor* C))
KELTO_GPU_ENTRY(void gpu_minimum_templates(Tensor* A, Tensor* B, Tensor* C))
KELTO_GPU_ENTRY(void gpu_clamp_templates(Tensor* in, Tensor* out, float min, float max))
KELTO_GPU_ENTRY(void gpu_clamp_grad_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float min, float max))
