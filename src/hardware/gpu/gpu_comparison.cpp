// Element tests, comparisons, logical operations and truth reductions of GPU
// tensors, on the GPU of their first operand.
#include <memory>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_comparison_kernels.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

using kelto::element::CompareOp;
using kelto::gpu::Predicate;

namespace {

// The cast is unchecked: the tensor must already hold bool elements, since the kernels write one
// bool per result through this pointer.
bool* bool_data(Tensor* t) { return static_cast<bool*>(t->getRawData()); }

// Shared path of the one-operand tests. The count comes from x, so out needs room for x->Size()
// bools at an address x's GPU can write.
void predicate(Predicate op, Tensor* x, Tensor* out) {
  cudaSetDevice(x->gpu_index);
  kelto::gpu::launch_predicate(op, x->dtype, x->getRawData(), bool_data(out), x->Size());
}

// The operand in the operation's operand dtype: itself, or a converted copy.
struct Operand {
  // What the kernel reads: the caller's tensor or the copy held below. It is never owned through
  // this pointer.
  Tensor* tensor;
  // Set only when a conversion took place; it frees the copy when the Operand leaves scope, so raw
  // pointers taken from it must not outlive the Operand.
  std::unique_ptr<Tensor> converted;
  Operand(Tensor* t, int64_t dtype) : tensor(t) {
    if (t->dtype != dtype) {
      converted.reset(t->astype(dtype));
      tensor = converted.get();
    }
  }
};

// Shared by both reductions: `all` true asks whether no element is zero, false whether some
// element is non-zero.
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

// Elementwise form without broadcasting: a's size sets the count, so b and out must have at least
// as many elements.
void gpu_compare_templates(CompareOp op, Tensor* a, Tensor* b, Tensor* out) {
  const int64_t dtype = kelto::element::compare_operand_dtype(op, a->dtype, b->dtype);
  Operand cb(b, dtype);
  Operand ca(a, dtype);
  // Selected after the operands are built, because a conversion may make another GPU current and
  // the launch uses whichever is current.
  cudaSetDevice(a->gpu_index);
  kelto::gpu::launch_compare(op, dtype, ca.tensor->getRawData(), cb.tensor->getRawData(), bool_data(out), a->Size());
}

// The count is out's size here, not a's: a broadcast operand can be smaller than the result. With
// a of shape [3, 1] and b of shape [1, 4], a has 3 elements but 12 results are computed.
void gpu_broadcast_compare_templates(CompareOp op, const kelto::element::BroadcastGeometry& g, Tensor* a, Tensor* b,
                                     Tensor* out) {
  const int64_t dtype = kelto::element::compare_operand_dtype(op, a->dtype, b->dtype);
  Operand cb(b, dtype);
  Operand ca(a, dtype);
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_broadcast_compare(op, dtype, ca.tensor->getRawData(), cb.tensor->getRawData(), bool_data(out),
                                       out->Size(), g);
}

void gpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out) { gpu_compare_templates(CompareOp::kGreater, a, b, out); }
void gpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) {
  gpu_compare_templates(CompareOp::kGreaterEqual, a, b, out);
}
void gpu_less_templates(Tensor* a, Tensor* b, Tensor* out) { gpu_compare_templates(CompareOp::kLess, a, b, out); }
void gpu_less_equal_templates(Tensor* a, Tensor* b, Tensor* out) {
  gpu_compare_templates(CompareOp::kLessEqual, a, b, out);
}
void gpu_equal_templates(Tensor* a, Tensor* b, Tensor* out) { gpu_compare_templates(CompareOp::kEqual, a, b, out); }
void gpu_not_equal_templates(Tensor* a, Tensor* b, Tensor* out) {
  gpu_compare_templates(CompareOp::kNotEqual, a, b, out);
}

void gpu_logical_and_dtypes(Tensor* a, Tensor* b, Tensor* out) {
  gpu_compare_templates(CompareOp::kLogicalAnd, a, b, out);
}
void gpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out) { gpu_compare_templates(CompareOp::kLogicalOr, a, b, out); }
void gpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out) {
  gpu_compare_templates(CompareOp::kLogicalXor, a, b, out);
}

bool gpu_all_templates(Tensor* in) { return truth(true, in); }
bool gpu_any_templates(Tensor* in) { return truth(false, in); }
