#pragma once
// GPU entry points of the matrix products (cuBLAS) and of the dense layer's
// row-wise add and 2-D axis sum.
class Tensor;

// C = op(A) op(B) + accumulate * C for 2-D operands; op transposes when its
// flag is non-zero. float32, float64, complex64 and complex128; other dtypes do
// nothing.
void gpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
// C[i] = op(A[i]) op(B[i]) for every matrix i of two 3-D batches.
void gpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
// Column sums (axis 0) or row sums of a matrix, added to out's content when
// `accumulate` is non-zero, else into zeros.
void gpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate);
void gpu_sum2D_rowwise_templates(Tensor* A, Tensor* b, Tensor* C);
