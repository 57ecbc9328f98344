/*
 * Computes matrix, batched and Kronecker products, tensor contraction, complex parts, and
 * Hermitian eigenvectors and eigenvalues with a gradient. The entry points test their operands
 * first, because the kernels and index loops below them rely on matching extents, and then branch
 * to a CPU or GPU path. Larger operations reduce to smaller ones: tensordot ends in one
 * mult2D_templates call, matmul4D_templates on the GPU in a 3-D batched product, and eigvalsh_grad
 * in eigh followed by bmm_templates. Some functions reshape the caller's operands in place while
 * they run, so those tensors must not be used concurrently. Tensors returned as raw pointers
 * belong to the caller.
 */
#include "tensor/tensor_utils_linalg.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/cpu/cpu_linalg.h"
#include "hardware/cpu/cpu_reduce.h"
#include "hardware/cpu/cpu_reduce_element.h"
#include "hardware/elementwise/element_ops.h"
#include "hardware/elementwise/kron_offsets.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_linalg.h"
#include "tensor/device_context.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_reduce.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace {

// Depends on the numeric order of the dtype codes: a code placed between kFloat32 and kComplex128
// goes straight to the GPU product kernels instead of through float64 copies.
bool is_gpu_blas_dtype(int64_t dtype) { return dtype >= kFloat32 && dtype <= kComplex128; }

std::string extent_text(int64_t v) { return std::to_string(v); }

// Runs `product` on float64 copies of a, b and out (the copy of out carries
// its values, so accumulation works) and converts the result back into out.
template <typename Product>
void through_float64(Tensor* a, Tensor* b, Tensor* out, Product product) {
  // The three copies live until this function returns. float64 represents integers exactly up to
  // 2^53 in magnitude, so integer inputs and sums beyond that are rounded.
  std::unique_ptr<Tensor> a64(a->toDtype(kFloat64, true));
  std::unique_ptr<Tensor> b64(b->toDtype(kFloat64, true));
  std::unique_ptr<Tensor> out64(out->toDtype(kFloat64, true));
  product(a64.get(), b64.get(), out64.get());
  // The product wrote to out64 alone; without this conversion the caller's out would keep its old
  // values.
  out64->CopyToTargetWithDtype(out, out->dtype, false);
}

// Runs a host-only step on host copies of GPU tensors and copies `result` back.
template <typename Step>
void on_host(Tensor* in, Tensor* result, Step step) {
  // With both tensors on the host, the step works directly on the originals and nothing is copied.
  if (in->isCPU() && result->isCPU()) return step(in, result);
  std::unique_ptr<Tensor> host_in(empty_result(in->shape, 0, in->dtype));
  std::unique_ptr<Tensor> host_result(empty_result(result->shape, 0, result->dtype));
  copyTensor_with_dtypes(in, host_in.get());
  // The old contents of result go to the host as well, since a step may update it in place; the
  // scaling step in eigvalsh_grad multiplies values already there.
  copyTensor_with_dtypes(result, host_result.get());
  step(host_in.get(), host_result.get());
  copyTensor_with_dtypes(host_result.get(), result);
}

// The shape of op(X) from the last two extents of X.
std::pair<int64_t, int64_t> op_shape(Tensor* x, int transposed) {
  // Counting from the back lets one function serve 2-D, 3-D and 4-D operands. x needs at least two
  // dimensions.
  const int64_t r = x->shape[x->ndim - 2];
  const int64_t c = x->shape[x->ndim - 1];
  return transposed ? std::make_pair(c, r) : std::make_pair(r, c);
}

// Batched operands: op(a) [m, k], op(b) [k, n] and out [m, n] in the last two
// axes, and one element type for all three.
void check_batched_product(Tensor* a, int ta, Tensor* b, int tb, Tensor* out, int rank) {
  // The ranks of a and b must be tested by the caller before this runs, since the loop below
  // indexes their shapes up to rank - 2; the rank of out is tested here.
  if (!sameDtype(a, b) || !sameDtype(a, out)) ErrorMsg("Tensors in different data type");
  if (out->ndim != rank) ErrorMsg("The result of a batched product needs " + std::to_string(rank) + " dimensions");
  // Leading extents must be equal; an extent of 1 is not broadcast.
  for (int d = 0; d < rank - 2; ++d) {
    if (b->shape[d] != a->shape[d] || out->shape[d] != a->shape[d]) {
      ErrorMsg("Batched product operands need equal leading extents, got " + printVector(a->shape) + "," +
               printVector(b->shape) + "and " + printVector(out->shape));
    }
  }
  // Example: a [2, 3, 4] with ta = 1 gives m = 4 and k = 3, so with tb = 0 b must be [2, 3, n] and
  // out [2, 4, n].
  const auto [m, k] = op_shape(a, ta);
  const auto [k2, n] = op_shape(b, tb);
  const auto [m2, n2] = op_shape(out, 0);
  if (k != k2 || m != m2 || n != n2) {
    ErrorMsg("Incompatible dims, op(A) is [" + extent_text(m) + ", " + extent_text(k) + "], op(B) is [" +
             extent_text(k2) + ", " + extent_text(n) + "] and C is [" + extent_text(m2) + ", " + extent_text(n2) + "]");
  }
}

