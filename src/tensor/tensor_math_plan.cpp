/*
 * Runs two-operand arithmetic, comparisons and a three-way select on tensors by looking the
 * operation up in a table and handing the work to a host or GPU kernel. The allocating entry
 * points check the operands, settle the result shape, allocate the result on the first value
 * operand's device, and then run either a dense kernel or a broadcast kernel driven by a strided
 * geometry. Arithmetic and select first cast their operands to one computation dtype, while
 * comparisons pass them on as they are and produce bool. The dense runners instead write into a
 * tensor the caller supplies. Tables are indexed by enumerator value, so row order matters.
 */
#include "tensor/tensor_math_plan.h"

#include <algorithm>
#include <memory>
#include <string>

#include "hardware/cpu/cpu_comparison.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_math.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils_comparison.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace elementwise {
namespace {

using Kernel = void (*)(Tensor*, Tensor*, Tensor*, const BinaryParams&);
using DenseCheck = void (*)(Tensor* A, Tensor* B, Tensor* C);
using TypeCheck = void (*)(Tensor* A, Tensor* B);

// The operation's table: its result dtype; the checks of its equal-shape
// form (devices, shapes), in that form's own order and words; the element
// types it refuses in any form; and its kernels.
struct BinaryKernels {
  // Maps the two operand dtypes to the dtype both are cast to, which is also the result's dtype.
  int64_t (*result_dtype)(int64_t, int64_t);
  DenseCheck check_dense;
  // Called only on the broadcast path, because the dense path relies on check_dense to make the
  // same refusal.
  TypeCheck refuse_types;
  Kernel host;
  Kernel gpu;
};

// The table needs plain two-argument functions, whereas promoteTypes is also called with a third
// argument elsewhere; this wrapper pins down the two-argument call.
int64_t promoted(int64_t a, int64_t b) { return tensorT::promoteTypes(a, b); }
int64_t divided(int64_t a, int64_t b) { return tensorT::DivideTypes(a, b); }

// Compares the whole extent lists, so {2, 3} and {3, 2} differ although both hold six elements.
bool same_shape(const Tensor* a, const Tensor* b) { return a->shape == b->shape; }

void refuse_mixed_devices(const std::string& location) { ErrorMsg("Tensors in different devices", location); }

bool same_device3(const Tensor* A, const Tensor* B, const Tensor* C) {
  return A->device == B->device && A->device == C->device;
}

// All on the host, or all on one and the same GPU.
bool on_one_device(const Tensor* A, const Tensor* B, const Tensor* C) {
  return same_device3(A, B, C) && (A->isCPU() || A->isGPU());
}

void accept_all_types(Tensor*, Tensor*) {}

// Reports a device mismatch before a shape mismatch, and the right operand's shape before the
// result's, so the message names the first rule broken.
void check_sum(Tensor* A, Tensor* B, Tensor* C) {
  if (!same_device3(A, B, C)) refuse_mixed_devices(KELTO_HERE);
  if (!same_shape(A, B)) {
    ErrorMsg("Incompatible shape: lhs has a shape of " + printVector(A->shape) + ", rhs has a shape of " +
                 printVector(B->shape) + ".",
             KELTO_HERE);
  }
  if (!same_shape(A, C)) {
    ErrorMsg("Incompatible shape: lhs has a shape of " + printVector(A->shape) + ", result has a shape of " +
                 printVector(C->shape) + ".",
             KELTO_HERE);
  }
}

void check_difference(Tensor* A, Tensor* B, Tensor* C) {
  if (!same_device3(A, B, C)) refuse_mixed_devices(KELTO_HERE);
  if (!same_shape(A, B) || !same_shape(A, C)) ErrorMsg("Incompatible shape", KELTO_HERE);
}

// The reported location is a template argument so that one body serves both product and quotient
// while still converting to the plain DenseCheck pointer in the table.
template <const char* kLocation>
void check_product(Tensor* A, Tensor* B, Tensor* C) {
  if (!same_device3(A, B, C)) refuse_mixed_devices(KELTO_HERE);
  if (!same_shape(A, B) || !same_shape(A, C)) ErrorMsg("Incompatible dims", kLocation);
}

// Named arrays are needed here because a string literal cannot itself be a template argument.
constexpr char kMultLocation[] = "Tensor::el_mult";
constexpr char kDivLocation[] = "Tensor::div";

// Maximum and minimum: equal shapes, then real types, then one device (one
// and the same GPU).
template <bool kMaximum>
void refuse_complex(Tensor* A, Tensor* B) {
  if (A->isComplexType() || B->isComplexType()) {
    ErrorMsg(kMaximum ? "maximum() is not supported for complex tensors"
                      : "minimum() is not supported for complex tensors");
  }
}

// Includes the complex refusal itself, so a dense call needs no separate refuse_types step. The
// order shape, type, device decides which error is seen when several rules are broken.
template <bool kMaximum>
void check_extremum(Tensor* A, Tensor* B, Tensor* C) {
  if (!same_shape(A, B)) ErrorMsg("objects must have the same shape!", KELTO_HERE);
  refuse_complex<kMaximum>(A, B);
  if (!on_one_device(A, B, C)) refuse_mixed_devices(KELTO_HERE);
}

// The elementwise power pairs elements by position: equal counts suffice.
void check_power(Tensor* base, Tensor* exponent, Tensor* out) {
  if (base->device != exponent->device) ErrorMsg("Tensors in different devices", "Tensor::element_pow_templates");
  // Only counts are compared: a {2, 3} base with a {6} exponent passes, and element i of one meets
  // element i of the other.
  if (base->numel != exponent->numel || base->numel != out->numel)
    ErrorMsg("cannot element pow!", "Tensor::element_pow_templates");
  if (!on_one_device(base, exponent, out))
    ErrorMsg("Tensors in different devices", "Tensor::element_pow_templates");
}

// Rows are picked by the numeric value of the enumerator, so they must stay in BinaryOp's order:
// sum, difference, product, quotient, maximum, minimum, power. Adding or moving an enumerator
// means changing the table in step. The captureless lambdas convert to plain function pointers and
// drop the parameters a kernel has no use for.
const BinaryKernels& kernels_of(BinaryOp op) {
  static const BinaryKernels table[] = {
      {promoted, check_sum, accept_all_types,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) {
         cpu_tensor_add_templates(p.alpha, A, p.beta, B, C, p.accumulate);
       },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) {
         gpu_add_tensor_templates(p.alpha, A, p.beta, B, C, p.accumulate);
       }},
      // The GPU has no subtraction kernel: it adds with beta negated.
      {promoted, check_difference, accept_all_types,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) {
         cpu_tensor_sub_templates(p.alpha, A, p.beta, B, C, p.accumulate);
       },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) {
         gpu_add_tensor_templates(p.alpha, A, -p.beta, B, C, p.accumulate);
       }},
      {promoted, check_product<kMultLocation>, accept_all_types,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) { cpu_tensor_mult_templates(A, B, C, p.accumulate); },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) { gpu_mult_mult_templates(A, B, C, p.accumulate); }},
      {divided, check_product<kDivLocation>, accept_all_types,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) { cpu_tensor_div_templates(A, B, C, p.accumulate); },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams& p) { gpu_div(A, B, C, p.accumulate); }},
      {promoted, check_extremum<true>, refuse_complex<true>,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { cpu_maximum_templates(A, B, C); },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { gpu_maximum_templates(A, B, C); }},
      {promoted, check_extremum<false>, refuse_complex<false>,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { cpu_minimum_templates(A, B, C); },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { gpu_minimum_templates(A, B, C); }},
      {promoted, check_power, accept_all_types,
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { cpu_element_pow_templates(A, B, C); },
       [](Tensor* A, Tensor* B, Tensor* C, const BinaryParams&) { gpu_element_pow_templates(A, B, C); }},
  };
  return table[static_cast<int>(op)];
}

