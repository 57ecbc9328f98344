#pragma once
// Where the two operands of a broadcasting binary operation lie over its
// result: the result's extents and, per operand, the element stride along
// each of them (0 where the operand is repeated). Axes that can be walked as
// one are merged, so a row broadcast over a matrix is two axes whatever the
// ranks. Shared by the host loops and the GPU kernel.
#include <cstdint>

#include "utils/host_device.h"

namespace kelto {
namespace element {

// One more than the tensor rank limit: the merged geometry never has more
// axes than the result.
constexpr int kMaxBroadcastAxes = 20;

struct BroadcastGeometry {
  int axes = 0;  // 0: a single element
  int64_t extent[kMaxBroadcastAxes];
  int64_t a_stride[kMaxBroadcastAxes];
  int64_t b_stride[kMaxBroadcastAxes];

  // The operands' element offsets of result element `i` (row-major order).
  KELTO_HOST_DEVICE void offsets_of(int64_t i, int64_t& a, int64_t& b) const {
    a = 0;
    b = 0;
    for (int d = axes - 1; d >= 0; --d) {
      const int64_t k = i % extent[d];
      i /= extent[d];
      a += k * a_stride[d];
      b += k * b_stride[d];
    }
  }
};

}  // namespace element
}  // namespace kelto
