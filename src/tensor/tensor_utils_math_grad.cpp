// Gradients of the elementary functions, composed from tensor operations so
// they run on whichever device the operands share. Complex gradients multiply
// the incoming gradient by the conjugate of the derivative.
#include <memory>

#include "hardware/cpu/cpu_math.h"
#include "hardware/gpu/gpu_math.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_comparison.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

namespace {

using Owned = std::unique_ptr<Tensor>;

Owned like(Tensor* t, int64_t dtype) {
  return std::make_unique<Tensor>(t->shape, Tensor::option_code(dtype, t->device));
}

Owned zeros_like(Tensor* t) {
  Owned z = like(t, t->dtype);
  z->fill_with_dtypes_<bool>(false);
  return z;
}

// A new tensor holding conj(t) (a copy of t for real dtypes).
Owned conjugate_of(Tensor* t) {
  Owned c = like(t, t->dtype);
  conjugate_templates_impl(t, c.get());
  return c;
}

void conjugate_if_complex(Tensor* t) {
  if (t->isComplexType()) conjugate_templates_impl(t, t);
}

// The real part of y when x is real and y complex, else y itself.
Owned real_for(Tensor* x, Owned y) {
  Tensor* raw = y.release();
  return Owned(handle_r_to_c(x, &raw));
}

}  // namespace

Tensor* power_grad_of_base_impl(Tensor* grad_out, Tensor* input, Tensor* exp) {
  Owned G = zeros_like(grad_out);
  Owned E = zeros_like(exp);
  Owned Z = zeros_like(G.get());
  Owned M(exp->equal_with_types(E.get()));
  copyTensor_with_dtypes(exp, E.get());
  E->sub_scalar_inplace_templates<int32_t>(1);
  Owned P(Tensor::element_pow_templates(input, E.get()));
  conjugate_templates_impl(P.get(), G.get());
  // conj(exp · input^(exp - 1)) takes the conjugate exponent as well.
  Owned C = exp->isComplexType() ? conjugate_of(exp) : nullptr;
  G->mult_tensor_inplace_templates(C ? C.get() : exp);
  G->mult_tensor_inplace_templates(grad_out);
  // Zero where the exponent is 0, not the product of an infinite power and 0.
  Owned W(where_templates(M.get(), Z.get(), G.get()));
  return real_for(input, Owned(W->toDtype(input->dtype, true))).release();
}

Tensor* power_grad_of_exp_impl(Tensor* grad_out, Tensor* input, Tensor* exp, Tensor* out) {
  Owned Zx = zeros_like(input);
  Owned M1(input->equal_with_types(Zx.get()));
  Owned M;
  if (exp->isComplexType()) {
    Owned I(imag(exp));
    Owned Zi = zeros_like(I.get());
    Owned A(I->equal_with_types(Zi.get()));
    Owned R(real(exp));
    Owned B(R->greater_equal_with_dtypes(Zi.get()));
    Owned AB(A->logical_and_templates(B.get()));
    M.reset(AB->logical_and_templates(M1.get()));
  } else {
    Owned Ze = zeros_like(exp);
    Owned B(exp->greater_equal_with_dtypes(Ze.get()));
    M.reset(M1->logical_and_templates(B.get()));
  }
  Owned Z = zeros_like(grad_out);
  Owned L(input->log_templates());
  Owned P(L->mult_tensor_templates(out));
  Owned Cj = conjugate_of(P.get());
  // Zero where the base is 0 and the exponent a real number not below 0.
  Owned W(where_templates(M.get(), Z.get(), Cj.get()));
  W->mult_tensor_inplace_templates(grad_out);
  return real_for(exp, std::move(W)).release();
}

// ---- elementary gradients: new tensors owned by the caller. Where operands
// differ in dtype, the in-place arithmetic decides (and refuses) as it does
// everywhere else.

Tensor* mult_grad_templates_impl(Tensor* out_grad, Tensor* other_opr) {
  Owned t = other_opr->isComplexType() ? conjugate_of(other_opr) : Owned(other_opr->toDtype(out_grad->dtype, true));
  t->mult_tensor_inplace_templates(out_grad);
  return t.release();
}

