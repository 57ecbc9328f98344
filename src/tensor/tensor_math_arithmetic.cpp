// Tensor methods of tensor-with-tensor and tensor-with-scalar arithmetic: the
// promotion of the operands, the in-place cast rules, and the conversions that
// bring every operand to the computation dtype before the kelto:: dispatchers
// run.
#include <memory>

#include "hardware/cpu/cpu_math.h"
#include "hardware/gpu/gpu_math.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils_dispatch.h"
#include "tensor/tensor_utils_math.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

using kelto::kBool;
using kelto::kComplex128;
using kelto::kComplex64;
using kelto::kFloat32;
using kelto::kFloat64;
using kelto::elementwise::BinaryOp;
using kelto::elementwise::Shapes;

using kelto::is_complex_dtype;
bool is_floating_code(int64_t code) { return code == kFloat32 || code == kFloat64; }
bool is_bool_or_integer_code(int64_t code) { return code >= kBool && code <= kelto::kInt64; }

// Whether an in-place operation on a tensor of dtype t may take a computation
// promoted to p: bool stays bool, only complex holds complex, and bool or
// integer tensors hold no floating value.
bool inplace_cast_refused(int64_t t, int64_t p) {
  if (t == tensorT::kNoType || p == tensorT::kNoType) return t == kBool;
  if (t == kBool && p != kBool) return true;
  if (is_complex_dtype(p) && !is_complex_dtype(t)) return true;
  return is_floating_code(p) && is_bool_or_integer_code(t);
}

// The in-place division rule: only floating and complex tensors, which can
// hold the quotient of their own dtype with the other operand's.
bool inplace_divide_accepted(int64_t t, int64_t o) {
  const int64_t h = tensorT::DivideTypes(t, o);
  if (t == h) return true;
  if (t == kFloat32 && o == kFloat64) return true;
  return t == kComplex64 && (o == kFloat64 || o == kComplex128);
}

// The operand in `dtype`: the tensor itself when it already has that dtype,
// else a converted copy kept alive by `keep`.
Tensor* operand_in(Tensor* t, int64_t dtype, std::unique_ptr<Tensor>& keep) {
  if (t->dtype == dtype) {
    kelto::CheckDev(t->device);
    return t;
  }
  keep.reset(t->astype(dtype));
  return keep.get();
}

// Whether two tensors' element buffers share any byte.
bool buffers_overlap(Tensor* a, Tensor* b) {
  const auto* a0 = static_cast<const char*>(a->getRawData());
  const auto* b0 = static_cast<const char*>(b->getRawData());
  if (a0 == nullptr || b0 == nullptr) return false;
  const auto* a1 = a0 + a->numel * kelto::dtype_size(a->dtype);
  const auto* b1 = b0 + b->numel * kelto::dtype_size(b->dtype);
  return a0 < b1 && b0 < a1;
}

// The right operand of an in-place operation on `target`: read in place unless
// it needs a cast or shares memory with the target (then a copy of the old
// values is read, not the ones being overwritten).
Tensor* inplace_operand(Tensor* target, Tensor* other, std::unique_ptr<Tensor>& keep) {
  if (other->dtype == target->dtype && buffers_overlap(target, other)) {
    keep.reset(other->toDtype(target->dtype, true));
    return keep.get();
  }
  return operand_in(other, target->dtype, keep);
}

// A fresh result of `like`'s shape and device in `dtype`; every element is
// written by the operation.
std::unique_ptr<Tensor> result_like(Tensor* like, int64_t dtype) {
  kelto::CheckDev(like->device);
  return std::make_unique<Tensor>(like->shape, Tensor::option_code(dtype, like->device));
}

// Runs f(tag) with the element type of a dtype code.
template <typename F>
void with_element_type(int64_t code, F&& f) {
  kelto::dispatch_dtype_or_throw(code, f);
}

}  // namespace

