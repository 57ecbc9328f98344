// Host kernels of tensor-with-tensor arithmetic: scaled sums and differences,
// products, quotients, their broadcasting forms, the row-broadcast sum,
// maximum, minimum and the elementwise power.
#include "hardware/cpu/cpu_two_operand_loops.h"
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/elementwise/element_ops.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// The plain operation takes the flag-free loop; a scaled or accumulating one
// keeps the general formula (it reads C only when accumulating).
template <BinaryOp kOp, typename T, typename General>
void dense_binary(Tensor* A, Tensor* B, Tensor* C, bool plain, const General& general) {
  // All three buffers are read as T and the length comes from A, so B and C must match A in dtype
  // and hold at least as many elements.
  const T* a = data_of<T>(A);
  const T* b = data_of<T>(B);
  T* c = data_of<T>(C);
  if (plain) {
    dense_elements(a, b, c, A->Size(), [](T x, T y) { return binary_element<kOp>(x, y); });
    return;
  }
  // T() takes the place of the old value when not accumulating, so an output that was never filled
  // is not loaded. Element i depends on index i alone, which makes the result independent of how
  // the ranges are split.
  parallel_ranges(A->Size(), [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) c[i] = general(a[i], b[i], general.accumulate ? c[i] : T());
  });
}

// The operation is a template argument, so it is fixed before the loop starts and is not chosen
// again per element.
template <BinaryOp kOp, typename T>
void broadcast_of(const BroadcastGeometry& g, const T* a, const T* b, T* c, int64_t n) {
  broadcast_elements(g, n, a, b, c, [](T x, T y) { return binary_element<kOp>(x, y); });
}

// One body serves both directions. It goes through dispatch_real_dtype, unlike the other kernels
// here, because complex numbers have no ordering to compare by.
template <bool kMaximum>
void extremum(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_real_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    dense_elements(data_of<T>(A), data_of<T>(B), data_of<T>(C), A->Size(),
               [](T x, T y) { return extremum_element<kMaximum>(x, y); });
  });
}

}  // namespace

void cpu_tensor_add_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const ScaledSum<T, false> general(alpha, beta, accumulate);
    // Both conditions are needed: the short loop computes x + y and overwrites C, so it would lose
    // the coefficients as well as the previous contents.
    dense_binary<BinaryOp::kAdd, T>(A, B, C, general.plain && !general.accumulate, general);
  });
}

void cpu_tensor_sub_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The true argument selects the difference in the general formula and has to agree with kSub
    // below, which drives the short loop; otherwise the result would depend on the path taken.
    const ScaledSum<T, true> general(alpha, beta, accumulate);
    dense_binary<BinaryOp::kSub, T>(A, B, C, general.plain && !general.accumulate, general);
  });
}

void cpu_tensor_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    // There are no coefficients here, so the accumulate flag alone picks the loop. kMult and MulOp
    // must name the same operation, as must kDiv and DivOp in the division.
    dense_binary<BinaryOp::kMult, typename decltype(tag)::type>(A, B, C, accumulate == 0,
                                                               Accumulating<MulOp>{accumulate != 0});
  });
}

void cpu_tensor_div_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    dense_binary<BinaryOp::kDiv, typename decltype(tag)::type>(A, B, C, accumulate == 0,
                                                              Accumulating<DivOp>{accumulate != 0});
  });
}

void cpu_broadcast_binary_templates(BinaryOp op, const BroadcastGeometry& g, Tensor* A, Tensor* B, Tensor* C) {
  // The type and the element count come from C, since A or B may be the smaller, repeated operand.
  dispatch_or_refuse(C->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    const int64_t n = C->Size();
    // The switch runs once per call, outside the element loop. It has no default, so an operation
    // added to BinaryOp without a case here would leave C unwritten.
    switch (op) {
      case BinaryOp::kAdd: broadcast_of<BinaryOp::kAdd>(g, a, b, c, n); break;
      case BinaryOp::kSub: broadcast_of<BinaryOp::kSub>(g, a, b, c, n); break;
      case BinaryOp::kMult: broadcast_of<BinaryOp::kMult>(g, a, b, c, n); break;
      case BinaryOp::kDiv: broadcast_of<BinaryOp::kDiv>(g, a, b, c, n); break;
      case BinaryOp::kMaximum: broadcast_of<BinaryOp::kMaximum>(g, a, b, c, n); break;
      case BinaryOp::kMinimum: broadcast_of<BinaryOp::kMinimum>(g, a, b, c, n); break;
      case BinaryOp::kPower: broadcast_of<BinaryOp::kPower>(g, a, b, c, n); break;
    }
  });
}

void cpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* row = data_of<T>(b);
    T* c = data_of<T>(C);
    const int64_t rows = A->shape[0];
    const int64_t cols = A->shape[1];
    if (cols <= 0) return;
    // Work is split by whole rows, and b is read from its start for each of them, so it must hold
    // cols elements. With cols = 3, element [1][2] is c[5] = a[5] + row[2].
    parallel_elements(rows, [&](int64_t i) {
      for (int64_t j = 0; j < cols; ++j) c[i * cols + j] = Arith<T>::add(a[i * cols + j], row[j]);
    });
  });
}

void cpu_maximum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum<true>(A, B, C); }
void cpu_minimum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum<false>(A, B, C); }

void cpu_element_pow_templates(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    // Exponents are read in A's element type and paired with the bases by flat position; there is
    // no broadcasting in this form.
    parallel_elements(A->Size(), [&](int64_t i) { c[i] = power_element(a[i], b[i]); });
  });
}
