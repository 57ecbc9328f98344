#pragma once
// kelto:: dispatchers of elementwise math: unary functions, tensor-with-tensor
// and tensor-with-scalar arithmetic, maximum, minimum, reciprocal, clamp, and
// the gradients of the elementary functions. The dispatchers check their
// operands and run the host kernel or the GPU function of their device; the
// callers allocate the outputs.
#include <cstdint>

class Tensor;

namespace kelto {

// ---- unary functions (in, out): out has in's element count and the element
// type the caller chose.
void sin_templates(Tensor* in, Tensor* out);
void sinh_templates(Tensor* in, Tensor* out);
void asin_templates(Tensor* in, Tensor* out);
void cos(Tensor* in, Tensor* out);
void acos(Tensor* in, Tensor* out);
void cosh(Tensor* in, Tensor* out);
void tan(Tensor* in, Tensor* out);
void atan(Tensor* in, Tensor* out);
void tanh(Tensor* in, Tensor* out);
void log(Tensor* in, Tensor* out);
void sqrt(Tensor* in, Tensor* out);
void square_templates(Tensor* in, Tensor* out);
void abs(Tensor* in, Tensor* out);
void exp_templates(Tensor* in, Tensor* out);
void neg_templates(Tensor* in, Tensor* out);
void sign_templates(Tensor* in, Tensor* out);
void ceil(Tensor* in, Tensor* out);
void round_templates(Tensor* in, Tensor* out);
void floor(Tensor* in, Tensor* out);
// An exponent of exactly 2.0 is the square.
void pow_templates(Tensor* in, Tensor* out, float exponent);
void reciprocal_templates(Tensor* in, Tensor* out);
// The lowest and highest finite float32 stand for an absent bound.
void clamp_templates(Tensor* in, Tensor* out, float min, float max);
void clamp_grad_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float min, float max);

// ---- tensor with tensor; all operands share one dtype, device and shape.
void add(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate);
void sub(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate);
void mult(Tensor* A, Tensor* B, Tensor* C, int accumulate);
void div(Tensor* A, Tensor* B, Tensor* C, int accumulate);
void maximum_templates(Tensor* A, Tensor* B, Tensor* C);
void minimum_templates(Tensor* A, Tensor* B, Tensor* C);

// ---- tensor with scalar: out = in op value, the value converted to in's
// dtype by the kernel. Instantiated for the ten scalar types.
template <typename S>
void add(Tensor* in, Tensor* out, S value);
template <typename S>
void sub(Tensor* in, Tensor* out, S value);
template <typename S>
void mult(Tensor* in, Tensor* out, S value);
template <typename S>
void div(Tensor* in, Tensor* out, S value);

// Refuses a bool operand of a subtraction (dtype codes of both operands).
void sub_scalar_check(int64_t a, int64_t b);

// ---- power gradients (new tensors owned by the caller)
// d(input^exp)/d(input) applied to grad_out; zero where the exponent is 0.
Tensor* power_grad_of_base_impl(Tensor* grad_out, Tensor* input, Tensor* exp);
// d(input^exp)/d(exp) applied to grad_out, `out` being input^exp; zero where
// the base is 0 and the exponent a real number not below 0.
Tensor* power_grad_of_exp_impl(Tensor* grad_out, Tensor* input, Tensor* exp, Tensor* out);

// ---- elementary gradients (new tensors owned by the caller): the incoming
// gradient times the derivative, conjugated for complex operands.
// out_grad · conj(other_opr)
Tensor* mult_grad_templates_impl(Tensor* out_grad, Tensor* other_opr);
// out_grad / conj(y), y the divisor
Tensor* div_dx_grad_templates_impl(Tensor* out_grad, Tensor* y);
// −out_grad · conj(out / y), out the forward quotient
Tensor* div_dy_grad_templates_impl(Tensor* out_grad, Tensor* out, Tensor* y);
// out_grad · conj(result), result the forward exp (conjugated for complex out_grad)
Tensor* exp_grad_templates_impl(Tensor* out_grad, Tensor* result);
// out_grad / conj(input) (conjugated for complex out_grad)
Tensor* log_grad_templates_impl(Tensor* out_grad, Tensor* input);
// 2 · conj(input) · out_grad
Tensor* square_grad_templates_impl(Tensor* out_grad, Tensor* input);
// ±out_grad / sqrt(1 − input²); out_grad and input share dtype, size and device.
Tensor* asin_grad_impl(Tensor* out_grad, Tensor* input);
Tensor* acos_grad_impl(Tensor* out_grad, Tensor* input);
// out_grad · conj(1 − output²), output the forward tanh
Tensor* tanh_grad_templates(Tensor* out_grad, Tensor* output);
// out_grad / conj(1 + x²)
Tensor* atan_grad_templates(Tensor* out_grad, Tensor* x);
// out_grad · conj(1 + t²), t the forward tan
Tensor* tan_grad_templates(Tensor* out_grad, Tensor* t);
// out_grad / (2 · conj(s)), s the forward square root
Tensor* sqrt_grad_templates(Tensor* out_grad, Tensor* s);

}  // namespace kelto
