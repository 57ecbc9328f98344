/*
 * Checks the operands of elementwise tests, truth reductions, where and masked fill, then hands
 * them to a CPU or a GPU kernel. The checks come first because the kernels get bare tensor
 * pointers and the choice of kernel often looks at one or two operands only. Functions that return
 * a tensor hold it in a unique_ptr until the kernel has finished, so an error on the way frees it,
 * and then release it to the caller. Masked fill and its gradient are split into a checking
 * function and an impl function that only picks the kernel.
 */
#include "tensor/tensor_utils_comparison.h"

#include <memory>
#include <string>
#include <type_traits>

#include "hardware/cpu/cpu_comparison.h"
#include "hardware/gpu/gpu_comparison.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_dispatch.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace kelto {

// The compatibility check has to precede the routing: route_lead is given x alone, so nothing
// after the check compares out with x.
#define KELTO_ONE_OPERAND_DISPATCHER(name, cpu_kernel, gpu_function)        \
  void name(Tensor* x, Tensor* out) {                                       \
    checkCompatibility(x, out, KELTO_HERE);                                 \
    route_lead(x, [&] { cpu_kernel(x, out); }, [&] { gpu_function(x, out); }); \
  }

// The op argument is pasted behind element::CompareOp::, so it must be the bare name of an
// enumerator there.
#define KELTO_TWO_OPERAND_DISPATCHER(name, op) \
  void name(Tensor* a, Tensor* b, Tensor* out) { elementwise::run_compare_dense(element::CompareOp::op, a, b, out); }

// CPU and GPU kernel names follow no common suffix, so each line spells out both instead of
// deriving them from the function's name.
KELTO_ONE_OPERAND_DISPATCHER(isfinite_dtypes, cpu_isfinite_dtypes, gpu_isfinite_templates)
KELTO_ONE_OPERAND_DISPATCHER(isinf_dtypes, cpu_isinf_dtypes, gpu_isinf_templates)
KELTO_ONE_OPERAND_DISPATCHER(isnan_dtypes, cpu_isnan_dtypes, gpu_isnan_dtypes)
KELTO_ONE_OPERAND_DISPATCHER(isneginf_dtypes, cpu_isneginf_dtypes, gpu_isneginf_templates)
KELTO_ONE_OPERAND_DISPATCHER(isposinf_dtypes, cpu_isposinf_dtypes, gpu_isposinf_dtypes)
KELTO_ONE_OPERAND_DISPATCHER(logical_not_dtypes, cpu_logical_not_dtypes, gpu_logical_not_dtypes)

// The operations of two operands run on the elementwise front door.
KELTO_TWO_OPERAND_DISPATCHER(logical_and_templates, kLogicalAnd)
KELTO_TWO_OPERAND_DISPATCHER(logical_or_dtypes, kLogicalOr)
KELTO_TWO_OPERAND_DISPATCHER(logical_xor_dtypes, kLogicalXor)
KELTO_TWO_OPERAND_DISPATCHER(greater_dtypes, kGreater)
KELTO_TWO_OPERAND_DISPATCHER(greater_equal_dtypes, kGreaterEqual)
KELTO_TWO_OPERAND_DISPATCHER(less_dtypes, kLess)
KELTO_TWO_OPERAND_DISPATCHER(less_equal_dtypes, kLessEqual)
KELTO_TWO_OPERAND_DISPATCHER(equal_dtypes, kEqual)
KELTO_TWO_OPERAND_DISPATCHER(not_equal_dtypes, kNotEqual)

#undef KELTO_ONE_OPERAND_DISPATCHER
#undef KELTO_TWO_OPERAND_DISPATCHER

namespace {

// A complex element is true when either part is non-zero: complex tensors are
// tested through their bool conversion, on both devices.
bool truth_reduction(Tensor* in, bool (*host)(Tensor*), bool (*gpu)(Tensor*)) {
  // Stays null for a real input, which is then tested in place without a conversion. The converted
  // tensor is owned here and must outlive the kernel call below.
  std::unique_ptr<Tensor> as_bool(in->isComplexType() ? in->toDtype(kBool, false) : nullptr);
  Tensor* tested = as_bool ? as_bool.get() : in;
  if (tested->isCPU()) return host(tested);
  if (tested->isGPU()) return gpu(tested);
  return false;
}

}  // namespace

