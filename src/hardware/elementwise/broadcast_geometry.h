#pragma once
// Where the operands of a broadcasting operation (two, or three for the
// elementwise choice) lie over its result: the result's extents and, per
// operand, the element stride along each of them (0 where the operand is
// repeated). Axes that can be walked as one are merged, so a row broadcast
// over a matrix is two axes whatever the ranks. Shared by the host loops and
// the GPU kernels. A two-operand geometry has a third operand of one element
// (all its strides 0). The copies (permute, broadcast_to, tile) walk their
// source as operand a of the same geometry.
#include <cstdint>

#include "utils/host_device.h"

namespace kelto {
namespace element {

template <int kAxes>
struct StridedGeometry {
  static constexpr int kCapacity = kAxes;
  int axes = 0;  // 0: a single element
  int64_t extent[kAxes];
  int64_t a_stride[kAxes];
  int64_t b_stride[kAxes];
  int64_t c_stride[kAxes];

  // Appends the next inner axis, or widens the last one when the two walk as
  // one for every operand (the outer stride is the inner one times its
  // extent). Axes of extent 1 are left out.
  void push_axis(int64_t e, int64_t sa, int64_t sb, int64_t sc) {
    if (e == 1) return;
    const int last = axes - 1;
    if (last >= 0 && a_stride[last] == sa * e && b_stride[last] == sb * e && c_stride[last] == sc * e) {
      extent[last] *= e;
      a_stride[last] = sa;
      b_stride[last] = sb;
      c_stride[last] = sc;
      return;
    }
    extent[axes] = e;
    a_stride[axes] = sa;
    b_stride[axes] = sb;
    c_stride[axes] = sc;
    ++axes;
  }

  // The operands' element offsets of result element `i` (row-major order).
  KELTO_HOST_DEVICE void offsets_of(int64_t i, int64_t& a, int64_t& b, int64_t& c) const {
    a = 0;
    b = 0;
    c = 0;
    for (int d = axes - 1; d >= 0; --d) {
      const int64_t k = i % extent[d];
      i /= extent[d];
      a += k * a_stride[d];
      b += k * b_stride[d];
      c += k * c_stride[d];
    }
  }

  KELTO_HOST_DEVICE void offsets_of(int64_t i, int64_t& a, int64_t& b) const {
    int64_t unused;
    offsets_of(i, a, b, unused);
  }
};

// One more than the tensor rank limit: a merged broadcast never has more
// axes than its result.
constexpr int kMaxBroadcastAxes = 20;
using BroadcastGeometry = StridedGeometry<kMaxBroadcastAxes>;

// A tile walks every axis as two (repeat, extent). Kept apart from the
// broadcast form, whose kernels take it by value and stay small.
using CopyGeometry = StridedGeometry<2 * kMaxBroadcastAxes>;

}  // namespace element
}  // namespace kelto
