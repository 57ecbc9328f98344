#pragma once
// Many products of small matrices in one loop: C[p] = L[p]·R[p] for every
// product p, each operand read through its own strides, so row-major,
// column-major, transposed and shared (batch stride 0) operands need no copy.
// A call into a library per product costs more than a 2x2 product itself, and
// a parallel region per product stalls the caller whenever a team thread has
// lost its core; here the work items are the output rows of all products, run
// on the calling thread below the serial threshold and handed out to the team
// as threads come free above it.
//
// Every output element sums L(r, l)·R(l, c) over l = 0, 1, ... from zero, by
// arithmetic that the shapes and layouts choose and the team never does: the
// bytes do not depend on the team size or on how the rows are split.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/convert.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace cpu {

// Host products whose operands hold at most this many elements each (up to
// 16x16 by 16x16) go through the loop below; larger ones go to the library,
// whose blocking pays off. The emulated cuBLAS runs every product through the
// loop.
constexpr int64_t kSmallMatrixElements = 16 * 16;

// Where element (row, col) of product p lies: p * batch + row * row_step +
// col * col_step, in elements.
struct MatrixLayout {
  int64_t batch, row_step, col_step;
};

struct ProductShape {
  int64_t count, rows, cols, inner;
};

namespace small_gemm_detail {

template <typename T>
T conjugate_if(const T& v, bool conjugate) {
  if constexpr (is_complex_scalar<T>::value) {
    return conjugate ? T(v.real, -v.imag) : v;
  } else {
    return v;
  }
}

// Output columns formed together, in a buffer on the stack; rows narrower
// than kNarrowColumns gain nothing from the band.
constexpr int64_t kBandColumns = 64;
constexpr int64_t kNarrowColumns = 4;
// Real output rows formed together by the unit-step bands.
constexpr int64_t kBlockRows = 4;

// out(j) = sum over k of lv(k)·rv(k, j) for one row, element by element.
template <typename T, typename Store>
void narrow_row(const T* lrow, MatrixLayout l, bool conj_left, const T* rmat, MatrixLayout r, bool conj_right,
                T* orow, MatrixLayout o, ProductShape s, const Store& store) {
  for (int64_t j = 0; j < s.cols; ++j) {
    T sum{};
    for (int64_t k = 0; k < s.inner; ++k)
      sum = static_cast<T>(sum + conjugate_if(lrow[k * l.col_step], conj_left) *
                                     conjugate_if(rmat[k * r.row_step + j * r.col_step], conj_right));
    store(orow[j * o.col_step], sum);
  }
}

// The same for `width` columns from j0, all of them gathering k = 0, 1, ...
// in turn in `band` (kBandColumns long).
template <typename T, typename Store>
void band_of_row(const T* lrow, MatrixLayout l, bool conj_left, const T* rmat, MatrixLayout r, bool conj_right,
                 T* orow, MatrixLayout o, int64_t inner, int64_t j0, int64_t width, T* band, const Store& store) {
  std::fill(band, band + width, T{});
  for (int64_t k = 0; k < inner; ++k) {
    const T lv = conjugate_if(lrow[k * l.col_step], conj_left);
    const T* rrow = rmat + k * r.row_step + j0 * r.col_step;
    if (r.col_step == 1 && !conj_right) {
      for (int64_t j = 0; j < width; ++j) band[j] = static_cast<T>(band[j] + lv * rrow[j]);
    } else {
      for (int64_t j = 0; j < width; ++j)
        band[j] = static_cast<T>(band[j] + lv * conjugate_if(rrow[j * r.col_step], conj_right));
    }
  }
  for (int64_t j = 0; j < width; ++j) store(orow[(j0 + j) * o.col_step], band[j]);
}

// A band of a compile-time width over unit-step right rows, held in local
// arrays the compiler keeps in vector registers: the common widths of small
// products (4, 8, 16) then vectorise at any optimisation level. A complex band
// gathers the sums of lv.real·rv and lv.imag·rv as plain real rows (no lane
// shuffles in the inner loop) and combines them at the end:
// real = Σ lr·rr − Σ li·ri, imag = Σ lr·ri + Σ li·rr.
template <int64_t Width, int64_t Rows, typename T, typename Store>
void fixed_band_of_row(const T* lrow, MatrixLayout l, bool conj_left, const T* rmat, MatrixLayout r, T* orow,
                       MatrixLayout o, int64_t inner, int64_t j0, const Store& store) {
  if constexpr (is_complex_scalar<T>::value) {
    static_assert(Rows == 1, "a complex band holds one row in the registers");
    using R = decltype(T().real);
    R by_real[2 * Width], by_imag[2 * Width];
    for (int64_t t = 0; t < 2 * Width; ++t) by_real[t] = by_imag[t] = R(0);
    for (int64_t k = 0; k < inner; ++k) {
      const T lv = conjugate_if(lrow[k * l.col_step], conj_left);
      const R* rrow = reinterpret_cast<const R*>(rmat + k * r.row_step + j0);
#pragma GCC unroll 32
      for (int64_t t = 0; t < 2 * Width; ++t) {
        by_real[t] = by_real[t] + lv.real * rrow[t];
        by_imag[t] = by_imag[t] + lv.imag * rrow[t];
      }
    }
    for (int64_t j = 0; j < Width; ++j)
      store(orow[(j0 + j) * o.col_step],
            T(by_real[2 * j] - by_imag[2 * j + 1], by_real[2 * j + 1] + by_imag[2 * j]));
  } else {
    T band[Rows][Width];
    for (int64_t q = 0; q < Rows; ++q)
      for (int64_t j = 0; j < Width; ++j) band[q][j] = T{};
    for (int64_t k = 0; k < inner; ++k) {
      const T* rrow = rmat + k * r.row_step + j0;
#pragma GCC unroll 4
      for (int64_t q = 0; q < Rows; ++q) {
        const T lv = lrow[q * l.row_step + k * l.col_step];
#pragma GCC unroll 16
        for (int64_t j = 0; j < Width; ++j) band[q][j] = static_cast<T>(band[q][j] + lv * rrow[j]);
      }
    }
    for (int64_t q = 0; q < Rows; ++q)
      for (int64_t j = 0; j < Width; ++j) store(orow[q * o.row_step + (j0 + j) * o.col_step], band[q][j]);
  }
}

// The unit-step bands of `Rows` output rows from column 0: widths 16, then 8,
// then 4. Returns the first column left over for band_of_row.
template <int64_t Rows, typename T, typename Store>
int64_t fixed_bands(const T* lrow, MatrixLayout l, bool conj_left, const T* rmat, MatrixLayout r, T* orow,
                    MatrixLayout o, ProductShape s, const Store& store) {
  int64_t j0 = 0;
  for (; j0 + 16 <= s.cols; j0 += 16)
    fixed_band_of_row<16, Rows>(lrow, l, conj_left, rmat, r, orow, o, s.inner, j0, store);
  if (j0 + 8 <= s.cols) {
    fixed_band_of_row<8, Rows>(lrow, l, conj_left, rmat, r, orow, o, s.inner, j0, store);
    j0 += 8;
  }
  if (j0 + 4 <= s.cols) {
    fixed_band_of_row<4, Rows>(lrow, l, conj_left, rmat, r, orow, o, s.inner, j0, store);
    j0 += 4;
  }
  return j0;
}

}  // namespace small_gemm_detail

