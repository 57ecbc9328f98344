#pragma once
// Launchers of the element tests, comparisons, logical operations, truth
// reductions, where and masked fill. Pointers are device memory of the current
// GPU; `dtype` is the element type of the operands.
#include <cstdint>

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/comparison_elements.h"

namespace kelto {
namespace gpu {

enum class Predicate { kFinite, kInf, kNan, kPosInf, kNegInf, kLogicalNot };

// The fitted launch, except isinf, which runs the full-block launch.
void launch_predicate(Predicate op, int64_t dtype, const void* in, bool* out, int64_t n);
// out[i] = a[i] op b[i], both operands of `dtype`.
void launch_compare(element::CompareOp op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n);
// The same over a broadcast: n result elements laid out by `g`.
void launch_broadcast_compare(element::CompareOp op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n,
                              const element::BroadcastGeometry& g);
// all (no element zero) or any (some element non-zero) of real elements;
// blocks until the device has the answer.
bool truth_reduction(bool all, int64_t dtype, const void* data, int64_t n);
// Full-block launches; out[i] = cond[i] ? x[i] : y[i].
void launch_where(int64_t dtype, const bool* cond, const void* x, const void* y, void* out, int64_t n);
// The same over a broadcast: n result elements laid out by `g` (cond, x, y
// as its a, b, c).
void launch_broadcast_where(int64_t dtype, const bool* cond, const void* x, const void* y, void* out, int64_t n,
                            const element::BroadcastGeometry& g);
// out[i] = mask[i] ? value : in[i], then waits for the device.
template <typename T>
void gpu_masked_fill_templates_impl(T* in, T* out, T value, bool* mask, int64_t n);
// in_grad[i] = mask[i] ? 0 : out_grad[i].
void launch_masked_fill_grad(int64_t dtype, const void* out_grad, const bool* mask, void* in_grad, int64_t n);

}  // namespace gpu
}  // namespace kelto
