// Host kernels of tensor-with-tensor arithmetic: scaled sums and differences,
// products, quotients, the row-broadcast sum, maximum, minimum and the
// elementwise power.
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/elementwise/element_ops.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// C[i] = op(A[i], B[i], C[i]); the op reads C[i] only when it accumulates.
template <typename T, typename Op>
void ternary_loop(Tensor* A, Tensor* B, Tensor* C, const Op& op) {
  const T* a = data_of<T>(A);
  const T* b = data_of<T>(B);
  T* c = data_of<T>(C);
  parallel_elements(A->Size(), [&](int64_t i) { c[i] = op(a[i], b[i], op.accumulate ? c[i] : T()); });
}

template <bool kMaximum>
void extremum(Tensor* A, Tensor* B, Tensor* C) {
  dispatch_real_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(A);
    const T* b = data_of<T>(B);
    T* c = data_of<T>(C);
    parallel_elements(A->Size(), [&](int64_t i) { c[i] = extremum_element<kMaximum>(a[i], b[i]); });
  });
}

}  // namespace

void cpu_tensor_add_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    ternary_loop<T>(A, B, C, ScaledSum<T, false>(alpha, beta, accumulate));
  });
}

void cpu_tensor_sub_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    ternary_loop<T>(A, B, C, ScaledSum<T, true>(alpha, beta, accumulate));
  });
}

void cpu_tensor_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    ternary_loop<typename decltype(tag)::type>(A, B, C, Accumulating<MulOp>{accumulate != 0});
  });
}

void cpu_tensor_div_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  dispatch_or_refuse(A->dtype, [&](auto tag) {
    ternary_loop<typename decltype(tag)::type>(A, B, C, Accumulating<DivOp>{accumulate != 0});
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