// `store(out, sum)` writes each finished sum (a plain product assigns it; the
// emulated cuBLAS scales it and adds beta·C). `conj_left` / `conj_right`
// conjugate the complex elements of that operand as they are read.
//
// A narrow output row is formed element by element; a wider one a band of
// columns at a time, so with unit column steps the innermost loop runs along
// contiguous rows and vectorises. Real elements add the same terms in the same
// order on every path; a complex element's arithmetic depends on the path,
// which the shape and the layouts choose (so a host product and its emulated
// cuBLAS twin, which see the same layouts, agree to the bit).
template <typename T, typename Store>
void strided_products(const T* left, MatrixLayout l, bool conj_left, const T* right, MatrixLayout r, bool conj_right,
                      T* out, MatrixLayout o, ProductShape s, const Store& store) {
  using namespace small_gemm_detail;
  const int64_t items = s.count * s.rows;
  if (items <= 0 || s.cols <= 0) return;
  const bool unit_steps = r.col_step == 1 && !conj_right;
  const auto run_rows = [&](int64_t begin, int64_t end) {
    T band[kBandColumns];
    int64_t p = begin / s.rows, i = begin % s.rows;
    for (int64_t item = begin; item < end;) {
      const T* lrow = left + p * l.batch + i * l.row_step;
      const T* rmat = right + p * r.batch;
      T* orow = out + p * o.batch + i * o.row_step;
      int64_t rows = 1;
      if (s.cols < kNarrowColumns) {
        narrow_row(lrow, l, conj_left, rmat, r, conj_right, orow, o, s, store);
      } else {
        int64_t j0 = 0;
        // Real rows of one product go four at a time, sharing each right row
        // they read; a complex row alone fills the registers.
        constexpr int64_t block = is_complex_scalar<T>::value ? 1 : kBlockRows;
        if (block > 1 && unit_steps && i + block <= s.rows && item + block <= end) rows = block;
        if (rows > 1) {
          j0 = fixed_bands<block>(lrow, l, conj_left, rmat, r, orow, o, s, store);
        } else if (unit_steps) {
          j0 = fixed_bands<1>(lrow, l, conj_left, rmat, r, orow, o, s, store);
        }
        for (int64_t q = 0; q < rows; ++q)
          for (int64_t c0 = j0; c0 < s.cols; c0 += kBandColumns)
            band_of_row(lrow + q * l.row_step, l, conj_left, rmat, r, conj_right, orow + q * o.row_step, o, s.inner,
                        c0, std::min(kBandColumns, s.cols - c0), band, store);
      }
      item += rows;
      i += rows;
      if (i == s.rows) i = 0, ++p;
    }
  };
  const int64_t row_work = std::max<int64_t>(1, s.cols * s.inner);
  for_chunks(items, chunk_for(row_work), wanted_threads_for_products(items * row_work), run_rows);
}

}  // namespace cpu
}  // namespace kelto
