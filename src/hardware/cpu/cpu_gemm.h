#pragma once
// One matrix product on row-major buffers: C = op(A)·op(B), or C += op(A)·op(B)
// when `accumulate` is set; op transposes when its flag is set. A is
// [a_rows, a_cols] as stored (before op), likewise B and C; C may share
// memory with A or B. The floating types run on the engine's OpenBLAS
// (cpu_gemm_blas.h), the others on Eigen. Eigen's product code is heavy to
// compile, so each element type is instantiated in a unit of its own
// (cpu_gemm_<types>.cpp) and the callers see only this declaration.
#include <cstdint>

namespace kelto {
namespace cpu {

template <typename T>
void row_major_gemm(const T* a, int64_t a_rows, int64_t a_cols, bool transpose_a, const T* b, int64_t b_rows,
                    int64_t b_cols, bool transpose_b, T* c, int64_t c_rows, int64_t c_cols, bool accumulate);

}  // namespace cpu
}  // namespace kelto
