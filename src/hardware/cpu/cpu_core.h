#pragma once
// Host kernels that move or set elements without arithmetic.
#include <vector>

#include "tensor/complex_scalar.h"

class Tensor;

// Bitwise element copy of the source's element count (no conversion).
void cpu_copy_dtype(Tensor* src, Tensor* dst);
// Every output element takes the input element at its coordinates modulo the
// input's extents (both tensors have the same rank).
void cpu_expand_templates(Tensor* input, Tensor* output);
// Places the inputs one after the other along `axis` of the output.
void cpu_concat_templates(std::vector<Tensor*> inputs, Tensor* output, unsigned axis);
void cpu_real(Tensor* input, Tensor* output);
void cpu_imag(Tensor* input, Tensor* output);
// Complex conjugate; other dtypes are copied unchanged.
void cpu_conjugate_templates_impl(Tensor* input, Tensor* output);

void cpu_fill_zeros_templates_impl(Tensor* t);
void cpu_fill_ones_templates_impl(Tensor* t);
// Every element becomes `value` converted to the tensor's dtype. Instantiated
// for the ten element types.
template <typename T>
void cpu_fill_templates_impl(Tensor* t, T value);
