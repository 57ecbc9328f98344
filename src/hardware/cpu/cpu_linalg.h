#pragma once
// Host matrix products for the ten element types (through Eigen) and the
// Hermitian eigen-solvers.
#include <cstdint>
#include <vector>

class Tensor;

// C = op(A)·op(B), or C += op(A)·op(B) when `accumulate` is non-zero; op
// transposes when its flag is non-zero. Row-major 2-D operands of A's dtype.
void cpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
// For every matrix k of 3-D operands: C[k] = op(A[k])·op(B[k]).
void cpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
// The same over the matrices of the first two axes of 4-D operands.
void cpu_mult4D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
// The product on column-major buffers (shapes [rows, cols]), for the
// convolution kernels. Instantiated for the ten element types.
template <typename T>
void cpu_mult2D_templates_impl_for_conv(T* A, T* B, T* C, const std::vector<int64_t>& shapeA, const std::vector<int64_t>& shapeB,
                                        const std::vector<int64_t>& shapeC, int transA, int transB, int accumulate);

// Eigenvectors of each self-adjoint matrix of a [b, n, n] batch, written as the
// columns of row-major n x n matrices in the order of ascending eigenvalues.
// float32, float64, complex64 and complex128.
void cpu_eigvec(Tensor* in, Tensor* out);
// The ascending real eigenvalues of each matrix, [b, n] of the real dtype.
void cpu_eigvalsh(Tensor* in, Tensor* out);