Tensor* div_dx_grad_templates_impl(Tensor* out_grad, Tensor* y) {
  Owned t = y->isComplexType() ? conjugate_of(y) : Owned(y->toDtype(out_grad->dtype, true));
  t->reciprocal_inplace_templates();
  t->mult_tensor_inplace_templates(out_grad);
  return t.release();
}

Tensor* div_dy_grad_templates_impl(Tensor* out_grad, Tensor* out, Tensor* y) {
  Owned t = like(y, y->isComplexType() ? out->dtype : out_grad->dtype);
  copyTensor_with_dtypes(out, t.get());
  t->div_tensor_inplace_templates(y);
  if (y->isComplexType()) conjugate_templates_impl(t.get(), t.get());
  t->mult_tensor_inplace_templates(out_grad);
  t->neg_inplace_templates();
  return t.release();
}

Tensor* exp_grad_templates_impl(Tensor* out_grad, Tensor* result) {
  if (out_grad->isComplexType()) {
    Owned t = like(result, out_grad->dtype);
    conjugate_templates_impl(result, t.get());
    t->mult_tensor_inplace_templates(out_grad);
    return t.release();
  }
  Owned t(out_grad->toDtype(out_grad->dtype, true));
  t->mult_tensor_inplace_templates(result);
  return t.release();
}

Tensor* log_grad_templates_impl(Tensor* out_grad, Tensor* input) {
  if (!out_grad->isComplexType()) return out_grad->div_tensor_templates(input);
  Owned t = conjugate_of(input);
  return out_grad->div_tensor_templates(t.get());
}

Tensor* square_grad_templates_impl(Tensor* out_grad, Tensor* input) {
  Owned t = conjugate_of(input);
  t->mult_tensor_inplace_templates(out_grad);
  t->mult_scalar_inplace_templates<int32_t>(2);
  return t.release();
}

namespace {

// The inverse sine and cosine gradients are element formulas of their
// kernels, which read the input in the gradient's dtype and count: both are
// checked before anything is written.
using GradKernel = void (*)(Tensor*, Tensor*, Tensor*);

Tensor* kernel_grad(Tensor* out_grad, Tensor* input, GradKernel host, GradKernel gpu) {
  if (!sameDevice(out_grad, input)) ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!sameSize(out_grad, input)) ErrorMsg("objects must have the same shape!", KELTO_HERE);
  if (!sameDtype(out_grad, input)) ErrorMsg("the gradient and the input must have one data type", KELTO_HERE);
  Owned result(Tensor::empty_templates(out_grad->options));
  (out_grad->isCPU() ? host : gpu)(out_grad, input, result.get());
  return result.release();
}

}  // namespace

Tensor* asin_grad_impl(Tensor* out_grad, Tensor* input) {
  return kernel_grad(out_grad, input, cpu_asin_grad_impl, gpu_asin_grad);
}

Tensor* acos_grad_impl(Tensor* out_grad, Tensor* input) {
  return kernel_grad(out_grad, input, cpu_acos_grad_impl, gpu_acos_grad);
}

Tensor* tanh_grad_templates(Tensor* out_grad, Tensor* output) {
  Owned p(output->pow_templates(2.0f));
  Owned t(Tensor::ones_with_dtypes(out_grad->shape, out_grad->device, out_grad->dtype));
  t->sub_tensor_inplace_templates(p.get());
  conjugate_if_complex(t.get());
  t->mult_tensor_inplace_templates(out_grad);
  return t.release();
}

namespace {

// 1 + x² in x's dtype, conjugated for complex x.
Owned one_plus_conj_square(Tensor* x) {
  Owned t(x->pow_templates(2.0f));
  t->add_scalar_inplace_templates<int32_t>(1);
  conjugate_if_complex(t.get());
  return t;
}

}  // namespace

Tensor* atan_grad_templates(Tensor* out_grad, Tensor* x) {
  Owned t = one_plus_conj_square(x);
  return out_grad->div_tensor_templates(t.get());
}

Tensor* tan_grad_templates(Tensor* out_grad, Tensor* t) {
  Owned u = one_plus_conj_square(t);
  u->mult_tensor_inplace_templates(out_grad);
  return u.release();
}

Tensor* sqrt_grad_templates(Tensor* out_grad, Tensor* s) {
  Owned t = conjugate_of(s);
  t->mult_scalar_inplace_templates<int32_t>(2);
  return out_grad->div_tensor_templates(t.get());
}

}  // namespace kelto