// Steps 1-3 of the batched product on 3-D operands.
void bmm_on_device(Tensor* a, int ta, Tensor* b, int tb, Tensor* out) {
  // Host kernels receive the operands in whatever dtype they have; the float64 detour below
  // concerns the GPU alone.
  if (a->isCPU()) return cpu_bmm_templates(a, ta, b, tb, out);
  if (!a->isGPU()) ErrorMsg("Invalid device");
  if (is_gpu_blas_dtype(a->dtype)) return gpu_bmm_templates(a, ta, b, tb, out);
  through_float64(a, b, out, [&](Tensor* a64, Tensor* b64, Tensor* out64) { gpu_bmm_templates(a64, ta, b64, tb, out64); });
}

// Restores a tensor's shape when the scope ends.
class ShapeRestorer {
 public:
  // Holds a plain pointer, so the tensor must outlive this object, and its element count must
  // still match the saved shape when the scope ends. The destructor also runs when an exception
  // leaves the scope.
  explicit ShapeRestorer(Tensor* t) : t_(t), shape_(t->shape) {}
  ~ShapeRestorer() { t_->reshape_(shape_); }
  // A copy would reset the shape a second time, at the end of its own lifetime.
  ShapeRestorer(const ShapeRestorer&) = delete;
  ShapeRestorer& operator=(const ShapeRestorer&) = delete;
  const std::vector<int64_t>& shape() const { return shape_; }

 private:
  Tensor* t_;
  std::vector<int64_t> shape_;
};

}  // namespace

// ---- two-dimensional products and row sums

void mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate) {
  if (!sameDevice(A, B) || !sameDevice(A, C)) ErrorMsg("Tensors in different devices", KELTO_HERE);
  // The kernels read all three buffers in A's element type.
  if (!sameDtype(A, B) || !sameDtype(A, C)) ErrorMsg("Tensors in different data type", KELTO_HERE);
  if (A->ndim != 2 || B->ndim != 2) ErrorMsg("Only 2D tensors", KELTO_HERE);
  const int64_t a0 = A->shape[0], a1 = A->shape[1], b0 = B->shape[0], b1 = B->shape[1];
  const bool ta = transA != 0, tb = transB != 0;
  // inner_a and inner_b are the summed extents, m and n the ones that survive. Example: A [3, 2]
  // with transA = 1 and B [3, 5] with transB = 0 give inner extents 3 and 3, m = 2 and n = 5, so C
  // must be [2, 5].
  const int64_t inner_a = ta ? a0 : a1;
  const int64_t inner_b = tb ? b1 : b0;
  const int64_t m = ta ? a1 : a0;
  const int64_t n = tb ? b0 : b1;
  // The rank of C is tested first, so its two extents are read just when they exist.
  const bool c_fits = C->ndim == 2 && C->shape[0] == m && C->shape[1] == n;
  if (inner_a != inner_b || !c_fits) {
    const std::string a_part = std::string(ta ? "shape[0] " : "shape[1] ") + extent_text(inner_a);
    const std::string b_part = std::string(tb ? "shape[1] " : "shape[0] ") + extent_text(inner_b);
    const std::string lead = (!ta && !tb) ? "Incompatible dims,input A " : "Incompatible dims, input A ";
    ErrorMsg(lead + a_part + " should equal to input B " + b_part + " .", KELTO_HERE);
  }
  if (A->isCPU()) return cpu_mult2D_templates(A, transA, B, transB, C, accumulate);
  if (!A->isGPU()) return;
  if (is_gpu_blas_dtype(A->dtype)) return gpu_mult2D_templates(A, transA, B, transB, C, accumulate);
  through_float64(A, B, C, [&](Tensor* a64, Tensor* b64, Tensor* c64) {
    gpu_mult2D_templates(a64, transA, b64, transB, c64, accumulate);
  });
}

