// Tensor methods of the unary math functions: result dtypes, refusals and
// result allocation; the element work runs in the kelto:: dispatchers.
#include <memory>

#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace {

using Unary = void (*)(Tensor*, Tensor*);

// Computes in the diagonal of the division table: bool and integer tensors in
// float32 (a converted copy, computed in place), the floating and complex
// types in their own, read directly into a fresh result.
Tensor* floating_result(Tensor* self, Unary dispatcher) {
  // Dividing a dtype by itself names the type to compute in; a difference from the tensor's own
  // dtype means the input has to be converted first.
  const int64_t computed = tensorT::DivideTypes(self->dtype, self->dtype);
  if (computed != self->dtype) {
    std::unique_ptr<Tensor> r(self->toDtype(computed, true));
    // Source and destination are the same tensor here, so a dispatcher passed to this helper must
    // read each element before it overwrites it.
    dispatcher(r.get(), r.get());
    return r.release();
  }
  std::unique_ptr<Tensor> r(kelto::empty_result(self->shape, self->device, computed));
  dispatcher(self, r.get());
  return r.release();
}

// A fresh tensor of this tensor's dtype receiving f(this).
Tensor* same_type_result(Tensor* self, Unary dispatcher) {
  // The result starts uninitialised and the dispatcher has to fill all of it. If it throws, the
  // unique_ptr frees the result.
  std::unique_ptr<Tensor> r(kelto::empty_result(self->shape, self->device, self->dtype));
  dispatcher(self, r.get());
  return r.release();
}

// Shared by ceil, floor and round, whose results keep the input dtype; name only fills in the
// message.
void refuse_bool_and_complex(Tensor* self, const char* name) {
  if (self->isBoolType()) kelto::ErrorMsg(std::string(name) + "() op can not used for Bool tensor. ");
  if (self->isComplexType()) kelto::ErrorMsg(std::string(name) + "() op can not used for Complex tensor. ");
}

bool floating_or_complex(const Tensor* t) { return t->isFloatingType() || t->isComplexType(); }

}  // namespace

// Real and integer tensors keep their dtype. A complex tensor gives a real one, because a
// magnitude has no imaginary part: 3 + 4i becomes 5.
Tensor* Tensor::abs_templates() {
  if (isBoolType()) kelto::ErrorMsg("abs() op can not used for Bool tensor. ");
  if (!isComplexType()) return same_type_result(this, kelto::abs);
  auto r = std::make_unique<Tensor>(shape, option_code(kelto::real_dtype_of(dtype), device));
  kelto::abs(this, r.get());
  return r.release();
}

Tensor* Tensor::ceil_templates() {
  refuse_bool_and_complex(this, "ceil");
  return same_type_result(this, kelto::ceil);
}

Tensor* Tensor::floor_templates() {
  refuse_bool_and_complex(this, "floor");
  return same_type_result(this, kelto::floor);
}

Tensor* Tensor::round_templates() {
  refuse_bool_and_complex(this, "round");
  return same_type_result(this, kelto::round_templates);
}

// The functions in this group go through floating_result, so an int32 tensor holding 4 gives a
// float32 2 from sqrt_templates, and the input stays unchanged.
Tensor* Tensor::exp_templates() { return floating_result(this, kelto::exp_templates); }
Tensor* Tensor::log_templates() { return floating_result(this, kelto::log); }
Tensor* Tensor::sin_templates() { return floating_result(this, kelto::sin_templates); }
Tensor* Tensor::sinh_templates() { return floating_result(this, kelto::sinh_templates); }
Tensor* Tensor::asin_templates() { return floating_result(this, kelto::asin_templates); }
Tensor* Tensor::cos_templates() { return floating_result(this, kelto::cos); }
Tensor* Tensor::cosh_templates() { return floating_result(this, kelto::cosh); }
Tensor* Tensor::acos_templates() { return floating_result(this, kelto::acos); }
Tensor* Tensor::tan_templates() { return floating_result(this, kelto::tan); }
Tensor* Tensor::tanh_templates() { return floating_result(this, kelto::tanh); }
Tensor* Tensor::atan_templates() { return floating_result(this, kelto::atan); }
Tensor* Tensor::sqrt_templates() { return floating_result(this, kelto::sqrt); }
Tensor* Tensor::reciprocal_templates() { return floating_result(this, kelto::reciprocal_templates); }