// The operand in `dtype`: itself, or a converted copy held by `keep`.
Tensor* operand_in(Tensor* t, int64_t dtype, std::unique_ptr<Tensor>& keep) {
  // The returned pointer is borrowed either way: from the caller when no cast is needed, otherwise
  // from `keep`, which must outlive every use of it.
  if (t->dtype == dtype) return t;
  keep.reset(t->astype(dtype));
  return keep.get();
}

void run_broadcast(BinaryOp op, const element::BroadcastGeometry& g, Tensor* A, Tensor* B, Tensor* C) {
  if (C->isCPU()) {
    cpu_broadcast_binary_templates(op, g, A, B, C);
  } else {
    gpu_broadcast_binary_templates(op, g, A, B, C);
  }
}

// The comparisons and logical operations share one family of kernels (the
// operation is their argument). Each row holds the name its device and shape
// refusals are reported under (its kelto:: dispatcher) and, for the
// orderings, the refusal of complex operands, checked before anything else.
struct CompareRow {
  const char* reported_as;
  // Null for the operations that accept complex operands.
  const char* complex_refusal;
};

// Indexed by enumerator value like the arithmetic table, so the rows must follow CompareOp's
// order.
const CompareRow& row_of(CompareOp op) {
  static const CompareRow rows[] = {
      {"greater_dtypes", "greater() does not support complex inputs."},
      {"greater_equal_dtypes", "greater_equal() does not support complex inputs."},
      {"less_dtypes", "less() does not support complex inputs."},
      {"less_equal_dtypes", "less_equal() does not support complex inputs."},
      {"equal_dtypes", nullptr},
      {"not_equal_dtypes", nullptr},
      {"logical_and_templates", nullptr},
      {"logical_or_dtypes", nullptr},
      {"logical_xor_dtypes", nullptr},
  };
  return rows[static_cast<int>(op)];
}