// Sums a matrix over axis and leaves a vector along the other one. For in [2, 3], axis 0 needs out
// of length 3 and axis 1 needs length 2, which is the 1 - axis lookup below.
void reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate) {
  if (!sameDtype(in, out)) ErrorMsg("Tensors in different data type", KELTO_HERE);
  if (!sameDevice(in, out)) ErrorMsg("Tensors in different devices", KELTO_HERE);
  // Together the two conditions force in to be 2-D and out to be 1-D, which makes the
  // single-extent test on the next line sufficient.
  if (in->ndim != out->ndim + 1 || in->ndim != 2) ErrorMsg("Incorrect dims", KELTO_HERE);
  if ((axis != 0 && axis != 1) || out->shape[0] != in->shape[1 - axis]) ErrorMsg("Incompatible dims", KELTO_HERE);
  if (in->isCPU()) return cpu_reduce_sum2D_templates(in, out, axis, accumulate);
  if (in->isGPU()) gpu_reduce_sum2D_templates(in, out, axis, accumulate);
}

namespace {

// C[i][j] = A[i][j] + b[j] on host tensors.
void add_row_to_every_row(Tensor* A, Tensor* b, Tensor* C) {
  // Turns the run-time dtype into the compile-time type T, so one loop serves the dispatched
  // element types. The caller has already made sure that b and C share A's dtype.
  dispatch_dtype_or_throw(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = static_cast<const T*>(A->getRawData());
    const T* row = static_cast<const T*>(b->getRawData());
    T* c = static_cast<T*>(C->getRawData());
    const int64_t rows = A->shape[0], cols = A->shape[1];
    for (int64_t i = 0; i < rows; ++i) {
      // Each output element depends on the input element at the same position, so C may share A's
      // buffer. The indexing assumes row-major data without gaps.
      for (int64_t j = 0; j < cols; ++j) c[i * cols + j] = reduce_element::add(a[i * cols + j], row[j]);
    }
  });
}

}  // namespace

// Adds the vector b to each row of A. b must have exactly as many elements as A has columns: A [4,
// 3] takes b [3], and a length of 1 is not stretched.
void sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C) {
  if (!sameDevice(A, b) || !sameDevice(A, C)) ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!sameDtype(A, b) || !sameDtype(A, C)) ErrorMsg("Tensors in different data type", KELTO_HERE);
  if (A->ndim != 2 || b->ndim != 1 || C->ndim != 2) ErrorMsg("sum2D_rowwise dims");
  if (!sameShape(A, C) || b->shape[0] != A->shape[1]) ErrorMsg("Incompatible dims", KELTO_HERE);
  if (A->isCPU()) return add_row_to_every_row(A, b, C);
  gpu_sum2D_rowwise_templates(A, b, C);
}

// ---- tensor contraction

namespace {

// A copy of t with its axes reordered (extent i of the result is extent
// perm[i] of t).
Tensor* permuted_copy(Tensor* t, const std::vector<int>& perm) {
  // With the length equal to the rank and no axis taken twice, perm must name every axis once.
  // Example: t [2, 3, 4] with perm {2, 0, 1} gives a result of [4, 2, 3].
  if (perm.size() != static_cast<size_t>(t->ndim)) {
    ErrorMsg("permute size " + std::to_string(perm.size()) + " not equal to tensor shape " + std::to_string(t->ndim),
             KELTO_HERE);
  }
  std::vector<bool> taken(t->ndim, false);
  std::vector<int64_t> shape;
  std::vector<int32_t> axes;
  for (int p : perm) {
    const int axis = maybe_warp_dim(p, t->ndim);
    // Duplicates are tested on the index returned by maybe_warp_dim, not on p itself, so two
    // spellings of one axis are caught as well.
    if (taken[axis]) ErrorMsg("dim " + std::to_string(p) + " is not valid ", KELTO_HERE);
    taken[axis] = true;
    shape.push_back(t->shape[axis]);
    axes.push_back(axis);
  }
  std::unique_ptr<Tensor> result(empty_result(shape, t->device, t->dtype));
  permute_into(t, result.get(), axes);
  return result.release();
}

// Maps axes to non-negative indices, so later comparisons with loop counters work. For rank 3, -1
// becomes 2 and -3 becomes 0, while 3 and -4 are rejected.
std::vector<int> normalised_axes(const std::vector<int64_t>& axes, Tensor* t) {
  const int64_t n = t->ndim > 0 ? t->ndim : 1;
  std::vector<int> result;
  for (int64_t a : axes) {
    if (a < -n || a > n - 1) ErrorMsg("Not valid dim.");
    result.push_back(static_cast<int>(a < 0 ? a + n : a));
  }
  return result;
}

// Sums an operand over one axis, keeping it with extent 1, in its own dtype.
void sum_away(std::unique_ptr<Tensor>& operand, int axis) {
  // The axis stays in place with extent 1, so axis numbers computed from the original tensor
  // remain valid for later pairs and for the permutation.
  std::unique_ptr<Tensor> summed(operand->sum_templates({axis}, true));
  // The sum may come back in another dtype; converting it keeps both operands equal in type, as
  // mult2D_templates demands.
  if (summed->dtype != operand->dtype) summed.reset(summed->toDtype(operand->dtype, true));
  operand = std::move(summed);
}

}  // namespace