// The square of an integer is an integer, so no conversion to float32 is needed: an int32 3 gives
// an int32 9.
Tensor* Tensor::square_templates() { return same_type_result(this, kelto::square_templates); }

// The clone provides a separate output tensor, and the base is still read from this one.
Tensor* Tensor::pow_templates(float exponent) {
  std::unique_ptr<Tensor> r(clone_with_dtypes());
  kelto::pow_templates(this, r.get(), exponent);
  return r.release();
}

Tensor* Tensor::neg_templates() {
  if (isBoolType()) kelto::ErrorMsg("neg_() is not supported for bool tensor.");
  return same_type_result(this, kelto::neg_templates);
}

Tensor* Tensor::sign_templates() { return same_type_result(this, kelto::sign_templates); }

// Float bounds may be fractional, so everything but float64 is computed in float32: an int32 5
// clamped to 0.5 .. 2.5 gives 2.5 instead of being forced into an integer.
Tensor* Tensor::clamp_templates(float min, float max) {
  // The result is owned and overwritten here, so it must be a separate tensor even when the dtype
  // already matches; the true argument requests that copy.
  std::unique_ptr<Tensor> r(toDtype(dtype == kelto::kFloat64 ? kelto::kFloat64 : kelto::kFloat32, true));
  kelto::clamp_templates(r.get(), r.get(), min, max);
  return r.release();
}

// Integer bounds let the tensor keep its dtype, except that bool widens to int64, which can hold
// bounds other than 0 and 1.
Tensor* Tensor::clamp_templates(int min, int max) {
  std::unique_ptr<Tensor> r(toDtype(isBoolType() ? kelto::kInt64 : dtype, true));
  kelto::clamp_templates(r.get(), r.get(), static_cast<float>(min), static_cast<float>(max));
  return r.release();
}

// An in-place result has to fit the dtype the tensor already has, so integer and bool tensors are
// refused here, whereas sqrt_templates converts them to float32.
void Tensor::sqrt_inplace_templates() {
  if (!floating_or_complex(this)) kelto::ErrorMsg("Non-Float or Non-Complexdata sqrt in-place is not supported.");
  kelto::sqrt(this, this);
  // Counting the write lets the autograd graph see that a value it recorded has changed. Every
  // in-place method needs this after its kernel.
  mark_written();
}

// Refuses integer and bool tensors for the same reason as the in-place square root: there is no
// new tensor to carry a floating dtype.
void Tensor::reciprocal_inplace_templates() {
  if (!floating_or_complex(this))
    kelto::ErrorMsg("Non-Float or Non-Complexdata divide scalar in-place is not supported.");
  kelto::reciprocal_templates(this, this);
  mark_written();
}

void Tensor::neg_inplace_templates() {
  if (isBoolType()) kelto::ErrorMsg("neg_() is not supported for bool tensor.");
  kelto::neg_templates(this, this);
  mark_written();
}

// The powers are stored in this tensor's own dtype, whatever the exponent.
void Tensor::pow_inplace_templates(float exponent) {
  kelto::pow_templates(this, this, exponent);
  mark_written();
}

// Unlike clamp_templates with float bounds, this does not move to float32: the limits are applied
// in the dtype the tensor has.
void Tensor::clamp_inplace_templates(float min, float max) {
  kelto::clamp_templates(this, this, min, max);
  mark_written();
}

void Tensor::clamp_inplace_templates(int min, int max) {
  kelto::clamp_templates(this, this, static_cast<float>(min), static_cast<float>(max));
  mark_written();
}

namespace {

// Runs an in-place kernel on `t` and counts the write.
template <typename Kernel>
void written_in_place(Tensor* t, Kernel kernel) {
  // The kernel runs first, so one that throws leaves the write uncounted.
  kernel(t);
  t->mark_written();
}

}  // namespace

// This tensor is the forward input of the clamp. The result takes its shape, dtype and device from
// out_grad.
Tensor* Tensor::clamp_grad_templates(Tensor* out_grad, float min, float max) {
  // The kernel reads the forward input in the gradient's element type.
  Tensor* x = toDtype(out_grad->dtype, false);
  // toDtype may hand back this tensor itself when the dtype already matches. Only a converted copy
  // is owned here; owning x in every case would delete the caller's tensor.
  std::unique_ptr<Tensor> converted(x == this ? nullptr : x);
  auto result = std::make_unique<Tensor>(out_grad->shape, option_code(out_grad->dtype, out_grad->device));
  kelto::clamp_grad_templates(out_grad, x, result.get(), min, max);
  return result.release();
}

