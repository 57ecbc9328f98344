// Gradients of the elementwise power, composed from tensor operations so they
// run on whichever device the operands share.
#include <memory>

#include "hardware/cpu/cpu_core.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_comparison.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

namespace {

using Owned = std::unique_ptr<Tensor>;

Owned zeros_like(Tensor* t) {
  auto z = std::make_unique<Tensor>(t->shape, Tensor::option_code(t->dtype, t->device));
  z->fill_with_dtypes_<bool>(false);
  return z;
}

// The complex conjugate of src written into dst of the same dtype; a real
// tensor is copied. Complex GPU tensors wait for the GPU conjugate kernel.
void conjugate_into(Tensor* src, Tensor* dst) {
  if (src->dtype != dst->dtype) ErrorMsg("Not same data type for conjugate().");
  if (!src->isComplexType()) {
    copyTensor_with_dtypes(src, dst);
  } else if (src->isCPU() && dst->isCPU()) {
    cpu_conjugate_templates_impl(src, dst);
  } else {
    ErrorMsg("the power gradients of complex GPU tensors are not available yet");
  }
}

Owned part_of(Tensor* t, void (*kernel)(Tensor*, Tensor*)) {
  if (!t->isCPU()) ErrorMsg("the power gradients of complex GPU tensors are not available yet");
  auto part = std::make_unique<Tensor>(t->shape, Tensor::option_code(t->dtype - 2, t->device));
  kernel(t, part.get());
  return part;
}

// The real part of y when x is real and y complex, else y itself.
Owned real_for(Tensor* x, Owned y) {
  if (x->isComplexType() || !y->isComplexType()) return y;
  return part_of(y.get(), cpu_real);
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
  conjugate_into(P.get(), G.get());
  G->mult_tensor_inplace_templates(exp);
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
    Owned I = part_of(exp, cpu_imag);
    Owned Zi = zeros_like(I.get());
    Owned A(I->equal_with_types(Zi.get()));
    Owned R = part_of(exp, cpu_real);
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
  auto Cj = std::make_unique<Tensor>(P->shape, Tensor::option_code(P->dtype, P->device));
  conjugate_into(P.get(), Cj.get());
  // Zero where the base is 0 and the exponent a real number not below 0.
  Owned W(where_templates(M.get(), Z.get(), Cj.get()));
  W->mult_tensor_inplace_templates(grad_out);
  return real_for(exp, std::move(W)).release();
}

}  // namespace kelto