// Contracts A and B over paired axes by turning the job into one matrix product. Free axes of A
// come first in the result, then those of B, each group in its original order. An axis pair in
// which one side has extent 1 is broadcast.
Tensor* tensordot(Tensor* A, Tensor* B, std::vector<int64_t>& axesA, std::vector<int64_t>& axesB) {
  if (axesA.size() != axesB.size()) ErrorMsg("tensordot needs as many axes of B as of A");
  if (!sameDtype(A, B)) ErrorMsg("Tensors in different data type");
  const std::vector<int> ca = normalised_axes(axesA, A);
  const std::vector<int> cb = normalised_axes(axesB, B);
  // The contraction works on copies because sum_away and the permutation replace their operand; A
  // and B keep their data and shape.
  std::unique_ptr<Tensor> a(A->clone_with_dtypes());
  std::unique_ptr<Tensor> b(B->clone_with_dtypes());

  int64_t K = 1;
  for (size_t j = 0; j < ca.size(); ++j) {
    const int64_t ea = A->shape[ca[j]], eb = B->shape[cb[j]];
    if (eb == 1) {
      // A single B value meets all of A along this axis, so it can be factored out and A summed
      // beforehand. Example: A [2, 3] and B [1, 5] over axes 1 and 0 turn a into [2, 1], K stays
      // 1, and the result is [2, 5].
      sum_away(a, ca[j]);
    } else if (ea == 1) {
      sum_away(b, cb[j]);
    } else if (ea != eb) {
      ErrorMsg("tensordot: paired axes " + std::to_string(ca[j]) + " and " + std::to_string(cb[j]) +
               " have extents " + std::to_string(ea) + " and " + std::to_string(eb));
    } else {
      // K collects just the pairs with equal extents; broadcast pairs have extent 1 on both sides
      // by now and would not change it.
      K *= ea;
    }
  }
  auto contracted = [](const std::vector<int>& axes, int d) {
    return axes.empty() || std::find(axes.begin(), axes.end(), d) != axes.end();
  };
  std::vector<int> perm_a, perm_b;
  std::vector<int64_t> out_shape;
  int64_t M = 1, N = 1;
  for (int d = 0; d < A->ndim; ++d) {
    if (!contracted(ca, d)) {
      perm_a.push_back(d);
      M *= A->shape[d];
      out_shape.push_back(A->shape[d]);
    }
  }
  // Contracted axes go last in A and first in B, in the same pair order, so column k of A and row
  // k of B stand for the same index combination. Example: A [2, 3, 4] and B [4, 3, 5] with axes
  // {1, 2} and {1, 0} give perm_a {0, 1, 2}, perm_b {1, 0, 2} and K = 12; the matrices are [2, 12]
  // and [12, 5].
  perm_a.insert(perm_a.end(), ca.begin(), ca.end());
  perm_b.assign(cb.begin(), cb.end());
  for (int d = 0; d < B->ndim; ++d) {
    if (!contracted(cb, d)) {
      perm_b.push_back(d);
      N *= B->shape[d];
      out_shape.push_back(B->shape[d]);
    }
  }
  a.reset(permuted_copy(a.get(), perm_a));
  a->reshape_(infer_final_reshape(a.get(), {static_cast<int>(M), static_cast<int>(K)}));
  b.reset(permuted_copy(b.get(), perm_b));
  b->reshape_(infer_final_reshape(b.get(), {static_cast<int>(K), static_cast<int>(N)}));
  std::unique_ptr<Tensor> result(empty_result({M, N}, A->device, A->dtype));
  mult2D_templates(a.get(), 0, b.get(), 0, result.get(), 0);
  // M and N are the products of the free extents, so the element count matches and the product
  // already lies in the right order.
  result->reshape_(out_shape);
  return result.release();
}

