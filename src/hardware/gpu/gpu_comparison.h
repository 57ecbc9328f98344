#pragma once
// GPU entry points of comparisons, logical operations, classification, truth
// reductions, where and masked fill called by the kelto:: dispatchers.

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/comparison_elements.h"

class Tensor;

// out[i] = a[i] op b[i] on a's GPU, both operands read in the operation's
// operand dtype (a converted copy of an operand whose dtype differs).
void gpu_compare_templates(kelto::element::CompareOp op, Tensor* a, Tensor* b, Tensor* out);
// The same over a broadcast, on out's GPU: out has the shape `g` describes.
void gpu_broadcast_compare_templates(kelto::element::CompareOp op, const kelto::element::BroadcastGeometry& g,
                                     Tensor* a, Tensor* b, Tensor* out);

void gpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out);
void gpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void gpu_less_templates(Tensor* a, Tensor* b, Tensor* out);
void gpu_less_equal_templates(Tensor* a, Tensor* b, Tensor* out);
void gpu_equal_templates(Tensor* a, Tensor* b, Tensor* out);
void gpu_not_equal_templates(Tensor* a, Tensor* b, Tensor* out);

void gpu_isfinite_templates(Tensor* x, Tensor* out);
void gpu_isinf_templates(Tensor* x, Tensor* out);
void gpu_isnan_dtypes(Tensor* x, Tensor* out);
void gpu_isneginf_templates(Tensor* x, Tensor* out);
void gpu_isposinf_dtypes(Tensor* x, Tensor* out);

void gpu_logical_and_dtypes(Tensor* a, Tensor* b, Tensor* out);
void gpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out);
void gpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out);
void gpu_logical_not_dtypes(Tensor* x, Tensor* out);

// Real dtypes; the caller converts complex tensors first.
bool gpu_all_templates(Tensor* in);
bool gpu_any_templates(Tensor* in);

void gpu_where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out);
// The same choice over out's shape, each operand read at its broadcast
// offsets (cond, x, y as a, b, c of `g`).
void gpu_broadcast_where_templates(const kelto::element::BroadcastGeometry& g, Tensor* cond, Tensor* x, Tensor* y,
                                   Tensor* out);
// Instantiated for bool, int64, float32, complex64 and complex128 values.
template <typename V>
void gpu_masked_fill_templates(Tensor* in, Tensor* mask, V value, Tensor* out);
void gpu_masked_fill_grad_templates(Tensor* grad, Tensor* mask, Tensor* out);