Tensor* Tensor::tan_grad_templates(Tensor* out_grad) { return kelto::tan_grad_templates(out_grad, this); }

Tensor* Tensor::sqrt_grad_templates(Tensor* out_grad) { return kelto::sqrt_grad_templates(out_grad, this); }

void Tensor::abs_() {
  // Outside the complex types the absolute value has the same dtype as its input, so the kernel
  // can write over the elements it reads.
  if (!isComplexType()) {
    kelto::abs(this, this);
    mark_written();
    return;
  }
  // The kernel writes real magnitudes into a separate tensor; they come back as
  // (|z|, 0) in this tensor's own dtype.
  Tensor magnitudes(shape, option_code(kelto::real_dtype_of(dtype), device));
  kelto::abs(this, &magnitudes);
  magnitudes.CopyToTargetWithDtype(this, dtype, false);
}

// The six methods from here to cosh_ work in the tensor's own dtype, with neither the refusals nor
// the conversion to float32 of the _templates forms. Use exp_templates, for example, to get a
// float32 result from an integer tensor.
void Tensor::ceil_() { written_in_place(this, [](Tensor* t) { kelto::ceil(t, t); }); }
void Tensor::floor_() { written_in_place(this, [](Tensor* t) { kelto::floor(t, t); }); }
void Tensor::exp_() { written_in_place(this, [](Tensor* t) { kelto::exp_templates(t, t); }); }
void Tensor::log_() { written_in_place(this, [](Tensor* t) { kelto::log(t, t); }); }
void Tensor::cos_() { written_in_place(this, [](Tensor* t) { kelto::cos(t, t); }); }
void Tensor::cosh_() { written_in_place(this, [](Tensor* t) { kelto::cosh(t, t); }); }

namespace {

// Runs an in-place method on a clone, so the elements of self stay as they are and the write is
// counted on the clone.
Tensor* on_clone(Tensor* self, void (Tensor::*in_place)()) {
  std::unique_ptr<Tensor> r(self->clone());
  (r.get()->*in_place)();
  return r.release();
}

}  // namespace

// For complex input this differs from abs_templates: the clone keeps its complex dtype, so 3 + 4i
// becomes (5, 0) and not a real 5.
Tensor* Tensor::abs() { return on_clone(this, &Tensor::abs_); }
Tensor* Tensor::ceil() { return on_clone(this, &Tensor::ceil_); }
Tensor* Tensor::floor() { return on_clone(this, &Tensor::floor_); }
Tensor* Tensor::exp() { return on_clone(this, &Tensor::exp_); }
Tensor* Tensor::log() { return on_clone(this, &Tensor::log_); }
Tensor* Tensor::cos() { return on_clone(this, &Tensor::cos_); }
Tensor* Tensor::cosh() { return on_clone(this, &Tensor::cosh_); }

// The two-argument forms write into a tensor the caller provides and do not call mark_written
// themselves.
void Tensor::abs(Tensor* in, Tensor* out) { kelto::abs(in, out); }
void Tensor::ceil(Tensor* in, Tensor* out) { kelto::ceil(in, out); }
void Tensor::floor(Tensor* in, Tensor* out) { kelto::floor(in, out); }
void Tensor::exp(Tensor* in, Tensor* out) { kelto::exp_templates(in, out); }
void Tensor::log(Tensor* in, Tensor* out) { kelto::log(in, out); }
void Tensor::cos(Tensor* in, Tensor* out) { kelto::cos(in, out); }
void Tensor::cosh(Tensor* in, Tensor* out) { kelto::cosh(in, out); }

// This and square_inplace_templates have the same body under two names, so a change to one belongs
// in the other too.
void Tensor::sqr_inplace_templates() { written_in_place(this, [](Tensor* t) { kelto::square_templates(t, t); }); }
void Tensor::square_inplace_templates() { written_in_place(this, [](Tensor* t) { kelto::square_templates(t, t); }); }
// Gives a new tensor, unlike sqr_inplace_templates, which overwrites this one.
Tensor* Tensor::sqr() { return square_templates(); }
void Tensor::sqr(Tensor* in, Tensor* out) { kelto::square_templates(in, out); }
