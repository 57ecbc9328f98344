// Element tests, comparisons, logical operations and truth reductions of GPU
// tensors, on the GPU of their first operand.
#include <memory>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_comparison_kernels.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_promotion.h"

using kelto::gpu::Comparison;
using kelto::gpu::Logic;
using kelto::gpu::Predicate;

namespace {

bool* bool_data(Tensor* t) { return static_cast<bool*>(t->getRawData()); }

void predicate(Predicate op, Tensor* x, Tensor* out) {
  cudaSetDevice(x->gpu_index);
  kelto::gpu::launch_predicate(op, x->dtype, x->getRawData(), bool_data(out), x->Size());
}

// An operand that already has the common dtype is used in place.
struct Operand {
  Tensor* tensor;
  std::unique_ptr<Tensor> converted;
  Operand(Tensor* t, int64_t dtype) : tensor(t->toDtype(dtype, false)) {
    if (tensor != t) converted.reset(tensor);
  }
};

void comparison(Comparison op, Tensor* a, Tensor* b, Tensor* out) {
  cudaSetDevice(a->gpu_index);
  const int64_t common = tensorT::promoteTypes(a->dtype, b->dtype);
  if (!kelto::valid_dtype(common)) return;
  Operand ca(a, common);
  Operand cb(b, common);
  kelto::gpu::launch_comparison(op, common, ca.tensor->getRawData(), cb.tensor->getRawData(), bool_data(out),
                                a->Size());
}

// Operands of one dtype combine in place; otherwise both become bool copies.
void logic(Logic op, Tensor* a, Tensor* b, Tensor* out) {
  if (a->dtype == b->dtype) {
    cudaSetDevice(a->gpu_index);
    kelto::gpu::launch_logic(op, a->dtype, a->getRawData(), b->getRawData(), bool_data(out), a->Size());
    return;
  }
  std::unique_ptr<Tensor> bb(b->toDtype(kelto::kBool, true));
  std::unique_ptr<Tensor> ab(a->toDtype(kelto::kBool, true));
  cudaSetDevice(a->gpu_index);
  kelto::gpu::launch_logic(op, kelto::kBool, ab->getRawData(), bb->getRawData(), bool_data(out), a->Size());
}

bool truth(bool all, Tensor* in) {
  cudaSetDevice(in->gpu_index);
  return kelto::gpu::truth_reduction(all, in->dtype, in->getRawData(), in->Size());
}

}  // namespace

void gpu_isfinite_templates(Tensor* x, Tensor* out) { predicate(Predicate::kFinite, x, out); }
void gpu_isinf_templates(Tensor* x, Tensor* out) { predicate(Predicate::kInf, x, out); }
void gpu_isnan_dtypes(Tensor* x, Tensor* out) { predicate(Predicate::kNan, x, out); }
void gpu_isneginf_templates(Tensor* x, Tensor* out) { predicate(Predicate::kNegInf, x, out); }
void gpu_isposinf_dtypes(Tensor* x, Tensor* out) { predicate(Predicate::kPosInf, x, out); }
void gpu_logical_not_dtypes(Tensor* x, Tensor* out) { predicate(Predicate::kLogicalNot, x, out); }

void gpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kGreater, a, b, out); }
void gpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kGreaterEqual, a, b, out); }
void gpu_less_templates(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kLess, a, b, out); }
void gpu_less_equal_templates(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kLessEqual, a, b, out); }
void gpu_equal_templates(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kEqual, a, b, out); }
void gpu_not_equal_templates(Tensor* a, Tensor* b, Tensor* out) { comparison(Comparison::kNotEqual, a, b, out); }

void gpu_logical_and_dtypes(Tensor* a, Tensor* b, Tensor* out) { logic(Logic::kAnd, a, b, out); }
void gpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out) { logic(Logic::kOr, a, b, out); }
void gpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out) { logic(Logic::kXor, a, b, out); }

bool gpu_all_templates(Tensor* in) { return truth(true, in); }
bool gpu_any_templates(Tensor* in) { return truth(false, in); }