// The line comes from the caller's __LINE__, while the function name comes from the row, so errors
// from shared code still name the particular operation.
std::string location_of(CompareOp op, int line) { return file_location(__FILE__, line, row_of(op).reported_as); }

void refuse_complex_ordering(CompareOp op, const Tensor* a, const Tensor* b) {
  const char* refusal = row_of(op).complex_refusal;
  if (refusal != nullptr && (a->isComplexType() || b->isComplexType())) ErrorMsg(refusal);
}

void compare_on_device(CompareOp op, Tensor* a, Tensor* b, Tensor* out) {
  if (a->isCPU()) {
    cpu_compare_templates(op, a, b, out);
  } else if (a->isGPU()) {
    gpu_compare_templates(op, a, b, out);
  }
}

}  // namespace

// Returns the common shape of three operands and fills `g` with the axes and strides to walk them
// together. For a = {3, 1}, b = {1, 4} and an empty c the shape is {3, 4}, with strides {1, 0} for
// a, {0, 1} for b and {0, 0} for c.
std::vector<int64_t> broadcast_shape(const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                                     const std::vector<int64_t>& c, element::BroadcastGeometry& g) {
  const size_t ra = a.size(), rb = b.size(), rc = c.size(), rank = std::max({ra, rb, rc});
  std::vector<int64_t> shape(rank);
  int64_t ea[element::kMaxBroadcastAxes], eb[element::kMaxBroadcastAxes], ec[element::kMaxBroadcastAxes];
  for (size_t d = 0; d < rank; ++d) {
    // Shapes are aligned at their last axis and padded with 1 in front: at rank 3, {4, 5} reads as
    // {1, 4, 5}, since d = 0 gives 0 + 2 < 3 and d = 1 picks a[0].
    ea[d] = d + ra >= rank ? a[d + ra - rank] : 1;
    eb[d] = d + rb >= rank ? b[d + rb - rank] : 1;
    ec[d] = d + rc >= rank ? c[d + rc - rank] : 1;
    // An extent other than 1 wins, 0 among them.
    shape[d] = 1;
    for (const int64_t e : {ea[d], eb[d], ec[d]}) {
      if (e == 1) continue;
      // Two extents that are both different from 1 must agree, so 0 against 1 yields 0 but 0
      // against 3 is refused.
      if (shape[d] != 1 && shape[d] != e) ErrorMsg("cannot broadcast!", KELTO_HERE);
      shape[d] = e;
    }
  }
  // Strides of each operand's own dense layout, 0 along its repeated axes;
  // axes of extent 1 drop out and neighbours that walk as one merge.
  int64_t sa = 1, sb = 1, sc = 1;
  int64_t stride_a[element::kMaxBroadcastAxes], stride_b[element::kMaxBroadcastAxes],
      stride_c[element::kMaxBroadcastAxes];
  // Runs from the last axis backwards because an axis's stride is the product of the extents after
  // it. Each product uses the operand's own extents, not the common shape, as the operand's buffer
  // holds no repeated elements.
  for (size_t d = rank; d-- > 0;) {
    stride_a[d] = ea[d] == 1 ? 0 : sa;
    stride_b[d] = eb[d] == 1 ? 0 : sb;
    stride_c[d] = ec[d] == 1 ? 0 : sc;
    sa *= ea[d];
    sb *= eb[d];
    sc *= ec[d];
  }
  g.axes = 0;
  // Axes go in from outermost to innermost, the order in which neighbouring ones can be merged.
  for (size_t d = 0; d < rank; ++d) g.push_axis(shape[d], stride_a[d], stride_b[d], stride_c[d]);
  return shape;
}

std::vector<int64_t> broadcast_shape(const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                                     element::BroadcastGeometry& g) {
  // An empty third shape reads as extent 1 on every axis, so it neither changes the result nor
  // causes a refusal.
  return broadcast_shape(a, b, {}, g);
}

// Runs the equal-shape form into a caller-supplied C, which may be A itself for in-place work. No
// operand is cast here, so dtypes must already suit the kernel.
void run_dense(BinaryOp op, Tensor* A, Tensor* B, Tensor* C, const BinaryParams& params) {
  const BinaryKernels& k = kernels_of(op);
  k.check_dense(A, B, C);
  if (A->isCPU()) {
    k.host(A, B, C, params);
  } else if (A->isGPU()) {
    k.gpu(A, B, C, params);
  }
}

