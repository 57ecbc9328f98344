// im2col, col2im, the row-major cuBLAS product and the bias kernels of the
// GPU convolutions.
#include "hardware/gpu/gpu_linalg_gemm.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_tensor.h"
#include "hardware/gpu/nn/gpu_conv_columns.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;

template <typename T>
__global__ void im2col_gpu_kernel(int n, const T* image, int height, int width, int kernel_rows, int kernel_cols,
                                  int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                                  int dilation_cols, int out_rows, int out_cols, T* columns) {
  const int step = static_cast<int>(blockDim.x * gridDim.x);
  for (int index = static_cast<int>(kelto::gpu::thread_index()); index < n; index += step) {
    const int x = index % out_cols;
    const int t = index / out_cols;
    const int y = t % out_rows;
    const int c = t / out_rows;
    const int h0 = y * stride_rows - pad_rows, w0 = x * stride_cols - pad_cols;
    T* dst = columns + (c * kernel_rows * kernel_cols) * (out_rows * out_cols) + y * out_cols + x;
    const T* plane = image + c * height * width;
    for (int i = 0; i < kernel_rows; ++i) {
      for (int j = 0; j < kernel_cols; ++j) {
        const int h = h0 + i * dilation_rows, w = w0 + j * dilation_cols;
        *dst = (h >= 0 && h < height && w >= 0 && w < width) ? plane[h * width + w] : T{};
        dst += out_rows * out_cols;
      }
    }
  }
}

template <typename T>
__global__ void gpu_col2im_impl_kernel(int n, const T* columns, int height, int width, int channels, int kernel_rows,
                                       int kernel_cols, int pad_rows, int pad_cols, int stride_rows, int stride_cols,
                                       int dilation_rows, int dilation_cols, int out_rows, int out_cols, T* image) {
  const int step = static_cast<int>(blockDim.x * gridDim.x);
  for (int index = static_cast<int>(kelto::gpu::thread_index()); index < n; index += step) {
    const int w = index % width + pad_cols;
    const int h = (index / width) % height + pad_rows;
    const int c = index / (width * height);
    const int extent_cols = (kernel_cols - 1) * dilation_cols + 1;
    const int extent_rows = (kernel_rows - 1) * dilation_rows + 1;
    const int x_start = w < extent_cols ? 0 : (w - extent_cols) / stride_cols + 1;
    const int x_end = w / stride_cols + 1 < out_cols ? w / stride_cols + 1 : out_cols;
    const int y_start = h < extent_rows ? 0 : (h - extent_rows) / stride_rows + 1;
    const int y_end = h / stride_rows + 1 < out_rows ? h / stride_rows + 1 : out_rows;
    T sum{};
    for (int y = y_start; y < y_end; ++y) {
      for (int x = x_start; x < x_end; ++x) {
        int hk = h - y * stride_rows, wk = w - x * stride_cols;
        if (hk % dilation_rows == 0 && wk % dilation_cols == 0) {
          hk /= dilation_rows;
          wk /= dilation_cols;
          const int row = (c * kernel_rows + hk) * kernel_cols + wk;
          sum = kelto::gpu::element_add(sum, columns[row * (out_rows * out_cols) + y * out_cols + x]);
        }
      }
    }
    image[index] = sum;
  }
}

int unfolded(int in, int pad, int kernel, int stride, int dilation) {
  return (in + 2 * pad - (dilation * (kernel - 1) + 1)) / stride + 1;
}

// The column kernels index one image and its columns in 32 bits.
void require_32_bit_columns(int channels, int height, int width, int kernel_rows, int kernel_cols, int out_rows,
                            int out_cols) {
  kelto::gpu::require_32_bit_count(int64_t(channels) * height * width);
  kelto::gpu::require_32_bit_count(int64_t(channels) * kernel_rows * kernel_cols * out_rows * out_cols);
}

template <typename... Params, typename... Args>
void launch_columns(void (*kernel)(Params...), int n, Args... args) {
  const int blocks = CUDA_GET_BLOCKS(n);
  kelto::gpu::gpu_launch(kernel, dim3(static_cast<unsigned>(blocks)), dim3(kelto::gpu::kBlockThreads), n, args...);
}

template <typename T>
__global__ void gpu_addbias_templates_impl_kernel(T* out, long long batch, long long rows, long long cols, int channels,
                                                  T* bias, long long channel_offset) {
  const long long L = rows * cols;
  if (L < 1) return;
  const long long c = threadIdx.x + channel_offset;
  const long long plane = static_cast<long long>(blockIdx.x) * channels + c;
  for (long long k = 0; k < L; ++k) out[plane * L + k] = kelto::gpu::element_add(bias[c], out[plane * L + k]);
}

