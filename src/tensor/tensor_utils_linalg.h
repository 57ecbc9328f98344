#pragma once
// The kelto:: layer of the matrix products, tensor contraction, Kronecker
// product, complex parts and Hermitian eigen-solvers.
#include <cstdint>
#include <vector>

class Tensor;

namespace kelto {

// C = op(A)·op(B) (or += with `accumulate`); A, B and C share device and dtype.
void mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
// Column sums (axis 0) or row sums (axis 1) of a 2-D tensor into a 1-D one.
void reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate);
// C[i][j] = A[i][j] + b[j]; C may be A.
void sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C);
// The contraction of A and B over the paired axes; a new tensor.
Tensor* tensordot(Tensor* A, Tensor* B, std::vector<int64_t>& axesA, std::vector<int64_t>& axesB);
// out[k] = op(a[k])·op(b[k]) over 3-D batches, and over the first two axes of
// 4-D operands.
void bmm_templates(Tensor* a, int ta, Tensor* b, int tb, Tensor* out);
void matmul4D_templates(Tensor* a, int ta, Tensor* b, int tb, Tensor* out);

Tensor* kron_templates(Tensor* A, Tensor* B);
Tensor* kron_grad_t1_templates(Tensor* G, Tensor* A, Tensor* B);
Tensor* kron_grad_t2_templates(Tensor* G, Tensor* A, Tensor* B);

// dst = the complex conjugate of src (a copy for real dtypes); src may be dst.
void conjugate_templates_impl(Tensor* src, Tensor* dst);
Tensor* real(Tensor* in);
Tensor* imag(Tensor* in);
// y itself, or (x real, *y complex) the real part of *y, which is deleted.
Tensor* handle_r_to_c(Tensor* x, Tensor** y);

// Eigenvectors (columns, ascending eigenvalue order) of symmetric or
// Hermitian [n, n] or [b, n, n] matrices, their real eigenvalues, and the
// gradient V·diag(g)·V^H of the eigenvalues with respect to the matrices.
Tensor* eigh(Tensor* in);
Tensor* eigvalsh(Tensor* in);
Tensor* eigvalsh_grad(Tensor* g, Tensor* A);

}  // namespace kelto
