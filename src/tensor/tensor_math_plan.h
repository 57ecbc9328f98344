#pragma once
// The front door of tensor-with-tensor elementwise operations (arithmetic,
// maximum, minimum, the elementwise power, the comparisons, the logical
// operations and the choice of where). One plan per
// call: the result dtype from the operation's promotion table, the result
// shape (equal shapes, or broadcast with stride 0 for a repeated operand,
// never a materialised copy), a cast only of an operand whose dtype differs,
// and one output allocation; then the operation's host or GPU kernel from
// its table. The Tensor methods and the kelto:: dispatchers of these
// operations are callers of it.
#include <cstdint>
#include <vector>

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/comparison_elements.h"
#include "hardware/elementwise/element_ops.h"

class Tensor;

namespace kelto {
namespace elementwise {

using element::BinaryOp;
using element::CompareOp;

// C = alpha A + beta B (or minus), A * B, A / B; added onto C when
// accumulating. The factors apply to add and sub only.
struct BinaryParams {
  float alpha = 1.0f;
  float beta = 1.0f;
  bool accumulate = false;
};

// Whether operands of different shapes broadcast or are refused with the
// operation's own shape message.
enum class Shapes { kEqual, kBroadcast };

// A fresh result of `a op b`. Raises, before anything is allocated, for
// operands on different devices and for shapes the mode refuses.
Tensor* binary(BinaryOp op, Tensor* a, Tensor* b, Shapes shapes);

// The kernel of `op` on operands and output of one dtype, device and shape
// (the kelto:: dispatchers check them first).
void run_dense(BinaryOp op, Tensor* A, Tensor* B, Tensor* C, const BinaryParams& params);

// A fresh bool result of `a op b` with the left operand's shape (equal
// shapes) or the broadcast shape, on a's device; both operands are read in
// the operation's operand dtype. The orderings refuse complex operands first;
// then devices and shapes are checked, before anything is allocated.
Tensor* compare(CompareOp op, Tensor* a, Tensor* b, Shapes shapes);

// The kernel of `op` into a bool output of a's shape and device, after the
// checks of the kelto:: dispatchers (a against b, then a against out).
void run_compare_dense(CompareOp op, Tensor* a, Tensor* b, Tensor* out);

// A fresh result of cond ? x : y over the broadcast shape of the three,
// each read in place; the condition is read as bool (converted when it is
// not), x and y in their promoted dtype, the result on x's device. Shapes
// are checked first, then devices as the equal-shape choice checks them.
Tensor* choose(Tensor* cond, Tensor* x, Tensor* y);

// The common shape of two or three shapes and where each operand lies over it;
// raises "cannot broadcast!" for extents that are neither equal nor 1.
std::vector<int64_t> broadcast_shape(const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                                     element::BroadcastGeometry& geometry);
std::vector<int64_t> broadcast_shape(const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                                     const std::vector<int64_t>& c, element::BroadcastGeometry& geometry);

}  // namespace elementwise
}  // namespace kelto