// Allocates and returns a new tensor that the caller owns. All checks come before the casts and
// the allocation, so a refused call does no conversion work.
Tensor* binary(BinaryOp op, Tensor* a, Tensor* b, Shapes shapes) {
  const BinaryKernels& k = kernels_of(op);
  const int64_t dtype = k.result_dtype(a->dtype, b->dtype);
  CheckDev(b->device);
  CheckDev(a->device);
  if (a->device != b->device) refuse_mixed_devices(KELTO_HERE);
  // The equal-shape form: the operation's own checks decide (the result has
  // the left operand's shape and device).
  const bool dense = shapes == Shapes::kEqual || same_shape(a, b);
  element::BroadcastGeometry geometry;
  std::vector<int64_t> shape;
  if (dense) {
    k.check_dense(a, b, a);
  } else {
    // The broadcast path skips check_dense, whose shape rule would reject these operands, so the
    // type refusal has to be made separately.
    k.refuse_types(a, b);
    shape = broadcast_shape(a->shape, b->shape, geometry);
  }
  // The right operand is cast first, so a refused cast of either reports in a
  // fixed order.
  std::unique_ptr<Tensor> b_keep, a_keep;
  Tensor* B = operand_in(b, dtype, b_keep);
  Tensor* A = operand_in(a, dtype, a_keep);
  // The dense result takes the left operand's shape, which for power may differ from the
  // exponent's. The unique_ptr frees it should a kernel throw.
  auto C = std::make_unique<Tensor>(dense ? a->shape : shape, Tensor::option_code(dtype, a->device));
  if (dense && a->isCPU()) {
    k.host(A, B, C.get(), BinaryParams{});
  } else if (dense) {
    k.gpu(A, B, C.get(), BinaryParams{});
  } else {
    run_broadcast(op, geometry, A, B, C.get());
  }
  return C.release();
}

// Compares into a caller-supplied `out`; unlike compare(), it does not apply the complex refusal
// for orderings.
void run_compare_dense(CompareOp op, Tensor* a, Tensor* b, Tensor* out) {
  checkCompatibility(a, b, out, location_of(op, __LINE__));
  compare_on_device(op, a, b, out);
}

// Operands keep their own dtypes all the way to the kernel; only the result's dtype is fixed, as
// bool.
Tensor* compare(CompareOp op, Tensor* a, Tensor* b, Shapes shapes) {
  refuse_complex_ordering(op, a, b);
  CheckDev(a->device);
  const bool dense = shapes == Shapes::kEqual || same_shape(a, b);
  element::BroadcastGeometry geometry;
  std::vector<int64_t> shape;
  if (dense) {
    checkCompatibility(a, b, location_of(op, __LINE__));
  } else {
    if (a->device != b->device) refuse_mixed_devices(location_of(op, __LINE__));
    shape = broadcast_shape(a->shape, b->shape, geometry);
  }
  auto out = std::make_unique<Tensor>(dense ? a->shape : shape, Tensor::option_code(kBool, a->device));
  if (dense) {
    compare_on_device(op, a, b, out.get());
  } else if (a->isCPU()) {
    cpu_broadcast_compare_templates(op, geometry, a, b, out.get());
  } else {
    gpu_broadcast_compare_templates(op, geometry, a, b, out.get());
  }
  return out.release();
}

// Picks from x or y under cond, broadcasting all three together. Only x and y take part in the
// dtype promotion; cond is brought to bool on its own.
Tensor* choose(Tensor* cond, Tensor* x, Tensor* y) {
  std::unique_ptr<Tensor> cond_keep;
  Tensor* C = operand_in(cond, kBool, cond_keep);
  element::BroadcastGeometry geometry;
  // The shapes are combined before the devices are checked, so operands wrong in both respects
  // report the shape error.
  const std::vector<int64_t> shape = broadcast_shape(C->shape, x->shape, y->shape, geometry);
  check_where_devices(C, x, y, KELTO_HERE);
  const int64_t dtype = tensorT::promoteTypes(x->dtype, y->dtype);
  std::unique_ptr<Tensor> x_keep, y_keep;
  Tensor* X = operand_in(x, dtype, x_keep);
  Tensor* Y = operand_in(y, dtype, y_keep);
  auto out = std::make_unique<Tensor>(shape, Tensor::option_code(dtype, x->device));
  // An extent of 0 survives broadcasting, for example {0, 1} with {1, 3} gives {0, 3}, and such a
  // result is returned without calling a kernel.
  if (out->Size() == 0) return out.release();
  if (out->isCPU()) {
    cpu_broadcast_where_templates(geometry, C, X, Y, out.get());
  } else {
    gpu_broadcast_where_templates(geometry, C, X, Y, out.get());
  }
  return out.release();
}

}  // namespace elementwise
}  // namespace kelto