// ---- batched products

void bmm_templates(Tensor* a, int ta, Tensor* b, int tb, Tensor* out) {
  if (!sameDevice(a, b) || !sameDevice(a, out)) ErrorMsg("Tensors in different devices");
  // Ranks must be settled before check_batched_product, which indexes a and b by the rank it is
  // given.
  if (a->ndim != 3 || b->ndim != 3) ErrorMsg("Only 3D tensors");
  check_batched_product(a, ta, b, tb, out, 3);
  bmm_on_device(a, ta, b, tb, out);
}

void matmul4D_templates(Tensor* a, int ta, Tensor* b, int tb, Tensor* out) {
  if (!sameDevice(a, b) || !sameDevice(a, out)) ErrorMsg("Tensors in different devices");
  if (a->ndim != 4 || b->ndim != 4) ErrorMsg("Only 4D tensors");
  check_batched_product(a, ta, b, tb, out, 4);
  if (a->isCPU()) return cpu_mult4D_templates(a, ta, b, tb, out);
  if (!a->isGPU()) ErrorMsg("Invalid device");
  // The count is formed in 64 bits and tested before any reshape, so an oversized batch is
  // rejected with the operands still in their 4-D shape.
  const int64_t batch = a->shape[0] * a->shape[1];
  if (batch > INT32_MAX) ErrorMsg("matmul: the batch extents multiply past 2^31 - 1");
  // One batched call covers all matrices: the operands are viewed as 3-D.
  ShapeRestorer keep_a(a), keep_b(b), keep_out(out);
  // Merging the two leading axes keeps the row-major order of the matrices: [2, 3, 4, 5] becomes
  // six matrices of [4, 5]. The restorers saved the 4-D shapes before this loop and put them back
  // when the function ends.
  for (Tensor* t : {a, b, out}) t->reshape_({batch, t->shape[2], t->shape[3]});
  bmm_on_device(a, ta, b, tb, out);
}

// ---- complex parts

void conjugate_templates_impl(Tensor* src, Tensor* dst) {
  if (src->dtype != dst->dtype) ErrorMsg("Not same data type for conjugate().");
  if (!sameSize(src, dst)) ErrorMsg("Tensors with different size : A " + showTensorShape(src) + " B: " + showTensorShape(dst));
  if (src->isCPU() && dst->isCPU()) return cpu_conjugate_templates_impl(src, dst);
  gpu_conjugate_templates_impl(src, dst);
}

namespace {

// Writes one component of a complex tensor to a new tensor of the same shape, whose dtype is the
// real counterpart, for example float32 for complex64. The input is left unchanged.
Tensor* complex_part(Tensor* in, bool real_part) {
  if (!in->isComplexType()) {
    ErrorMsg(std::string(real_part ? "real" : "imag") + "() is not valid for non-complex tensor.");
  }
  std::unique_ptr<Tensor> result(empty_result(in->shape, in->device, real_dtype_of(in->dtype)));
  if (in->isCPU()) {
    real_part ? cpu_real(in, result.get()) : cpu_imag(in, result.get());
  } else {
    real_part ? gpu_real(in, result.get()) : gpu_imag(in, result.get());
  }
  return result.release();
}

}  // namespace

Tensor* real(Tensor* in) { return complex_part(in, true); }
Tensor* imag(Tensor* in) { return complex_part(in, false); }

// Reduces a complex *y to its real part when x is not complex, and otherwise returns *y itself. In
// the first case the old tensor is deleted, so *y must be heap-allocated and owned by the caller,
// who has to continue with the returned pointer because *y no longer refers to a live tensor.
Tensor* handle_r_to_c(Tensor* x, Tensor** y) {
  if (x->isComplexType() || !(*y)->isComplexType()) return *y;
  Tensor* part = real(*y);
  delete *y;
  return part;
}

// ---- Kronecker product

using element::conj_element;
using element::KronOffsets;