template <typename T>
__global__ void gpu_conv2D_bias_grad_impl_kernel(T* out_grad, long long batch, long long rows, long long cols,
                                                 int channels, T* bias_grad, long long channel_offset) {
  const long long L = rows * cols;
  if (L < 1) return;
  const long long c = threadIdx.x + channel_offset;
  // One thread per channel adds the samples and positions in order onto the
  // gradient, as the host does, so the bits do not depend on the scheduling.
  T acc = bias_grad[c];
  for (long long n = 0; n < batch; ++n) {
    const T* plane = out_grad + (n * channels + c) * L;
    for (long long k = 0; k < L; ++k) acc = kelto::gpu::element_add(acc, plane[k]);
  }
  bias_grad[c] = acc;
}

// One launch per chunk of 1024 channels: `blocks` blocks, a thread per channel.
template <typename T>
void per_channel_chunks(void (*kernel)(T*, long long, long long, long long, int, T*, long long), T* planes,
                        T* per_channel, int64_t batch, int64_t rows, int64_t cols, int channels, int64_t count,
                        int64_t blocks) {
  if (batch <= 0) return;
  for (int64_t offset = 0; offset < count; offset += 1024) {
    const int64_t threads = count - offset < 1024 ? count - offset : 1024;
    kelto::gpu::gpu_launch(kernel, dim3(static_cast<unsigned>(blocks)), dim3(static_cast<unsigned>(threads)), planes,
                           static_cast<long long>(batch), static_cast<long long>(rows), static_cast<long long>(cols),
                           channels, per_channel, static_cast<long long>(offset));
  }
}

}  // namespace

template <typename T>
void gpu_im2col_impl(const T* image, int channels, int height, int width, int kernel_rows, int kernel_cols,
                     int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows, int dilation_cols,
                     T* columns) {
  const int out_rows = unfolded(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int out_cols = unfolded(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  require_32_bit_columns(channels, height, width, kernel_rows, kernel_cols, out_rows, out_cols);
  launch_columns(im2col_gpu_kernel<T>, channels * out_rows * out_cols, image, height, width, kernel_rows, kernel_cols,
                 pad_rows, pad_cols, stride_rows, stride_cols, dilation_rows, dilation_cols, out_rows, out_cols,
                 columns);
}

template <typename T>
void gpu_col2im_impl(const T* columns, int channels, int height, int width, int kernel_rows, int kernel_cols,
                     int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows, int dilation_cols,
                     T* image) {
  const int out_rows = unfolded(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int out_cols = unfolded(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  require_32_bit_columns(channels, height, width, kernel_rows, kernel_cols, out_rows, out_cols);
  launch_columns(gpu_col2im_impl_kernel<T>, channels * height * width, columns, height, width, channels, kernel_rows,
                 kernel_cols, pad_rows, pad_cols, stride_rows, stride_cols, dilation_rows, dilation_cols, out_rows,
                 out_cols, image);
}

template <typename T>
void kelto_gpu_gemm_templates_impl(CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int M, int N, int K, T alpha,
                                   const T* A, const T* B, T beta, T* C, int gpu) {
  const bool ta = transA != CblasNoTrans, tb = transB != CblasNoTrans;
  check_cublas(kelto::gpu::gemm(hcublas[gpu], tb ? CUBLAS_OP_T : CUBLAS_OP_N, ta ? CUBLAS_OP_T : CUBLAS_OP_N, N, M, K,
                                alpha, B, tb ? K : N, A, ta ? M : K, beta, C, N),
               "kelto_gpu_gemm_templates_impl");
}

#define KELTO_CONV_COLUMNS(T)                                                                                  \
  template void gpu_im2col_impl<T>(const T*, int, int, int, int, int, int, int, int, int, int, int, T*);       \
  template void gpu_col2im_impl<T>(const T*, int, int, int, int, int, int, int, int, int, int, int, T*);       \
  template void kelto_gpu_gemm_templates_impl<T>(CBLAS_TRANSPOSE, CBLAS_TRANSPOSE, int, int, int, T, const T*, \
                                                 const T*, T, T*, int);
KELTO_CONV_COLUMNS(float)
KELTO_CONV_COLUMNS(double)
KELTO_CONV_COLUMNS(C64)
KELTO_CONV_COLUMNS(C128)
#undef KELTO_CONV_COLUMNS

void gpu_add_bias(Tensor* out, Tensor* bias, int64_t batch, int64_t rows, int64_t cols, int channels) {
  const int64_t count = bias->shape.empty() ? 0 : bias->shape[0];
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    per_channel_chunks<T>(gpu_addbias_templates_impl_kernel<T>, static_cast<T*>(out->getRawData()),
                          static_cast<T*>(bias->getRawData()), batch, rows, cols, channels, count, batch);
  });
}

void gpu_bias_grad(Tensor* out_grad, Tensor* bias_grad, int64_t batch, int64_t rows, int64_t cols, int channels) {
  const int64_t count = bias_grad->shape.empty() ? 0 : bias_grad->shape[0];
  kelto::dispatch_dtype(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) {
      per_channel_chunks<T>(gpu_conv2D_bias_grad_impl_kernel<T>, static_cast<T*>(out_grad->getRawData()),
                            static_cast<T*>(bias_grad->getRawData()), batch, rows, cols, channels, count, 1);
    }
  });
}
