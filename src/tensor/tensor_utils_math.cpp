/*
 * Routes elementwise math to a host kernel or a GPU function and computes no element itself.
 * Unary, scalar, power, reciprocal and clamp calls give route_agreeing_or_refuse their operand
 * list and two closures, one for each backend. Arithmetic between two tensors, like maximum and
 * minimum, goes to elementwise::run_dense as an operation code with options. Two macros generate
 * the repetitive functions. Clamp and reciprocal add checks of their own, which must come before
 * routing because a kernel writes straight into the caller's tensor.
 */
#include "tensor/tensor_utils_math.h"

#include <cfloat>
#include <cstdio>

#include "hardware/cpu/cpu_math.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_math.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_dispatch.h"
#include "utils/error.h"

namespace kelto {

namespace {

// A bound is absent when it is the extreme finite float32 on its side; a NaN
// bound never fails the order test.
bool clamp_bounds_refused(float min, float max) { return min != -FLT_MAX && max != FLT_MAX && min >= max; }

std::string clamp_bounds_message(float min, float max) {
  // The longest text fits: FLT_MAX prints 39 digits, a point and 6 decimals, so a signed bound
  // takes at most 47 characters, and two of them with the 41 fixed ones make 135.
  char text[160];
  std::snprintf(text, sizeof(text), "min should smaller than max.min = %f max = %f", min, max);
  return text;
}

}  // namespace

// Both kernel names are spelled out at each use because their suffixes do not follow one pattern,
// so they cannot be pasted together from `name`.
#define KELTO_UNARY_DISPATCHER(name, cpu_kernel, gpu_function)                                    \
  void name(Tensor* in, Tensor* out) {                                                             \
    route_agreeing_or_refuse({in, out}, [&] { cpu_kernel(in, out); }, [&] { gpu_function(in, out); }, KELTO_HERE); \
  }

// Inside namespace kelto, names such as cos, sqrt and abs hide the C math functions, so scalar
// code here has to write std::cos or std::sqrt.
KELTO_UNARY_DISPATCHER(sin_templates, cpu_sin_templates, gpu_sin_templates)
KELTO_UNARY_DISPATCHER(sinh_templates, cpu_sinh_templates, gpu_sinh_templates)
KELTO_UNARY_DISPATCHER(asin_templates, cpu_asin_templates, gpu_asin_templates)
KELTO_UNARY_DISPATCHER(cos, cpu_cos_templates, gpu_cos_templates)
KELTO_UNARY_DISPATCHER(acos, cpu_acos_templates, gpu_acos_templates)
KELTO_UNARY_DISPATCHER(cosh, cpu_cosh_templates, gpu_cosh_templates)
KELTO_UNARY_DISPATCHER(tan, cpu_tan_templates, gpu_tan_templates)
KELTO_UNARY_DISPATCHER(atan, cpu_atan_templates, gpu_atan_templates)
KELTO_UNARY_DISPATCHER(tanh, cpu_tanh_templates, gpu_tanh_templates)
KELTO_UNARY_DISPATCHER(log, cpu_log_templates, gpu_log_templates)
KELTO_UNARY_DISPATCHER(sqrt, cpu_sqrt_templates, gpu_sqrt_templates)
KELTO_UNARY_DISPATCHER(square_templates, cpu_square_templates, gpu_square_templates)
KELTO_UNARY_DISPATCHER(abs, cpu_abs_templates, gpu_abs_templates)
KELTO_UNARY_DISPATCHER(exp_templates, cpu_exp_templates_impl, gpu_exp_templates)
KELTO_UNARY_DISPATCHER(neg_templates, cpu_neg_templates_impl, gpu_neg_templates)
KELTO_UNARY_DISPATCHER(sign_templates, cpu_sign_templates_impl, gpu_sign_templates)
KELTO_UNARY_DISPATCHER(ceil, cpu_ceil_templates, gpu_ceil_templates)
KELTO_UNARY_DISPATCHER(round_templates, cpu_round_templates, gpu_round_templates)
KELTO_UNARY_DISPATCHER(floor, cpu_floor_templates, gpu_floor_templates)

#undef KELTO_UNARY_DISPATCHER

void pow_templates(Tensor* in, Tensor* out, float exponent) {
  // The comparison is exact, so -2 or 2.5 still reaches the power kernels below.
  if (exponent == 2.0f) {
    square_templates(in, out);
    return;
  }
  route_agreeing_or_refuse({in, out}, [&] { cpu_pow_templates(in, out, exponent); },
                      [&] { gpu_pow_templates(in, out, exponent); }, KELTO_HERE);
}

void reciprocal_templates(Tensor* in, Tensor* out) {
  // The shape itself has to match, not just the element count: a [2, 3] input with a [3, 2] result
  // is refused.
  if (!sameShape(in, out)) ErrorMsg("objects must have the same shape!", KELTO_HERE);
  route_agreeing_or_refuse({in, out}, [&] { cpu_inv_templates(in, out, 1.0f); }, [&] { gpu_inv_templates(in, out, 1.0f); }, KELTO_HERE);
}

void clamp_templates(Tensor* in, Tensor* out, float min, float max) {
  // Complex numbers have no order, so a lower and an upper bound have no meaning for them.
  if (in->isComplexType()) ErrorMsg("clamp() is not supported for Complex types");
  // Equal bounds are refused too: min = max = 1 fails, while min = 0 with max = FLT_MAX passes as
  // a one-sided clamp.
  if (clamp_bounds_refused(min, max)) ErrorMsg(clamp_bounds_message(min, max), KELTO_HERE);
  route_agreeing_or_refuse({in, out}, [&] { cpu_clamp_templates(in, out, min, max); },
                      [&] { gpu_clamp_templates(in, out, min, max); }, KELTO_HERE);
}

void clamp_grad_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float min, float max) {
  // The forward clamp's bound rule applies here as well, so both directions accept the same
  // ranges.
  if (clamp_bounds_refused(min, max)) ErrorMsg(clamp_bounds_message(min, max), KELTO_HERE);
  // The kernel reads x and writes grad_in as grad_out's element type over its
  // element count.
  if (!sameSize(grad_out, x) || !sameSize(grad_out, grad_in))
    ErrorMsg("objects must have the same shape!", KELTO_HERE);
  if (!sameDtype(grad_out, x) || !sameDtype(grad_out, grad_in))
    ErrorMsg("clamp_grad() needs the gradient, input and result of one data type", KELTO_HERE);
  // grad_out is the incoming gradient and is read; the result goes into the last tensor, grad_in.
  route_agreeing_or_refuse({grad_out, x, grad_in}, [&] { cpu_clamp_grad_templates(grad_out, x, grad_in, min, max); },
                      [&] { gpu_clamp_grad_templates(grad_out, x, grad_in, min, max); }, KELTO_HERE);
}

