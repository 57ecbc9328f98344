// Host kernels of tensor-with-tensor arithmetic: scaled sums and differences,
// products, quotients, their broadcasting forms, the row-broadcast sum,
// maximum, minimum and the elementwise power.
#include "hardware/cpu/cpu_broadcast_rows.h"
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/elementwise/element_ops.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// c[i] = f(a[i], b[i]) over one flat range per thread; the loop body has no
// flags to test, so it vectorises where the element formula allows.
template <typename T, typename F>
void dense_loop(const T* a, const T* b, T* c, int64_t n, F f) {
  parallel_ranges(n, [&](int64_t begin, int64_t end) {
#pragma omp simd
    for (int64_t i = begin; i < end; ++i) c[i] = f(a[i], b[i]);
  });
}

// The plain operation takes the flag-free loop; a scaled or accumulating one
// keeps the general formula (it reads C only when accumulating).
template <BinaryOp kOp, typename T, typename General>
void dense_binary(Tensor* A, Tensor* B, Tensor* C, bool plain, const General& general) {
  const T* a = data_of<T>(A);
  const T* b = data_of<T>(B);
  T* c = data_of<T>(C);
  if (plain) {
    dense_loop(a, b, c, A->Size(), [](T x, T y) { return binary_element<kOp>(x, y); });
    return;
  }
  parallel_ranges(A->Size(), [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) c[i] = general(a[i], b[i], general.accumulate ? c[i] : T());
  });
}

// One row of the innermost axis: the strides 0 and 1 get their own loops.
template <BinaryOp kOp, typename T>
void broadcast_row(const T* a, const T* b, T* c, int64_t n, int64_t sa, int64_t sb) {
  if (sa == 1 && sb == 1) {
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) c[j] = binary_element<kOp>(a[j], b[j]);
  } else if (sa == 1 && sb == 0) {
    const T y = b[0];
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) c[j] = binary_element<kOp>(a[j], y);
  } else if (sa == 0 && sb == 1) {
    const T x = a[0];
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) c[j] = binary_element<kOp>(x, b[j]);
  } else {
    for (int64_t j = 0; j < n; ++j) c[j] = binary_element<kOp>(a[j * sa], b[j * sb]);
  }
}

template <BinaryOp kOp, typename T>
void broadcast_binary(const BroadcastGeometry& g, const T* a, const T* b, T* c, int64_t count) {
  for_each_broadcast_row(g, count, [&](int64_t oa, int64_t ob, int64_t oc, int64_t n, int64_t sa, int64_t sb) {
    broadcast_row<kOp>(a + oa, b + ob, c + oc, n, sa, sb);
  });
}

template <bool kMaximum>
void extremum(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_real_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    dense_loop(data_of<T>(A), data_of<T>(B), data_of<T>(C), A->Size(),
               [](T x, T y) { return extremum_element<kMaximum>(x, y); });
  });
}

}  // namespace

void cpu_tensor_add_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const ScaledSum<T, false> general(alpha, beta, accumulate);
    dense_binary<BinaryOp::kAdd, T>(A, B, C, general.plain && !general.accumulate, general);
  });
}

void cpu_tensor_sub_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const ScaledSum<T, true> general(alpha, beta, accumulate);
    dense_binary<BinaryOp::kSub, T>(A, B, C, general.plain && !general.accumulate, general);
  });
}

void cpu_tensor_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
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
  dispatch_or_refuse(C->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    const int64_t n = C->Size();
    switch (op) {
      case BinaryOp::kAdd: broadcast_binary<BinaryOp::kAdd>(g, a, b, c, n); break;
      case BinaryOp::kSub: broadcast_binary<BinaryOp::kSub>(g, a, b, c, n); break;
      case BinaryOp::kMult: broadcast_binary<BinaryOp::kMult>(g, a, b, c, n); break;
      case BinaryOp::kDiv: broadcast_binary<BinaryOp::kDiv>(g, a, b, c, n); break;
      case BinaryOp::kMaximum: broadcast_binary<BinaryOp::kMaximum>(g, a, b, c, n); break;
      case BinaryOp::kMinimum: broadcast_binary<BinaryOp::kMinimum>(g, a, b, c, n); break;
      case BinaryOp::kPower: broadcast_binary<BinaryOp::kPower>(g, a, b, c, n); break;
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
    parallel_elements(A->Size(), [&](int64_t i) { c[i] = power_element(a[i], b[i]); });
  });
}
