/*
 * Splits a complex tensor into cached real parts and joins two real halves into a complex tensor
 * again. Each accessor creates its tensor on the first call and returns the same pointer
 * afterwards; the holder owns it, so callers must not delete it.
 */
#include "layers/complex_parts.h"

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_linalg.h"

namespace kelto::layers {

ComplexParts::ComplexParts(Tensor* t) : t_(t) {}

Tensor* ComplexParts::re() {
  if (t_ != nullptr && !re_) re_.reset(kelto::real(t_));
  return re_.get();
}

Tensor* ComplexParts::im() {
  if (t_ != nullptr && !im_) im_.reset(kelto::imag(t_));
  return im_.get();
}

Tensor* ComplexParts::sum() {
  // Going through im() and re() fills their caches too.
  if (t_ != nullptr && !sum_) sum_.reset(im()->add_tensor_templates(re()));
  return sum_.get();
}

Tensor* ComplexParts::zeros() {
  if (t_ != nullptr && !zeros_)
    zeros_.reset(Tensor::zeros_with_dtypes(t_->shape, t_->device, kelto::real_dtype_of(t_->dtype)));
  return zeros_.get();
}

Tensor* compose_complex(Tensor* re, Tensor* im, Tensor* like) {
  TensorPtr result;
  if (like->dtype == kelto::kComplex128) {
    result.reset(im->mult_scalar_templates(complex_scalar::complex<double>(0.0, 1.0)));
  } else {
    result.reset(im->mult_scalar_templates(complex_scalar::complex<float>(0.0f, 1.0f)));
  }
  // For re = 2 and im = 3, the product 0+3i becomes 2+3i here.
  result->add_tensor_inplace_templates(re);
  return result.release();
}

}  // namespace kelto::layers
