#pragma once
// Host elementwise kernels: unary math, tensor-with-tensor and
// tensor-with-scalar arithmetic, maximum and minimum, over the ten element
// types. The first tensor's dtype selects the element type and its element
// count the loop length; outputs may be the input tensor itself.

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/element_ops.h"

class Tensor;

// ---- unary arithmetic, rounding and power (cpu_math_unary.cpp)
// Complex inputs write magnitudes into a separate float32 / float64 output.
void cpu_abs_templates(Tensor* input, Tensor* output);
void cpu_neg_templates_impl(Tensor* input, Tensor* output);
void cpu_sign_templates_impl(Tensor* input, Tensor* output);
void cpu_exp_templates_impl(Tensor* input, Tensor* output);
void cpu_square_templates(Tensor* input, Tensor* output);
// Real dtypes only.
void cpu_ceil_templates(Tensor* input, Tensor* output);
void cpu_floor_templates(Tensor* input, Tensor* output);
void cpu_round_templates(Tensor* input, Tensor* output);
void cpu_clamp_templates(Tensor* input, Tensor* output, float min, float max);
// output = grad where min <= x <= max, else 0; x has grad's dtype.
void cpu_clamp_grad_templates(Tensor* grad, Tensor* x, Tensor* output, float min, float max);
// output = c / input.
void cpu_inv_templates(Tensor* input, Tensor* output, float c);
void cpu_pow_templates(Tensor* input, Tensor* output, float exponent);

// ---- transcendental functions (cpu_math_transcendental.cpp)
void cpu_log_templates(Tensor* input, Tensor* output);
void cpu_sigmoid_forward_templates(Tensor* input, Tensor* output);
void cpu_sin_templates(Tensor* input, Tensor* output);
void cpu_asin_templates(Tensor* input, Tensor* output);
void cpu_sinh_templates(Tensor* input, Tensor* output);
void cpu_cos_templates(Tensor* input, Tensor* output);
void cpu_cosh_templates(Tensor* input, Tensor* output);
void cpu_acos_templates(Tensor* input, Tensor* output);
void cpu_tan_templates(Tensor* input, Tensor* output);
void cpu_atan_templates(Tensor* input, Tensor* output);
void cpu_tanh_templates(Tensor* input, Tensor* output);
void cpu_sqrt_templates(Tensor* input, Tensor* output);
// Gradients at the forward input applied to the upstream gradient.
void cpu_asin_grad_impl(Tensor* grad, Tensor* input, Tensor* output);
void cpu_acos_grad_impl(Tensor* grad, Tensor* input, Tensor* output);

// ---- tensor with tensor (cpu_math_binary.cpp)
// C = alpha A +/- beta B, or C += that when accumulate is non-zero.
void cpu_tensor_add_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate);
void cpu_tensor_sub_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate);
void cpu_tensor_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate);
void cpu_tensor_div_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate);
// C = A op B over C's elements, A and B read through the geometry's strides
// (0 where an operand is repeated); all three of C's dtype.
void cpu_broadcast_binary_templates(kelto::element::BinaryOp op, const kelto::element::BroadcastGeometry& g, Tensor* A,
                                    Tensor* B, Tensor* C);
// C[i][j] = A[i][j] + b[j] for the 2-D A.
void cpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C);
// Real dtypes; complex leaves C untouched.
void cpu_maximum_templates(Tensor* A, Tensor* B, Tensor* C);
void cpu_minimum_templates(Tensor* A, Tensor* B, Tensor* C);
void cpu_element_pow_templates(Tensor* A, Tensor* B, Tensor* C);

// ---- tensor with scalar (cpu_math_scalar.cpp)
// out = in op s, the scalar converted once to in's element type. Instantiated
// for the ten scalar types.
template <typename S>
void cpu_add_scalar_templates(Tensor* in, Tensor* out, S s);
template <typename S>
void cpu_sub_scalar_templates(Tensor* in, Tensor* out, S s);
template <typename S>
void cpu_mult_scalar_templates(Tensor* in, Tensor* out, S s);
template <typename S>
void cpu_div_scalar_templates(Tensor* in, Tensor* out, S s);