namespace kelto {

void sub_scalar_check(int64_t a, int64_t b) {
  if (a == kBool && b == kBool) ErrorMsg("Subtraction, the `-` operator, with two bool tensors is not supported. ");
  if (a == kBool || b == kBool) ErrorMsg("Subtraction, the `-` operator, with a bool tensor is not supported. ");
}

}  // namespace kelto

// ---- tensor with tensor

Tensor* Tensor::add_tensor_templates(Tensor* other) {
  return kelto::elementwise::binary(BinaryOp::kAdd, this, other, Shapes::kEqual);
}

Tensor* Tensor::sub_tensor_templates(Tensor* other) {
  kelto::sub_scalar_check(dtype, other->dtype);
  return kelto::elementwise::binary(BinaryOp::kSub, this, other, Shapes::kEqual);
}

Tensor* Tensor::mult_tensor_templates(Tensor* other) {
  return kelto::elementwise::binary(BinaryOp::kMult, this, other, Shapes::kEqual);
}

Tensor* Tensor::div_tensor_templates(Tensor* other) {
  return kelto::elementwise::binary(BinaryOp::kDiv, this, other, Shapes::kEqual);
}

void Tensor::add_tensor_inplace_templates(Tensor* other) {
  if (inplace_cast_refused(dtype, tensorT::promoteTypes(dtype, other->dtype)))
    kelto::ErrorMsg("Not supported data type casting.",
                    kelto::file_location("src/tensor/tensor_math", 1054, "add_tensor_inplace_templates"));
  std::unique_ptr<Tensor> keep;
  Tensor* o = inplace_operand(this, other, keep);
  kelto::add(1.0f, this, 1.0f, o, this, 0);
  mark_written();
}

void Tensor::sub_tensor_inplace_templates(Tensor* other) {
  kelto::sub_scalar_check(dtype, other->dtype);
  if (inplace_cast_refused(dtype, tensorT::promoteTypes(dtype, other->dtype)))
    kelto::ErrorMsg("Not supported data type casting.",
                    kelto::file_location("src/tensor/tensor_math", 1069, "sub_tensor_inplace_templates"));
  std::unique_ptr<Tensor> keep;
  Tensor* o = inplace_operand(this, other, keep);
  kelto::sub(1.0f, this, 1.0f, o, this, 0);
  mark_written();
}

void Tensor::mult_tensor_inplace_templates(Tensor* other) {
  if (inplace_cast_refused(dtype, tensorT::promoteTypes(dtype, other->dtype)))
    kelto::ErrorMsg("Not supported data type casting.",
                    kelto::file_location("src/tensor/tensor_math", 1635, "mult_tensor_inplace_templates"));
  std::unique_ptr<Tensor> keep;
  Tensor* o = inplace_operand(this, other, keep);
  kelto::mult(this, o, this, 0);
  mark_written();
}

void Tensor::div_tensor_inplace_templates(Tensor* other) {
  if (!inplace_divide_accepted(dtype, other->dtype))
    kelto::ErrorMsg("Not supported data type of two operands for divide().",
                    kelto::file_location("src/tensor/tensor_math", 1243, "div_tensor_inplace_templates"));
  std::unique_ptr<Tensor> keep;
  Tensor* o = inplace_operand(this, other, keep);
  kelto::div(this, o, this, 0);
  mark_written();
}

Tensor* Tensor::add_tensors_list_templates(const std::vector<Tensor*>& tensors) {
  if (tensors.empty()) kelto::ErrorMsg("add_tensor_list() needs at least one tensor");
  std::unique_ptr<Tensor> r(tensors[0]->clone_with_dtypes());
  for (size_t i = 1; i < tensors.size(); ++i) r->add_tensor_inplace_templates(tensors[i]);
  return r.release();
}

Tensor* Tensor::minimum_templates(Tensor* a, Tensor* b) {
  return kelto::elementwise::binary(BinaryOp::kMinimum, a, b, Shapes::kEqual);
}