// The element of A and of B behind output position j (aligned rank R).
inline KronOffsets kron_offsets(int64_t j, int rank, const std::vector<int32_t>& out_strides,
                                const std::vector<int64_t>& b_shape, const std::vector<int32_t>& a_strides,
                                const std::vector<int32_t>& b_strides) {
  // All ranks must be aligned beforehand, since one axis number indexes the output strides, B's
  // shape and both operands' strides. In one dimension, with A of length 2 and B of length 3,
  // output position 4 comes from A[1] and B[1], because 4 = 1 * 3 + 1.
  return element::kron_offsets(j, rank, out_strides.data(), b_shape.data(), a_strides.data(), b_strides.data());
}

// The primary template is declared without a body, so a Context can be used just where a
// specialisation exists.
template <typename T, typename Context>
struct KronOpFunctor;

template <typename T>
struct KronOpFunctor<T, device::CPUDeviceContext> {
  void operator()(const device::CPUDeviceContext&, Tensor* A, Tensor* B, Tensor* out) const {
    const T* a = static_cast<const T*>(A->getRawData());
    const T* b = static_cast<const T*>(B->getRawData());
    T* o = static_cast<T*>(out->getRawData());
    for (int64_t j = 0; j < out->numel; ++j) {
      const KronOffsets off = kron_offsets(j, out->ndim, out->strides, B->shape, A->strides, B->strides);
      // Each output position is computed independently from one element of each operand, so no
      // clearing of the output is needed.
      o[j] = reduce_element::mul(a[off.a], b[off.b]);
    }
  }
};

template <typename T, typename Context>
struct KronGradOpFunctor;

template <typename T>
struct KronGradOpFunctor<T, device::CPUDeviceContext> {
  // Every (A, B) pair meets once in the product: the scratch rows hold
  // conj(other operand) x G per pair and sum into the gradient.
  void operator()(const device::CPUDeviceContext&, Tensor* G, Tensor* A, Tensor* B, Tensor* dA, Tensor* dB) const {
    const int64_t nA = A->numel, nB = B->numel;
    const T* g = static_cast<const T*>(G->getRawData());
    const T* a = static_cast<const T*>(A->getRawData());
    const T* b = static_cast<const T*>(B->getRawData());
    // The scratch has as many elements as G, and every slot is written exactly once, so it needs
    // no initial zeroing. A null dA or dB skips its scratch and the work for it.
    std::unique_ptr<Tensor> TA(dA ? empty_result({nA, nB}, A->device, A->dtype) : nullptr);
    std::unique_ptr<Tensor> TB(dB ? empty_result({nB, nA}, B->device, B->dtype) : nullptr);
    for (int64_t j = 0; j < G->numel; ++j) {
      const KronOffsets off = kron_offsets(j, G->ndim, G->strides, B->shape, A->strides, B->strides);
      // Rows of TA follow the elements of A, rows of TB those of B. Example: A = {2, 3}, B = {10,
      // 20} and G all ones fill both rows of TA with {10, 20}, so dA is {30, 30}; both rows of TB
      // hold {2, 3}, so dB is {5, 5}.
      if (TA) static_cast<T*>(TA->getRawData())[off.a * nB + off.b] = reduce_element::mul(conj_element(b[off.b]), g[j]);
      if (TB) static_cast<T*>(TB->getRawData())[off.b * nA + off.a] = reduce_element::mul(conj_element(a[off.a]), g[j]);
    }
    for (auto [scratch, grad] : {std::make_pair(TA.get(), dA), std::make_pair(TB.get(), dB)}) {
      if (grad == nullptr) continue;
      ShapeRestorer keep(grad);
      // Summing axis 1 of the scratch leaves one value per row, so the gradient is viewed as a
      // flat vector for the reduction and gets its shape back at the end of the iteration.
      grad->reshape_({grad->numel});
      ReduceDescriptor2 rd({1}, false, scratch->device);
      rd.build_shape(scratch->shape);
      sum_templates(scratch, grad, &rd);
    }
  }
};

