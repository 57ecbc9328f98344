// Tensor methods of truth tests, classification, logical operators and
// comparisons. Each refuses the dtypes it does not take, allocates a bool
// result like this tensor and hands the work to its kelto:: dispatcher.
#include <memory>

#include "hardware/cpu/cpu_indexing.h"
#include "hardware/gpu/gpu_core.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_comparison.h"
#include "utils/error.h"

namespace {

using Unary = void (*)(Tensor*, Tensor*);
using Binary = void (*)(Tensor*, Tensor*, Tensor*);

std::unique_ptr<Tensor> bool_like(Tensor* t) {
  kelto::CheckDev(t->device);
  return std::make_unique<Tensor>(t->shape, Tensor::option_code(kelto::kBool, t->device));
}

Tensor* run_unary(Tensor* self, Unary dispatcher) {
  auto out = bool_like(self);
  dispatcher(self, out.get());
  return out.release();
}

Tensor* run_binary(Tensor* self, Tensor* other, Binary dispatcher) {
  auto out = bool_like(self);
  dispatcher(self, other, out.get());
  return out.release();
}

// The orderings compare real values only; this tensor is checked first.
void refuse_complex(Tensor* self, Tensor* other, const char* message) {
  if (self->isComplexType() || other->isComplexType()) kelto::ErrorMsg(message);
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
Tensor* Tensor::logical_and_templates(Tensor* other) { return run_binary(this, other, kelto::logical_and_templates); }
Tensor* Tensor::logical_or_with_dtypes(Tensor* other) { return run_binary(this, other, kelto::logical_or_dtypes); }
Tensor* Tensor::logical_xor_with_dtypes(Tensor* other) { return run_binary(this, other, kelto::logical_xor_dtypes); }

Tensor* Tensor::greater_with_dtypes(Tensor* other) {
  refuse_complex(this, other, "greater() does not support complex inputs.");
  return run_binary(this, other, kelto::greater_dtypes);
}

Tensor* Tensor::greater_equal_with_dtypes(Tensor* other) {
  refuse_complex(this, other, "greater_equal() does not support complex inputs.");
  return run_binary(this, other, kelto::greater_equal_dtypes);
}

Tensor* Tensor::less_with_dtypes(Tensor* other) {
  refuse_complex(this, other, "less() does not support complex inputs.");
  return run_binary(this, other, kelto::less_dtypes);
}

Tensor* Tensor::less_equal_with_types(Tensor* other) {
  refuse_complex(this, other, "less_equal() does not support complex inputs.");
  return run_binary(this, other, kelto::less_equal_dtypes);
}

Tensor* Tensor::equal_with_types(Tensor* other) { return run_binary(this, other, kelto::equal_dtypes); }
Tensor* Tensor::not_equal_with_types(Tensor* other) { return run_binary(this, other, kelto::not_equal_dtypes); }
