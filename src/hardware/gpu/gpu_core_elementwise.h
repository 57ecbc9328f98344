#pragma once
// GPU entry points of ranges, reciprocals, conjugates, real and imaginary
// parts, the trace gradient and the broadcasting binary arithmetic.
#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/element_ops.h"
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_range_templates(Tensor* t, float start, float step, bool exact_last))
// out = c / in.
KELTO_GPU_ENTRY(void gpu_inv_templates(Tensor* in, Tensor* out, float c))
KELTO_GPU_ENTRY(void gpu_conjugate_templates_impl(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_real(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_imag(Tensor* in, Tensor* out))
// Writes grad[0] on diagonal k of the zero-filled 2-D `out`.
KELTO_GPU_ENTRY(void gpu_trace_grad_templates(Tensor* grad, Tensor* out, int k))
// C = A op B over C's elements, A and B read through the geometry's strides;
// all three of C's dtype, on C's GPU.
KELTO_GPU_ENTRY(void gpu_broadcast_binary_templates(kelto::element::BinaryOp op,
                                                    const kelto::element::BroadcastGeometry& g, Tensor* A, Tensor* B,
                                                    Tensor* C))