void add(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  // `accumulate` arrives as an int, and a nonzero value of either sign turns it on.
  elementwise::run_dense(elementwise::BinaryOp::kAdd, A, B, C, {alpha, beta, accumulate != 0});
}

void sub(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  elementwise::run_dense(elementwise::BinaryOp::kSub, A, B, C, {alpha, beta, accumulate != 0});
}

void mult(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  // Products and quotients take no scales from the caller, so both are fixed at 1.
  elementwise::run_dense(elementwise::BinaryOp::kMult, A, B, C, {1.0f, 1.0f, accumulate != 0});
}

void div(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  elementwise::run_dense(elementwise::BinaryOp::kDiv, A, B, C, {1.0f, 1.0f, accumulate != 0});
}

void maximum_templates(Tensor* A, Tensor* B, Tensor* C) {
  // Empty braces leave the options at their own defaults, as this function has no scale or
  // accumulate argument to pass on.
  elementwise::run_dense(elementwise::BinaryOp::kMaximum, A, B, C, {});
}

void minimum_templates(Tensor* A, Tensor* B, Tensor* C) {
  elementwise::run_dense(elementwise::BinaryOp::kMinimum, A, B, C, {});
}

// The header only declares these templates, so the explicit instantiations here are what callers
// link against; another scalar type needs its own line. `##op##` builds the kernel names, so `add`
// calls cpu_add_scalar_templates.
#define KELTO_SCALAR_DISPATCHER(op)                                                                         \
  template <typename S>                                                                                     \
  void op(Tensor* in, Tensor* out, S value) {                                                               \
    route_agreeing_or_refuse({in, out}, [&] { cpu_##op##_scalar_templates<S>(in, out, value); },            \
                             [&] { gpu_##op##_scalar_templates<S>(in, out, value); }, KELTO_HERE);             \
  }                                                                                                         \
  template void op<bool>(Tensor*, Tensor*, bool);                                                           \
  template void op<uint8_t>(Tensor*, Tensor*, uint8_t);                                                     \
  template void op<int8_t>(Tensor*, Tensor*, int8_t);                                                       \
  template void op<int16_t>(Tensor*, Tensor*, int16_t);                                                     \
  template void op<int32_t>(Tensor*, Tensor*, int32_t);                                                     \
  template void op<int64_t>(Tensor*, Tensor*, int64_t);                                                     \
  template void op<float>(Tensor*, Tensor*, float);                                                         \
  template void op<double>(Tensor*, Tensor*, double);                                                       \
  template void op<complex_scalar::complex<float>>(Tensor*, Tensor*, complex_scalar::complex<float>);       \
  template void op<complex_scalar::complex<double>>(Tensor*, Tensor*, complex_scalar::complex<double>);

// These overload the tensor-with-tensor functions of the same names and are told apart by their
// three arguments, against four or six there.
KELTO_SCALAR_DISPATCHER(add)
KELTO_SCALAR_DISPATCHER(sub)
KELTO_SCALAR_DISPATCHER(mult)
KELTO_SCALAR_DISPATCHER(div)

#undef KELTO_SCALAR_DISPATCHER

}  // namespace kelto
