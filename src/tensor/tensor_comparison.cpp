// Tensor methods of truth tests, classification, logical operators and
// comparisons. The tests of one tensor refuse the dtypes they do not take,
// allocate a bool result like this tensor and hand the work to their kelto::
// dispatcher; the operations of two tensors take the elementwise front door.
#include <memory>

#include "hardware/cpu/cpu_indexing.h"
#include "hardware/gpu/gpu_core.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_utils_comparison.h"
#include "utils/error.h"

namespace {

using Unary = void (*)(Tensor*, Tensor*);

std::unique_ptr<Tensor> bool_like(Tensor* t) {
  kelto::CheckDev(t->device);
  return std::make_unique<Tensor>(t->shape, Tensor::option_code(kelto::kBool, t->device));
}

Tensor* run_unary(Tensor* self, Unary dispatcher) {
  auto out = bool_like(self);
  dispatcher(self, out.get());
  return out.release();
}

using kelto::elementwise::CompareOp;

// The comparisons and logical operations take the elementwise front door.
Tensor* run_compare(CompareOp op, Tensor* self, Tensor* other) {
  return kelto::elementwise::compare(op, self, other, kelto::elementwise::Shapes::kEqual);
}

}  // namespace

bool Tensor::all_dtypes() { return kelto::all_dtypes(this); }
bool Tensor::any_dtypes() { return kelto::any_dtypes(this); }

Tensor* Tensor::nonzero_dtypes() {
  getRawData();  // refuses a handle without storage before the kernels size their output
  if (isCPU()) return cpu_nonzero_dtypes(this);
  if (isGPU()) return gpu_nonzero_dtypes(this);
  return nullptr;
}

Tensor* Tensor::isfinite_with_dtypes() { return run_unary(this, kelto::isfinite_dtypes); }
Tensor* Tensor::isinf_with_dtypes() { return run_unary(this, kelto::isinf_dtypes); }
Tensor* Tensor::isnan_with_dtypes() { return run_unary(this, kelto::isnan_dtypes); }

Tensor* Tensor::isneginf_with_dtype() {
  if (isComplexType()) kelto::ErrorMsg("isneginf() does not support complex inputs.");
  return run_unary(this, kelto::isneginf_dtypes);
}

Tensor* Tensor::isposinf_with_dtype() {
  if (isComplexType()) kelto::ErrorMsg("isposinf() does not support complex inputs.");
  return run_unary(this, kelto::isposinf_dtypes);
}

Tensor* Tensor::logical_not_with_dtypes() { return run_unary(this, kelto::logical_not_dtypes); }
Tensor* Tensor::logical_and_templates(Tensor* other) { return run_compare(CompareOp::kLogicalAnd, this, other); }
Tensor* Tensor::logical_or_with_dtypes(Tensor* other) { return run_compare(CompareOp::kLogicalOr, this, other); }
Tensor* Tensor::logical_xor_with_dtypes(Tensor* other) { return run_compare(CompareOp::kLogicalXor, this, other); }
Tensor* Tensor::greater_with_dtypes(Tensor* other) { return run_compare(CompareOp::kGreater, this, other); }
Tensor* Tensor::greater_equal_with_dtypes(Tensor* other) { return run_compare(CompareOp::kGreaterEqual, this, other); }
Tensor* Tensor::less_with_dtypes(Tensor* other) { return run_compare(CompareOp::kLess, this, other); }
Tensor* Tensor::less_equal_with_types(Tensor* other) { return run_compare(CompareOp::kLessEqual, this, other); }
Tensor* Tensor::equal_with_types(Tensor* other) { return run_compare(CompareOp::kEqual, this, other); }
Tensor* Tensor::not_equal_with_types(Tensor* other) { return run_compare(CompareOp::kNotEqual, this, other); }