// For the complex elements 0+2i and 0+0i the bool form is true, false, so this gives false while
// any_dtypes gives true.
bool all_dtypes(Tensor* in) { return truth_reduction(in, cpu_all_templates, gpu_all_templates); }

bool any_dtypes(Tensor* in) { return truth_reduction(in, cpu_any_dtype, gpu_any_templates); }

// After the first test x and y share a device, so the second can only fail because of where the
// condition lies: a host condition with x and y on one GPU is refused there. The third is needed
// because isGPU() does not tell GPUs apart: a condition on one GPU with x and y on another still
// counts as all_gpu.
void check_where_devices(Tensor* cond, Tensor* x, Tensor* y, const std::string& location) {
  if (x->device != y->device) ErrorMsg("Tensors in different devices", location);
  const bool all_host = cond->isCPU() && x->isCPU() && y->isCPU();
  const bool all_gpu = cond->isGPU() && x->isGPU() && y->isGPU();
  if (!all_host && !all_gpu) ErrorMsg("All inputs of where() should have same device.");
  if (all_gpu && cond->device != x->device) ErrorMsg("Tensors in different devices", location);
}

void where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out) {
  // Covers x, y and out only. The condition is not passed in, so its device, dtype and shape are
  // checked separately below.
  checkCompatibility(x, y, out, KELTO_HERE);
  check_where_devices(cond, x, y, KELTO_HERE);
  // The kernels read the condition as one byte per element of x.
  if (cond->dtype != kBool) ErrorMsg("condition of where() should be boolean tensor", KELTO_HERE);
  // No broadcasting happens here: a condition of shape [3] is refused for an x of shape [2, 3].
  if (!sameShape(cond, x)) ErrorMsg("condition of where() should have the shape of its inputs", KELTO_HERE);
  // Looking at x is enough, since check_where_devices has left just two cases: all three inputs on
  // the host or all on one GPU.
  if (x->isCPU()) {
    cpu_where_templates(cond, x, y, out);
  } else {
    gpu_where_templates(cond, x, y, out);
  }
}

Tensor* where_templates(Tensor* cond, Tensor* x, Tensor* y) {
  const int64_t p = tensorT::promoteTypes(x->dtype, y->dtype);
  // Both operands are brought to the common dtype first, because the four-argument overload needs
  // x, y and out to agree. Mismatched shapes or devices of x and y are not tested here; that
  // overload raises for them, and the unique_ptrs then free the temporaries and the result.
  std::unique_ptr<Tensor> X(x->toDtype(p, true));
  std::unique_ptr<Tensor> Y(y->toDtype(p, true));
  auto out = std::make_unique<Tensor>(X->shape, Tensor::option_code(p, X->device));
  where_templates(cond, X.get(), Y.get(), out.get());
  return out.release();
}

// A host operand with a GPU mask would hand host memory to the GPU, and a mask
// on another GPU would be read through the wrong device's memory. (A host mask
// of a GPU operand is copied to the operand's GPU.)
namespace {
void refuse_mask_elsewhere(Tensor* operand, Tensor* mask, const std::string& location) {
  if ((operand->isCPU() && !mask->isCPU()) || (operand->isGPU() && mask->isGPU() && operand->device != mask->device))
    ErrorMsg("Tensors in different devices", location);
}
}  // namespace

// Makes all its refusals before allocating the result. masked_fill_templates_impl repeats none of
// them, so code that calls the impl directly must already have met these conditions.
template <typename V>
Tensor* masked_fill_templates(Tensor* in, Tensor* mask, V value) {
  if (!sameShape(in, mask)) ErrorMsg("Not same shape for masked_fill,please broadcast array first\n", KELTO_HERE);
  if (mask->dtype != kBool) ErrorMsg("mask should be boolean tensor\n", KELTO_HERE);
  // Decided at compile time from the type of the value: only a bool value demands a bool tensor,
  // and other value types skip this test.
  if constexpr (std::is_same_v<V, bool>) {
    if (in->dtype != kBool) ErrorMsg("fill  bool tensor with non-boolean value is not valid\n", KELTO_HERE);
  }
  // A real tensor has no place for an imaginary part, so a complex value needs a complex tensor.
  // The reverse, a real value for a complex tensor, passes.
  if constexpr (is_complex_scalar<V>::value) {
    if (!in->isComplexType()) ErrorMsg("fill non-Complex tensor with Complex value is not valid\n", KELTO_HERE);
  }
  refuse_mask_elsewhere(in, mask, KELTO_HERE);
  auto out = std::make_unique<Tensor>(in->shape, Tensor::option_code(in->dtype, in->device));
  masked_fill_templates_impl(in, mask, out.get(), value);
  return out.release();
}