namespace {

// Shapes are aligned at their last axis, missing leading extents count as 1, and extents multiply
// per axis. Example: A [2, 3] and B [4] give [2, 12].
std::vector<int64_t> kron_shape(Tensor* A, Tensor* B) {
  const int rank = std::max(A->ndim, B->ndim);
  std::vector<int64_t> shape(rank);
  for (int k = 0; k < rank; ++k) {
    const int64_t ea = k < rank - A->ndim ? 1 : A->shape[k - (rank - A->ndim)];
    const int64_t eb = k < rank - B->ndim ? 1 : B->shape[k - (rank - B->ndim)];
    shape[k] = ea * eb;
  }
  return shape;
}

// Names the operand of the product whose gradient is wanted.
enum class KronGrad { kFirst, kSecond };

Tensor* kron_grad(Tensor* G, Tensor* A, Tensor* B, KronGrad which) {
  if (!sameDtype(G, A) || !sameDtype(G, B)) ErrorMsg("Not same data type for kron_grad()");
  if (!sameDevice(G, A) || !sameDevice(G, B)) ErrorMsg("Not same device for kron_grad()");
  // This equality guarantees that G holds one element per pair of A and B elements, which the
  // offsets and the scratch layout of the gradient depend on.
  if (G->shape != kron_shape(A, B)) {
    ErrorMsg("The gradient of kron() must have the product's shape " + printVector(kron_shape(A, B)) + "but has " +
             printVector(G->shape));
  }
  ShapeRestorer keep_a(A), keep_b(B);
  UnsqueezeTo_(A, G->ndim);
  UnsqueezeTo_(B, G->ndim);
  Tensor* operand = which == KronGrad::kFirst ? A : B;
  // The restorers recorded the shapes before the ranks were raised, so the gradient is allocated
  // in the operand's own shape, without added axes. The reference stays valid because the
  // restorers live to the end of the function.
  const std::vector<int64_t>& own_shape = which == KronGrad::kFirst ? keep_a.shape() : keep_b.shape();
  std::unique_ptr<Tensor> grad(empty_result(own_shape, operand->device, operand->dtype));
  {
    // The inner block ends this restorer before the release below, so the gradient is handed out
    // in the operand's own shape and not in the aligned one.
    ShapeRestorer keep_grad(grad.get());
    UnsqueezeTo_(grad.get(), G->ndim);
    // Just one of dA and dB is set, so the CPU functor builds a single scratch tensor.
    Tensor* dA = which == KronGrad::kFirst ? grad.get() : nullptr;
    Tensor* dB = which == KronGrad::kSecond ? grad.get() : nullptr;
    if (A->isCPU()) {
      dispatch_dtype_or_throw(A->dtype, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KronGradOpFunctor<T, device::CPUDeviceContext>()(device::CPUDeviceContext(), G, A, B, dA, dB);
      });
    } else if (which == KronGrad::kFirst) {
      gpu_kron_grad1_templates(G, A, B, grad.get());
    } else {
      gpu_kron_grad2_templates(G, A, B, grad.get());
    }
  }
  return grad.release();
}

}  // namespace

Tensor* kron_templates(Tensor* A, Tensor* B) {
  if (A->dtype != B->dtype) ErrorMsg("Not same data type for kron()");
  if (!sameDevice(A, B)) ErrorMsg("Not same device for kron()");
  const std::vector<int64_t> shape = kron_shape(A, B);
  std::unique_ptr<Tensor> out(empty_result(shape, A->device, A->dtype));
  ShapeRestorer keep_a(A), keep_b(B);
  const int rank = static_cast<int>(shape.size());
  // Both operands need the output's rank, because the offset computation walks all shapes and
  // strides with the same axis number. Their original shapes return when the restorers go out of
  // scope.
  UnsqueezeTo_(A, rank);
  UnsqueezeTo_(B, rank);
  if (A->isCPU()) {
    dispatch_dtype_or_throw(A->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      KronOpFunctor<T, device::CPUDeviceContext>()(device::CPUDeviceContext(), A, B, out.get());
    });
  } else {
    gpu_kron_templates(A, B, out.get());
  }
  return out.release();
}

Tensor* kron_grad_t1_templates(Tensor* G, Tensor* A, Tensor* B) { return kron_grad(G, A, B, KronGrad::kFirst); }
Tensor* kron_grad_t2_templates(Tensor* G, Tensor* A, Tensor* B) { return kron_grad(G, A, B, KronGrad::kSecond); }

// ---- Hermitian eigen-solvers

namespace {

// The batch extent of a checked [n, n] or [b, n, n] input.
int64_t checked_eigen_input(Tensor* in, const char* name) {
  if (!in->isComplexType() && !in->isFloatingType()) {
    ErrorMsg(std::string("'") + name + "' only supports float or complex.");
  }
  // The rank test comes before the next line, which reads the last two extents.
  if (in->ndim != 2 && in->ndim != 3) ErrorMsg(std::string(name) + " need input of 2-dim or 3-dim.");
  if (in->shape[in->ndim - 1] != in->shape[in->ndim - 2]) ErrorMsg("Last two dim of input should be same.");
  if (!in->isCPU() && !in->isGPU()) ErrorMsg("Invalid device");
  // A single matrix counts as a batch of one, so the solvers below can allocate their results with
  // a batch axis in both cases.
  return in->ndim == 3 ? in->shape[0] : 1;
}

}  // namespace

