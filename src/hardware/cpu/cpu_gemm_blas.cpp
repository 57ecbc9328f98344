// Products of float32, float64, complex64 and complex128 matrices through the
// engine's own OpenBLAS (see cpu_gemm_blas.h).
#include "hardware/cpu/cpu_gemm_blas.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "utils/engine_threads.h"

namespace kelto {
namespace cpu {
namespace {

using complex_scalar::complex;

// Below this many multiply-adds a product is one call on the calling thread.
constexpr double kSerialGemmWork = 1 << 21;
// Band edges fall on multiples of this, so the library's tiles stay whole.
constexpr int64_t kBandAlign = 64;

// The engine's copy of the library computes on the calling thread only: the
// engine spreads the work itself, over its own team.
void keep_library_serial() {
  static const bool serial = (openblas_set_num_threads(1), true);
  (void)serial;
}

CBLAS_TRANSPOSE op(bool transpose) { return transpose ? CblasTrans : CblasNoTrans; }

struct Call {
  bool ta, tb, accumulate;
  blasint m, n, k, lda, ldb, ldc;
};

void run(const Call& p, const float* a, const float* b, float* c) {
  cblas_sgemm(CblasRowMajor, op(p.ta), op(p.tb), p.m, p.n, p.k, 1.0f, a, p.lda, b, p.ldb, p.accumulate ? 1.0f : 0.0f,
              c, p.ldc);
}
void run(const Call& p, const double* a, const double* b, double* c) {
  cblas_dgemm(CblasRowMajor, op(p.ta), op(p.tb), p.m, p.n, p.k, 1.0, a, p.lda, b, p.ldb, p.accumulate ? 1.0 : 0.0, c,
              p.ldc);
}
// The engine's complex element is two reals, real part first, as the
// library's complex operands are.
void run(const Call& p, const complex<float>* a, const complex<float>* b, complex<float>* c) {
  const complex<float> one(1.0f), beta(p.accumulate ? 1.0f : 0.0f);
  cblas_cgemm(CblasRowMajor, op(p.ta), op(p.tb), p.m, p.n, p.k, &one, a, p.lda, b, p.ldb, &beta, c, p.ldc);
}
void run(const Call& p, const complex<double>* a, const complex<double>* b, complex<double>* c) {
  const complex<double> one(1.0), beta(p.accumulate ? 1.0 : 0.0);
  cblas_zgemm(CblasRowMajor, op(p.ta), op(p.tb), p.m, p.n, p.k, &one, a, p.lda, b, p.ldb, &beta, c, p.ldc);
}

template <typename T>
bool overlaps(const T* x, int64_t x_count, const T* y, int64_t y_count) {
  return x < y + y_count && y < x + x_count;
}

template <typename T>
bool product(const T* a, int64_t a_rows, int64_t a_cols, bool transpose_a, const T* b, int64_t b_rows, int64_t b_cols,
             bool transpose_b, T* c, int64_t c_rows, int64_t c_cols, bool accumulate) {
  const int64_t m = c_rows, n = c_cols, k = transpose_a ? a_rows : a_cols;
  for (int64_t extent : {a_rows, a_cols, b_rows, b_cols, c_rows, c_cols})
    if (extent > INT_MAX) return false;
  if (m <= 0 || n <= 0) return true;
  if (k <= 0) {
    if (!accumulate) std::fill(c, c + m * n, T());
    return true;
  }
  keep_library_serial();
  // C may share memory with an operand; the library may not, so such an
  // operand is read from a copy.
  std::vector<T> a_copy, b_copy;
  if (overlaps(a, a_rows * a_cols, c, m * n)) {
    a_copy.assign(a, a + a_rows * a_cols);
    a = a_copy.data();
  }
  if (overlaps(b, b_rows * b_cols, c, m * n)) {
    b_copy.assign(b, b + b_rows * b_cols);
    b = b_copy.data();
  }
  const auto ld = [](int64_t cols) { return static_cast<blasint>(std::max<int64_t>(1, cols)); };
  const Call whole{transpose_a, transpose_b, accumulate, static_cast<blasint>(m), static_cast<blasint>(n),
                   static_cast<blasint>(k), ld(a_cols),  ld(b_cols),  ld(c_cols)};

  // Bands of C's rows (or columns, when those are more), fixed by the shape
  // alone: any team size runs the same calls.
  const bool by_rows = m >= n;
  const int64_t extent = by_rows ? m : n;
  int64_t bands = 1;
  if (static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k) >= kSerialGemmWork)
    bands = std::min<int64_t>(kEngineTeamSize, (extent + kBandAlign - 1) / kBandAlign);
  const int64_t band = (extent + bands - 1) / bands;
  const int64_t width = (band + kBandAlign - 1) / kBandAlign * kBandAlign;
  bands = (extent + width - 1) / width;
  const auto run_bands = [&](int64_t first, int64_t last) {
    for (int64_t index = first; index < last; ++index) {
      const int64_t begin = index * width, count = std::min(extent, begin + width) - begin;
      Call part = whole;
      if (by_rows) {
        part.m = static_cast<blasint>(count);
        run(part, a + (transpose_a ? begin : begin * whole.lda), b, c + begin * whole.ldc);
      } else {
        part.n = static_cast<blasint>(count);
        run(part, a, b + (transpose_b ? begin * whole.ldb : begin), c + begin);
      }
    }
  };
  // Inside a parallel region (a convolution's samples) the bands run here.
  for_chunks(bands, 1, wanted_threads_for_products(m * n * k), run_bands);
  return true;
}

}  // namespace

#define KELTO_DEFINE_BLAS_GEMM(T)                                                                                   \
  bool blas_row_major_gemm(const T* a, int64_t a_rows, int64_t a_cols, bool transpose_a, const T* b,                \
                           int64_t b_rows, int64_t b_cols, bool transpose_b, T* c, int64_t c_rows, int64_t c_cols,  \
                           bool accumulate) {                                                                       \
    return product(a, a_rows, a_cols, transpose_a, b, b_rows, b_cols, transpose_b, c, c_rows, c_cols, accumulate); \
  }
KELTO_DEFINE_BLAS_GEMM(float)
KELTO_DEFINE_BLAS_GEMM(double)
KELTO_DEFINE_BLAS_GEMM(complex<float>)
KELTO_DEFINE_BLAS_GEMM(complex<double>)
#undef KELTO_DEFINE_BLAS_GEMM

}  // namespace cpu
}  // namespace kelto
