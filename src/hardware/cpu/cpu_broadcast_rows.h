#pragma once
// The host walk of a broadcast: the result's rows along the innermost merged
// axis, each handed to the caller with the operands' offsets and strides, in
// parallel over rows above the serial limit.
#include <cstdint>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/elementwise/broadcast_geometry.h"

namespace kelto {
namespace cpu {

// row(a_offset, b_offset, out_offset, width, a_stride, b_stride) for every row
// of the `count` result elements that `g` lays out (one call of width 1 for
// a single element).
template <typename Row>
void for_each_broadcast_row(const element::BroadcastGeometry& g, int64_t count, Row&& row) {
  if (count <= 0) return;
  if (g.axes == 0) {
    row(int64_t(0), int64_t(0), int64_t(0), int64_t(1), int64_t(0), int64_t(0));
    return;
  }
  const int inner = g.axes - 1;
  const int64_t width = g.extent[inner];
  const int64_t rows = count / width;
  auto run_rows = [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      int64_t oa, ob;
      g.offsets_of(r * width, oa, ob);
      row(oa, ob, r * width, width, g.a_stride[inner], g.b_stride[inner]);
    }
  };
  if (count < kSerialElementLimit || rows < 2) {
    run_rows(0, rows);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(engine_threads())
  for (int64_t r = 0; r < rows; ++r) run_rows(r, r + 1);
}

}  // namespace cpu
}  // namespace kelto