// Returns the eigenvectors alone, in the shape of the input, as the columns of each matrix;
// eigvalsh_grad relies on that layout. The solver runs on the host even for GPU input, and the
// result is copied back to the input's device.
Tensor* eigh(Tensor* in) {
  const int64_t batch = checked_eigen_input(in, "eigh");
  const int64_t n = in->shape[in->ndim - 1];
  std::unique_ptr<Tensor> result(empty_result({batch, n, n}, in->device, in->dtype));
  on_host(in, result.get(), [](Tensor* host_in, Tensor* host_out) { cpu_eigvec(host_in, host_out); });
  result->reshape_(in->shape);
  return result.release();
}

// Eigenvalues of a Hermitian matrix are real, so complex input gives a result in the matching real
// dtype. The shape is [b, n] for a batch and [n] for a single matrix.
Tensor* eigvalsh(Tensor* in) {
  const int64_t batch = checked_eigen_input(in, "eigvalsh");
  const int64_t n = in->shape[in->ndim - 1];
  std::unique_ptr<Tensor> result(empty_result({batch, n}, in->device, real_dtype_of(in->dtype)));
  on_host(in, result.get(), [](Tensor* host_in, Tensor* host_out) { cpu_eigvalsh(host_in, host_out); });
  if (in->ndim == 2) result->reshape_({n});
  return result.release();
}

// Pulls an eigenvalue gradient g back to the matrix as V·diag(g)·V^H. With V the identity and g =
// {5, 7}, the result is the diagonal matrix with entries 5 and 7. The eigenvectors are computed
// afresh here, and their column order must match the order of the eigenvalues behind g.
Tensor* eigvalsh_grad(Tensor* g, Tensor* A) {
  const int64_t batch = checked_eigen_input(A, "eigh");
  const int64_t n = A->shape[A->ndim - 1];
  const std::vector<int64_t> g_shape = A->ndim == 3 ? std::vector<int64_t>{batch, n} : std::vector<int64_t>{n};
  if (!sameDevice(g, A)) ErrorMsg("Tensors in different devices");
  if (g->shape != g_shape) {
    ErrorMsg("eigvalsh_grad needs an eigenvalue gradient of shape " + printVector(g_shape) + "but got " +
             printVector(g->shape));
  }
  std::unique_ptr<Tensor> V(eigh(A));
  // bmm_templates accepts 3-D tensors alone, so a single matrix gets a batch axis of 1 here, and
  // the last reshape removes it again.
  V->reshape_({batch, n, n});
  // C = V·diag(g): column j of every matrix scaled by its eigenvalue gradient.
  std::unique_ptr<Tensor> G(g->toDtype(V->dtype, true));
  // The scaling happens in a copy because V is needed unscaled for the conjugate factor.
  std::unique_ptr<Tensor> C(V->clone_with_dtypes());
  on_host(G.get(), C.get(), [&](Tensor* host_g, Tensor* host_c) {
    dispatch_dtype_or_throw(host_c->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      const T* w = static_cast<const T*>(host_g->getRawData());
      T* c = static_cast<T*>(host_c->getRawData());
      for (int64_t k = 0; k < batch; ++k) {
        for (int64_t r = 0; r < n; ++r) {
          // Index j selects both the column and its eigenvalue gradient. Example with n = 3: batch
          // 1, row 2, column 0 is element (1 * 3 + 2) * 3 + 0 = 15 and is multiplied by w[3].
          for (int64_t j = 0; j < n; ++j) c[(k * n + r) * n + j] = reduce_element::mul(c[(k * n + r) * n + j], w[k * n + j]);
        }
      }
    });
  });
  // R = C·(conj V)^T = V·diag(g)·V^H.
  std::unique_ptr<Tensor> W(empty_result(V->shape, V->device, V->dtype));
  // The product flags can transpose but not conjugate, so the conjugate is formed first and the
  // flag 1 for W turns it into V^H.
  conjugate_templates_impl(V.get(), W.get());
  std::unique_ptr<Tensor> R(empty_result(V->shape, A->device, A->dtype));
  bmm_templates(C.get(), 0, W.get(), 1, R.get());
  R->reshape_(A->shape);
  return R.release();
}

}  // namespace kelto