template <typename T>
Tensor* masked_fill_templates_std_complex_wrapper(Tensor* in, Tensor* mask, std::complex<T> value) {
  // The parts are repacked because the fill is instantiated for complex_scalar::complex and not
  // for std::complex.
  return masked_fill_templates(in, mask, complex_scalar::complex<T>(value.real(), value.imag()));
}

namespace {

// A host mask for a GPU operand is copied to the operand's device for the call.
template <typename F>
void with_mask_on_device_of(Tensor* operand, Tensor* mask, F&& gpu_call) {
  // A mask that is not on the host is used as it is; refuse_mask_elsewhere has already made sure
  // that it shares the operand's GPU.
  if (!mask->isCPU()) {
    gpu_call(mask);
    return;
  }
  // The temporary is freed when this function returns, so gpu_call must not keep the pointer it is
  // given.
  auto moved = std::make_unique<Tensor>(mask->shape, Tensor::option_code(mask->dtype, operand->device));
  copyTensor_with_dtypes(mask, moved.get());
  gpu_call(moved.get());
}

}  // namespace

template <typename V>
void masked_fill_templates_impl(Tensor* in, Tensor* mask, Tensor* out, V value) {
  // Both tests matter: a host mask with a GPU operand has to fall through to the GPU call, which
  // copies the mask first.
  if (mask->isCPU() && in->isCPU()) {
    cpu_masked_fill_templates(in, mask, value, out);
    return;
  }
  with_mask_on_device_of(in, mask, [&](Tensor* m) { gpu_masked_fill_templates(in, m, value, out); });
}

// Masked positions were overwritten by a constant, so no gradient flows back through them: a
// gradient of [1, 2, 3] with the mask [false, true, false] becomes [1, 0, 3].
Tensor* masked_fill_grad_templates(Tensor* out_grad, Tensor*, Tensor* mask) {
  if (!sameShape(out_grad, mask)) ErrorMsg("Not same shape for masked_fill,please broadcast array first\n", KELTO_HERE);
  if (mask->dtype != kBool) ErrorMsg("mask should be boolean tensor\n", KELTO_HERE);
  refuse_mask_elsewhere(out_grad, mask, KELTO_HERE);
  auto result = std::make_unique<Tensor>(out_grad->shape, Tensor::option_code(out_grad->dtype, out_grad->device));
  masked_fill_grad_templates_impl(out_grad, mask, result.get());
  return result.release();
}

void masked_fill_grad_templates_impl(Tensor* out_grad, Tensor* mask, Tensor* result) {
  if (mask->isCPU() && out_grad->isCPU()) {
    cpu_masked_fill_grad_templates(out_grad, mask, result);
    return;
  }
  with_mask_on_device_of(out_grad, mask, [&](Tensor* m) { gpu_masked_fill_grad_templates(out_grad, m, result); });
}

// The template bodies live in this source file, so other translation units can link only against
// the value types instantiated here. A new value type needs its own line below.
#define KELTO_MASKED_FILL(V)                                                        \
  template Tensor* masked_fill_templates<V>(Tensor*, Tensor*, V);                   \
  template void masked_fill_templates_impl<V>(Tensor*, Tensor*, Tensor*, V);

KELTO_MASKED_FILL(bool)
KELTO_MASKED_FILL(int64_t)
KELTO_MASKED_FILL(float)
KELTO_MASKED_FILL(complex_scalar::complex<float>)
KELTO_MASKED_FILL(complex_scalar::complex<double>)

#undef KELTO_MASKED_FILL

template Tensor* masked_fill_templates_std_complex_wrapper<float>(Tensor*, Tensor*, std::complex<float>);
template Tensor* masked_fill_templates_std_complex_wrapper<double>(Tensor*, Tensor*, std::complex<double>);

}  // namespace kelto
