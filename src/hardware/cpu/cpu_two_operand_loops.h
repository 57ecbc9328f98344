#pragma once
// Host loops of the elementwise operations of two operands: out[i] = f(a[i],
// b[i]) over operands of the result's shape, and its broadcast form, which
// reads each operand at the result element's broadcast offsets (its row walk
// also drives the three-operand choice). The loop
// bodies have no flags to test, so they vectorise where f allows.
#include <cstdint>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/elementwise/broadcast_geometry.h"

namespace kelto {
namespace cpu {

// One flat range per thread (the calling thread alone below the serial limit).
template <typename T, typename O, typename F>
void dense_elements(const T* a, const T* b, O* out, int64_t n, const F& f) {
  parallel_ranges(n, [&](int64_t begin, int64_t end) {
#pragma omp simd
    for (int64_t i = begin; i < end; ++i) out[i] = f(a[i], b[i]);
  });
}

// One row of the innermost merged axis: the strides 0 and 1 get their own loops.
template <typename T, typename O, typename F>
void broadcast_row(const T* a, const T* b, O* out, int64_t n, int64_t sa, int64_t sb, const F& f) {
  if (sa == 1 && sb == 1) {
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) out[j] = f(a[j], b[j]);
  } else if (sa == 1 && sb == 0) {
    const T y = b[0];
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) out[j] = f(a[j], y);
  } else if (sa == 0 && sb == 1) {
    const T x = a[0];
#pragma omp simd
    for (int64_t j = 0; j < n; ++j) out[j] = f(x, b[j]);
  } else {
    for (int64_t j = 0; j < n; ++j) out[j] = f(a[j * sa], b[j * sb]);
  }
}

// `count` result elements laid out by `g`, as rows of the innermost merged
// axis: row(r, oa, ob, oc) for each row r, given the operands' offsets of its
// first element; in parallel over rows above the serial limit.
template <typename Row>
void broadcast_rows(const element::BroadcastGeometry& g, int64_t count, const Row& row) {
  const int64_t width = g.extent[g.axes - 1];
  const int64_t rows = count / width;
  auto run_rows = [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      int64_t oa, ob, oc;
      g.offsets_of(r * width, oa, ob, oc);
      row(r, oa, ob, oc);
    }
  };
  for_chunks(rows, chunk_for(width), wanted_threads_for(count), run_rows);
}

template <typename T, typename O, typename F>
void broadcast_elements(const element::BroadcastGeometry& g, int64_t count, const T* a, const T* b, O* out,
                        const F& f) {
  if (count <= 0) return;
  if (g.axes == 0) {
    out[0] = f(a[0], b[0]);
    return;
  }
  const int inner = g.axes - 1;
  const int64_t width = g.extent[inner];
  broadcast_rows(g, count, [&](int64_t r, int64_t oa, int64_t ob, int64_t) {
    broadcast_row(a + oa, b + ob, out + r * width, width, g.a_stride[inner], g.b_stride[inner], f);
  });
}

}  // namespace cpu
}  // namespace kelto
