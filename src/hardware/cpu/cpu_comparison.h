#pragma once
// Host kernels of comparisons, logical operations, floating-point
// classification, truth reductions, masked fill and where. Bool outputs are
// written one byte (0 or 1) per element; masks and conditions count every
// non-zero byte as true.

#include "hardware/elementwise/broadcast_geometry.h"
#include "hardware/elementwise/comparison_elements.h"

class Tensor;

// out[i] = a[i] op b[i], both operands read in the operation's operand dtype
// (a converted copy of an operand whose dtype differs).
void cpu_compare_templates(kelto::element::CompareOp op, Tensor* a, Tensor* b, Tensor* out);
// The same over a broadcast: out has the broadcast shape that `g` describes.
void cpu_broadcast_compare_templates(kelto::element::CompareOp op, const kelto::element::BroadcastGeometry& g,
                                     Tensor* a, Tensor* b, Tensor* out);

// out[i] = a[i] op b[i] in the common dtype of the tensor-with-tensor table.
void cpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_less_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_less_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_not_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);

// Whether every element is non-zero / some element is (complex: real part only).
bool cpu_all_templates(Tensor* x);
bool cpu_any_dtype(Tensor* x);

void cpu_isfinite_dtypes(Tensor* x, Tensor* out);
void cpu_isinf_dtypes(Tensor* x, Tensor* out);
void cpu_isnan_dtypes(Tensor* x, Tensor* out);
// Real dtypes; a complex input leaves out unchanged.
void cpu_isneginf_dtypes(Tensor* x, Tensor* out);
void cpu_isposinf_dtypes(Tensor* x, Tensor* out);

void cpu_logical_and_templates(Tensor* a, Tensor* b, Tensor* out);
void cpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out);
void cpu_logical_not_dtypes(Tensor* x, Tensor* out);

// out[i] = mask[i] ? value : in[i], the value converted to in's dtype.
// Instantiated for bool, int64, float32, complex64 and complex128 values.
template <typename V>
void cpu_masked_fill_templates(Tensor* in, Tensor* mask, V value, Tensor* out);
// grad_in[i] = mask[i] ? 0 : grad_out[i].
void cpu_masked_fill_grad_templates(Tensor* grad_out, Tensor* mask, Tensor* grad_in);
// out[i] = cond[i] ? x[i] : y[i], copied at x's element width.
void cpu_where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out);
// The same choice over out's shape, each operand read at its broadcast
// offsets (cond, x, y as a, b, c of `g`).
void cpu_broadcast_where_templates(const kelto::element::BroadcastGeometry& g, Tensor* cond, Tensor* x, Tensor* y,
                                   Tensor* out);
