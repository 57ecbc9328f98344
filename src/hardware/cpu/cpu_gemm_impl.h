#pragma once
// The definition behind cpu_gemm.h, included only by the per-type units that
// instantiate it. The floating types go to the engine's OpenBLAS
// (cpu_gemm_blas.h); the others, and floating extents beyond its 32-bit
// indices, to Eigen: row-major tensor buffers are used in place through
// row-major maps, and the transpose flags select transposed views.
#include <Eigen/Core>

#include "hardware/cpu/cpu_gemm.h"
#include "hardware/cpu/cpu_gemm_blas.h"
#include "hardware/cpu/eigen_complex.h"
#include "tensor/complex_scalar.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace cpu {
namespace gemm_detail {

template <typename T>
using RowMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Eigen forms the product in a temporary before writing C, so C may alias A
// or B.
template <typename C, typename X, typename Y>
void store_product(C& c, const X& a, const Y& b, bool accumulate) {
  if (accumulate) {
    c += a * b;
  } else {
    c = a * b;
  }
}

}  // namespace gemm_detail

template <typename T>
void row_major_gemm(const T* a, int64_t a_rows, int64_t a_cols, bool transpose_a, const T* b, int64_t b_rows,
                    int64_t b_cols, bool transpose_b, T* c, int64_t c_rows, int64_t c_cols, bool accumulate) {
  if constexpr (blas_element_v<T>) {
    if (blas_row_major_gemm(a, a_rows, a_cols, transpose_a, b, b_rows, b_cols, transpose_b, c, c_rows, c_cols,
                            accumulate))
      return;
  }
  using gemm_detail::store_product;
  using View = Eigen::Map<gemm_detail::RowMatrix<T>>;
  using ConstView = Eigen::Map<const gemm_detail::RowMatrix<T>>;
  const ConstView va(a, a_rows, a_cols);
  const ConstView vb(b, b_rows, b_cols);
  View vc(c, c_rows, c_cols);
  // Eigen's own product team: the engine's size, not the process default.
  const int threads = engine_threads_for_products(c_rows * c_cols * (transpose_a ? a_rows : a_cols));
  Eigen::setNbThreads(threads);
  if (!transpose_a && !transpose_b) {
    store_product(vc, va, vb, accumulate);
  } else if (!transpose_a) {
    store_product(vc, va, vb.transpose(), accumulate);
  } else if (!transpose_b) {
    store_product(vc, va.transpose(), vb, accumulate);
  } else {
    store_product(vc, va.transpose(), vb.transpose(), accumulate);
  }
  // Eigen runs fewer threads than it may for some shapes.
  if (threads > 1) team_may_have_shrunk();
}

}  // namespace cpu
}  // namespace kelto

#define KELTO_INSTANTIATE_ROW_MAJOR_GEMM(T)                                                                     \
  template void kelto::cpu::row_major_gemm<T>(const T*, int64_t, int64_t, bool, const T*, int64_t, int64_t, bool, \
                                              T*, int64_t, int64_t, bool);
