#pragma once
// Launchers of the range, reciprocal, conjugate, complex-part and trace
// gradient kernels. Pointers are device memory of the current GPU.
#include <cstdint>

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/element_ops.h"

namespace kelto {
namespace gpu {

void launch_range(int64_t dtype, void* data, float start, float step, int64_t n, bool exact_last);
void launch_inv(int64_t dtype, const void* in, void* out, int64_t n, float value);
// Complex dtypes only.
void launch_conjugate(int64_t dtype, const void* in, void* out, int64_t n);
// Real (or imaginary) parts of complex128 when `dtype` is 9, else complex64.
void launch_complex_part(bool real_part, int64_t dtype, const void* in, void* out, int64_t n);
// c = a op b over n result elements, a and b read through the geometry.
void launch_broadcast_binary(element::BinaryOp op, int64_t dtype, const void* a, const void* b, void* c, int64_t n,
                             const element::BroadcastGeometry& g);
void launch_trace_grad(int64_t dtype, const void* grad, void* out, int offset, int step, int64_t length);

}  // namespace gpu
}  // namespace kelto
