#pragma once
// GPU entry points of comparisons, logical operations, classification, truth
// reductions, where and masked fill called by the kelto:: dispatchers.

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/comparison_elements.h"
#include "hardware/gpu/gpu_entry_point.h"
#include "tensor/complex_scalar.h"

class Tensor;

// out[i] = a[i] op b[i] on a's GPU, both operands read in the operation's
// operand dtype (a converted copy of an operand whose dtype differs).
KELTO_GPU_ENTRY(void gpu_compare_templates(kelto::element::CompareOp op, Tensor* a, Tensor* b, Tensor* out))
// The same over a broadcast, on out's GPU: out has the shape `g` describes.
KELTO_GPU_ENTRY(void gpu_broadcast_compare_templates(kelto::element::CompareOp op,
                                                     const kelto::element::BroadcastGeometry& g, Tensor* a, Tensor* b,
                                                     Tensor* out))

KELTO_GPU_ENTRY(void gpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_less_templates(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_less_equal_templates(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_equal_templates(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_not_equal_templates(Tensor* a, Tensor* b, Tensor* out))

KELTO_GPU_ENTRY(void gpu_isfinite_templates(Tensor* x, Tensor* out))
KELTO_GPU_ENTRY(void gpu_isinf_templates(Tensor* x, Tensor* out))
KELTO_GPU_ENTRY(void gpu_isnan_dtypes(Tensor* x, Tensor* out))
KELTO_GPU_ENTRY(void gpu_isneginf_templates(Tensor* x, Tensor* out))
KELTO_GPU_ENTRY(void gpu_isposinf_dtypes(Tensor* x, Tensor* out))

KELTO_GPU_ENTRY(void gpu_logical_and_dtypes(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out))
KELTO_GPU_ENTRY(void gpu_logical_not_dtypes(Tensor* x, Tensor* out))

// Real dtypes; the caller converts complex tensors first.
KELTO_GPU_ENTRY(bool gpu_all_templates(Tensor* in))
KELTO_GPU_ENTRY(bool gpu_any_templates(Tensor* in))

KELTO_GPU_ENTRY(void gpu_where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out))
// The same choice over out's shape, each operand read at its broadcast
// offsets (cond, x, y as a, b, c of `g`).
KELTO_GPU_ENTRY(void gpu_broadcast_where_templates(const kelto::element::BroadcastGeometry& g, Tensor* cond, Tensor* x,
                                                   Tensor* y, Tensor* out))
// Instantiated for bool, int64, float32, complex64 and complex128 values.
template <typename V>
KELTO_GPU_ENTRY(void gpu_masked_fill_templates(Tensor* in, Tensor* mask, V value, Tensor* out))
KELTO_GPU_ENTRY_INSTANCE(void gpu_masked_fill_templates<bool>(Tensor*, Tensor*, bool, Tensor*))
KELTO_GPU_ENTRY_INSTANCE(void gpu_masked_fill_templates<int64_t>(Tensor*, Tensor*, int64_t, Tensor*))
KELTO_GPU_ENTRY_INSTANCE(void gpu_masked_fill_templates<float>(Tensor*, Tensor*, float, Tensor*))
KELTO_GPU_ENTRY_INSTANCE(void gpu_masked_fill_templates<complex_scalar::complex<float>>(
    Tensor*, Tensor*, complex_scalar::complex<float>, Tensor*))
KELTO_GPU_ENTRY_INSTANCE(void gpu_masked_fill_templates<complex_scalar::complex<double>>(
    Tensor*, Tensor*, complex_scalar::complex<double>, Tensor*))
KELTO_GPU_ENTRY(void gpu_masked_fill_grad_templates(Tensor* grad, Tensor* mask, Tensor* out))
