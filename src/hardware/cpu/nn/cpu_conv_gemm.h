#pragma once
// The column-major product the convolution kernels run per sample and group:
// C = op(A) * op(B), or C += op(A) * op(B) when `accumulate` is set, where a
// shape {r, c} is r rows and c columns with element (i, j) at j * r + i, and
// op transposes (never conjugates) when its flag is set.
//
// Stands in for the matrix-product area's cpu_mult2D_templates_impl_for_conv
// (same arguments) until that is on main. Instantiated for float, double and
// the two complex element types.
#include <cstdint>
#include <vector>

template <typename T>
void conv_mult2D_colmajor(T* A, T* B, T* C, const std::vector<int64_t>& shape_a, const std::vector<int64_t>& shape_b,
                          const std::vector<int64_t>& shape_c, int transpose_a, int transpose_b, int accumulate);
