#pragma once
// Matrix products of the floating element types through the engine's own copy
// of OpenBLAS, with the arguments of row_major_gemm (cpu_gemm.h).
//
// The engine links OpenBLAS statically with its symbols kept local, so this
// copy is the engine's alone: NumPy and PyTorch load the shared OpenBLAS,
// whose thread count is process-wide, and that count is never touched here.
// The engine's copy runs every call on the calling thread; a large product
// is split into row or column bands, one per thread of the engine's team, and
// inside a parallel region (a convolution's per-sample products) it stays on
// its thread. Each element is then formed by the same call sequence whatever
// the team size, so the result does not depend on the thread count.
#include <cstdint>
#include <type_traits>

#include "tensor/complex_scalar.h"

namespace kelto {
namespace cpu {

// Returns false, computing nothing, when an extent exceeds the library's
// 32-bit indices; the caller then uses its own product.
#define KELTO_DECLARE_BLAS_GEMM(T)                                                                           \
  bool blas_row_major_gemm(const T* a, int64_t a_rows, int64_t a_cols, bool transpose_a, const T* b,         \
                           int64_t b_rows, int64_t b_cols, bool transpose_b, T* c, int64_t c_rows, int64_t c_cols, \
                           bool accumulate);
KELTO_DECLARE_BLAS_GEMM(float)
KELTO_DECLARE_BLAS_GEMM(double)
KELTO_DECLARE_BLAS_GEMM(complex_scalar::complex<float>)
KELTO_DECLARE_BLAS_GEMM(complex_scalar::complex<double>)
#undef KELTO_DECLARE_BLAS_GEMM

// Whether an element type's products go through blas_row_major_gemm.
template <typename T>
constexpr bool blas_element_v = std::is_same_v<T, float> || std::is_same_v<T, double> ||
                                std::is_same_v<T, complex_scalar::complex<float>> ||
                                std::is_same_v<T, complex_scalar::complex<double>>;

}  // namespace cpu
}  // namespace kelto
