#pragma once
// Where the elements of a selection lie in the tensor selected from, in the
// selection's row-major order: per merged axis its extent and either a step
// through the tensor (integers and slices) or a table of offsets (an axis
// picked by a list, one entry per listed position). No per-element map:
// the host loops and the GPU kernels compute every offset from this.
#include <cstdint>

#include "utils/host_device.h"

namespace kelto {

struct SelectionWalk {
  // One more than the tensor rank limit; merging only removes axes.
  static constexpr int kCapacity = 20;

  int axes = 0;      // 0: the one element at `base`
  int64_t base = 0;  // offset of the first selected element
  int64_t extent[kCapacity];
  int64_t step[kCapacity];   // element step through the tensor (stepped axes)
  int64_t table[kCapacity];  // first entry of a listed axis in `offsets`; -1 for a stepped axis
  const int64_t* offsets = nullptr;  // the listed axes' offsets, on the device that walks

  // The offset from `base` of position `row` of the axes before `end` (row-major
  // over them), the axes from `end` on at their first position.
  KELTO_HOST_DEVICE int64_t outer_offset(int64_t row, int end) const {
    int64_t at = 0;
    for (int d = end - 1; d >= 0; --d) {
      const int64_t k = row % extent[d];
      row /= extent[d];
      at += axis_offset(d, k);
    }
    return at;
  }

  // The offset of position k of axis d.
  KELTO_HOST_DEVICE int64_t axis_offset(int d, int64_t k) const {
    return table[d] < 0 ? k * step[d] : offsets[table[d] + k];
  }

  // Flat offset in the tensor of selected element j.
  KELTO_HOST_DEVICE int64_t offset_of(int64_t j) const { return base + outer_offset(j, axes); }
};

}  // namespace kelto