Tensor* Tensor::maximum_templates(Tensor* a, Tensor* b) {
  return kelto::elementwise::binary(BinaryOp::kMaximum, a, b, Shapes::kEqual);
}

// Base and exponent pair by position: equal element counts suffice, the
// result taking the base's shape.
Tensor* Tensor::element_pow_templates(Tensor* base, Tensor* exponent) {
  if (exponent->isBoolType()) kelto::ErrorMsg("Not support bool exponent in power().");
  return kelto::elementwise::binary(BinaryOp::kPower, base, exponent, Shapes::kEqual);
}

// ---- tensor with scalar

namespace {

enum class ScalarOp { kAdd, kSub, kMult };

// The scalar converted once, on the host, to the element type of `dtype`
// (the dtype of `in` and `out`), then the dispatcher.
template <ScalarOp kOp, typename S>
void run_scalar(Tensor* in, Tensor* out, int64_t dtype, S value) {
  with_element_type(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T v = kelto::convert_element<T>(value);
    if constexpr (kOp == ScalarOp::kAdd) kelto::add<T>(in, out, v);
    if constexpr (kOp == ScalarOp::kSub) kelto::sub<T>(in, out, v);
    if constexpr (kOp == ScalarOp::kMult) kelto::mult<T>(in, out, v);
  });
}

template <typename S>
void run_divide(Tensor* in, Tensor* out, int64_t dtype, S value) {
  with_element_type(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::div<T>(in, out, kelto::convert_element<T>(value));
  });
}

// A fresh result in `dtype` receiving self op value: read from self directly
// when it has that dtype, else from a converted copy computed in place.
template <typename Run>
Tensor* scalar_result(Tensor* self, int64_t dtype, Run run) {
  if (self->dtype != dtype) {
    std::unique_ptr<Tensor> r(self->toDtype(dtype, true));
    run(r.get(), r.get());
    return r.release();
  }
  auto r = result_like(self, dtype);
  run(self, r.get());
  return r.release();
}

template <ScalarOp kOp, typename S>
Tensor* new_scalar_result(Tensor* self, S value) {
  const int64_t d = tensorT::promoteTypes(self->dtype, tensorT::scalar_dtype<S>(), true);
  return scalar_result(self, d, [&](Tensor* in, Tensor* out) { run_scalar<kOp>(in, out, d, value); });
}

template <typename S>
void refuse_scalar_cast(Tensor* self, const std::string& location) {
  if (inplace_cast_refused(self->dtype, tensorT::promoteTypes(self->dtype, tensorT::scalar_dtype<S>(), true)))
    kelto::ErrorMsg("Not supported data type casting.", location);
}

}  // namespace

template <typename S>
void Tensor::add_scalar_inplace_templates(S value) {
  refuse_scalar_cast<S>(this, KELTO_HERE);
  run_scalar<ScalarOp::kAdd>(this, this, dtype, value);
  mark_written();
}

template <typename S>
void Tensor::sub_scalar_inplace_templates(S value) {
  kelto::sub_scalar_check(dtype, tensorT::scalar_dtype<S>());
  refuse_scalar_cast<S>(this, KELTO_HERE);
  run_scalar<ScalarOp::kSub>(this, this, dtype, value);
  mark_written();
}

template <typename S>
void Tensor::mult_scalar_inplace_templates(S value) {
  refuse_scalar_cast<S>(this, KELTO_HERE);
  run_scalar<ScalarOp::kMult>(this, this, dtype, value);
  mark_written();
}

template <typename S>
void Tensor::div_scalar_inplace_templates(S value) {
  if constexpr (kelto::is_complex_scalar<S>::value) {
    if (isFloatingType()) kelto::ErrorMsg("Non Complex  divides non-complex data in-place is not supported.");
  }
  if (!isFloatingType() && !isComplexType())
    kelto::ErrorMsg("Non-Float or Non-Complexdata divide in-place is not supported.");
  run_divide(this, this, dtype, value);
  mark_written();
}

