#pragma once
// Building blocks of the GPU convolutions, on raw device pointers of one
// sample: im2col, col2im, a row-major product on cuBLAS, and the per-channel
// bias addition and bias gradient. The caller has made the operands' GPU
// current. Instantiated for float, double and the two complex element types
// (the bias addition for all ten).
#include <cstdint>

class Tensor;

// The transpose enumeration of the CBLAS standard.
enum CBLAS_TRANSPOSE { CblasNoTrans = 111, CblasTrans = 112, CblasConjTrans = 113 };

template <typename T>
void gpu_im2col_impl(const T* image, int channels, int height, int width, int kernel_rows, int kernel_cols,
                     int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows, int dilation_cols,
                     T* columns);

// Overwrites every image element with the sum of the entries im2col takes from it.
template <typename T>
void gpu_col2im_impl(const T* columns, int channels, int height, int width, int kernel_rows, int kernel_cols,
                     int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows, int dilation_cols,
                     T* image);

// C = alpha op(A) op(B) + beta C, row-major, C M x N; any value but
// CblasNoTrans transposes (plainly, also for complex data).
template <typename T>
void kelto_gpu_gemm_templates_impl(CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int M, int N, int K, T alpha,
                                   const T* A, const T* B, T beta, T* C, int gpu);

// out[n, c, :] += bias[c] for every sample of `out` [N, C, rows, cols], by
// the out tensor's dtype; in chunks of 1024 channels.
void gpu_add_bias(Tensor* out, Tensor* bias, int64_t batch, int64_t rows, int64_t cols, int channels);
// bias_grad[c] += the sum of out_grad[n, c, :] over samples and positions.
void gpu_bias_grad(Tensor* out_grad, Tensor* bias_grad, int64_t batch, int64_t rows, int64_t cols, int channels);