template <typename S>
Tensor* Tensor::add_scalar_templates(S value) {
  return new_scalar_result<ScalarOp::kAdd>(this, value);
}

template <typename S>
Tensor* Tensor::sub_scalar_templates(S value) {
  kelto::sub_scalar_check(dtype, tensorT::scalar_dtype<S>());
  return new_scalar_result<ScalarOp::kSub>(this, value);
}

template <typename S>
Tensor* Tensor::mult_scalar_templates(S value) {
  return new_scalar_result<ScalarOp::kMult>(this, value);
}

// Bool and integer tensors are divided in float32 (complex64 by a complex
// scalar); no scalar division runs on integer elements.
template <typename S>
Tensor* Tensor::div_scalar_templates(S value) {
  int64_t d;
  if constexpr (kelto::is_complex_scalar<S>::value) {
    d = isComplexType() ? dtype : kComplex64;
  } else {
    d = (dtype == kFloat64 || isComplexType()) ? dtype : kFloat32;
  }
  return scalar_result(this, d, [&](Tensor* in, Tensor* out) { run_divide(in, out, d, value); });
}

#define KELTO_STD_COMPLEX_ADAPTER(ret, family)                                                            \
  template <typename T>                                                                                   \
  ret Tensor::family##_std_complex_wrapper(std::complex<T> value) {                                       \
    return family(complex_scalar::complex<T>(value.real(), value.imag()));                                \
  }                                                                                                       \
  template ret Tensor::family##_std_complex_wrapper<float>(std::complex<float>);                         \
  template ret Tensor::family##_std_complex_wrapper<double>(std::complex<double>);

KELTO_STD_COMPLEX_ADAPTER(void, add_scalar_inplace_templates)
KELTO_STD_COMPLEX_ADAPTER(void, sub_scalar_inplace_templates)
KELTO_STD_COMPLEX_ADAPTER(void, mult_scalar_inplace_templates)
KELTO_STD_COMPLEX_ADAPTER(void, div_scalar_inplace_templates)
KELTO_STD_COMPLEX_ADAPTER(Tensor*, add_scalar_templates)
KELTO_STD_COMPLEX_ADAPTER(Tensor*, sub_scalar_templates)
KELTO_STD_COMPLEX_ADAPTER(Tensor*, mult_scalar_templates)
KELTO_STD_COMPLEX_ADAPTER(Tensor*, div_scalar_templates)

#undef KELTO_STD_COMPLEX_ADAPTER

#define KELTO_SCALAR_FAMILIES(S)                                 \
  template void Tensor::add_scalar_inplace_templates<S>(S);     \
  template void Tensor::sub_scalar_inplace_templates<S>(S);     \
  template void Tensor::mult_scalar_inplace_templates<S>(S);    \
  template void Tensor::div_scalar_inplace_templates<S>(S);     \
  template Tensor* Tensor::add_scalar_templates<S>(S);          \
  template Tensor* Tensor::sub_scalar_templates<S>(S);          \
  template Tensor* Tensor::mult_scalar_templates<S>(S);         \
  template Tensor* Tensor::div_scalar_templates<S>(S);

KELTO_SCALAR_FAMILIES(bool)
KELTO_SCALAR_FAMILIES(uint8_t)
KELTO_SCALAR_FAMILIES(int8_t)
KELTO_SCALAR_FAMILIES(int16_t)
KELTO_SCALAR_FAMILIES(int32_t)
KELTO_SCALAR_FAMILIES(int64_t)
KELTO_SCALAR_FAMILIES(float)
KELTO_SCALAR_FAMILIES(double)
KELTO_SCALAR_FAMILIES(complex_scalar::complex<float>)
KELTO_SCALAR_FAMILIES(complex_scalar::complex<double>)

#undef KELTO_SCALAR_FAMILIES
